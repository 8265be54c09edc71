// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/tracks/CueSheet.h"

#include "engine/support/TextEncodings.h"

#include <libcue.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace korvane {

namespace {

struct CdDelete {
    void operator()(Cd* cd) const { cd_delete(cd); }
};

// A text libcue read. The sheet is UTF-8 by then, but libcue keeps only so many
// bytes of a text and may cut it in the middle of a character: what it left of
// that character is dropped, so that a long title still makes a valid tag.
std::string Text(const char* value)
{
    const std::string_view text = value ? value : "";
    std::size_t valid = 0;
    while (valid < text.size()) {
        const std::size_t length = Utf8SequenceLength(text.substr(valid));
        if (length == 0)
            break;
        valid += length;
    }
    return std::string(text.substr(0, valid));
}

// A line's first word, upper-cased, and the rest after it.
std::pair<std::string, std::string> Keyword(const std::string& line)
{
    std::size_t begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    std::size_t end = line.find_first_of(" \t\r", begin);
    std::string word = line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string rest = end == std::string::npos ? std::string() : line.substr(end);
    std::size_t restBegin = rest.find_first_not_of(" \t");
    rest = restBegin == std::string::npos ? std::string() : rest.substr(restBegin);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
    return {word, rest};
}

// libcue tells its syntax errors on standard error as "LINE: syntax error" and
// returns what it could read. The words are caught here, so that nothing else
// reaches the user's terminal. Only the fact of the error is taken from them: the
// LINE is libcue's own count, which goes on from one sheet to the next and counts
// most line ends twice and some once, so it names no line of the text.
struct ParsedSheet {
    std::unique_ptr<Cd, CdDelete> cd;
    bool syntaxError = false;
};

ParsedSheet Parse(const std::string& text)
{
    static std::mutex lock; // the parser and the swapped stream are one for the process
    std::lock_guard guard(lock);
    char* words = nullptr;
    std::size_t length = 0;
    FILE* caught = ::open_memstream(&words, &length);
    FILE* saved = stderr;
    if (caught)
        stderr = caught;
    ParsedSheet parsed;
    parsed.cd.reset(cue_parse_string(text.c_str()));
    if (caught) {
        stderr = saved;
        std::fclose(caught);
        std::istringstream lines(words ? words : "");
        for (std::string line; std::getline(lines, line) && !parsed.syntaxError;) {
            char* end = nullptr;
            std::strtol(line.c_str(), &end, 10);
            parsed.syntaxError = end != line.c_str() && std::strncmp(end, ": syntax error", 14) == 0;
        }
        std::free(words);
    }
    return parsed;
}

// The cue frames of a time "mm:ss:ff" (minutes of any width up to five digits,
// seconds below 60, frames below 75), read digit by digit: a time of any length is
// read in one pass over it. Nothing when it is no such time.
std::optional<std::int64_t> CueTime(std::string_view text)
{
    std::int64_t fields[3] = {0, 0, 0};
    std::size_t digits[3] = {0, 0, 0};
    std::size_t field = 0;
    for (char c : text) {
        if (c == ':') {
            if (++field == 3)
                return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            if (++digits[field] > (field == 0 ? 5 : 2))
                return std::nullopt;
            fields[field] = fields[field] * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (field != 2 || digits[0] == 0 || digits[1] != 2 || digits[2] != 2 || fields[1] >= 60 ||
        fields[2] >= CueFramesPerSecond)
        return std::nullopt;
    return (fields[0] * 60 + fields[1]) * CueFramesPerSecond + fields[2];
}

// A word of the sheet quoted in a message: whole when short, else its start.
std::string Quoted(const std::string& word)
{
    constexpr std::size_t most = 40;
    return "'" + (word.size() <= most ? word : word.substr(0, most) + "...") + "'";
}

Failure Refusal(int line, std::string error) { return RefusedBecause(std::move(error), line); }

} // namespace

std::string CueTimeText(std::int64_t cueFrames)
{
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(cueFrames / 75 / 60),
                  static_cast<long long>(cueFrames / 75 % 60), static_cast<long long>(cueFrames % 75));
    return text;
}

Result<CueSheet> ReadCueSheet(const std::string& bytes)
{
    if (bytes.find('\0') != std::string::npos)
        return Refusal(0, "this is not a cue sheet (it holds NUL bytes)");
    // A sheet that is not UTF-8 was written by a program of the Windows code page;
    // read so, its texts keep their accented letters in the parts' tags and names.
    const bool windows1252 = !IsUtf8(bytes);
    const std::string text = windows1252 ? Windows1252ToUtf8(bytes) : bytes;
    // Where the lines stand that libcue does not tell: the FILEs, the TRACKs and
    // their INDEX 01, and every INDEX time, whose fields libcue does not check.
    std::vector<int> fileLines, trackLines, indexOneLines;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        auto [word, rest] = Keyword(line);
        if (word == "FILE")
            fileLines.push_back(number);
        else if (word == "TRACK")
            trackLines.push_back(number);
        else if (word == "INDEX") {
            std::istringstream fields(rest);
            std::string index, at;
            fields >> index >> at;
            if (!CueTime(at))
                return Refusal(number, Quoted(at) +
                                           " is no cue time mm:ss:ff (minutes of up to five digits, seconds below "
                                           "60, frames below 75)");
            if (std::atoi(index.c_str()) == 1 && indexOneLines.size() < trackLines.size())
                indexOneLines.push_back(number);
        }
    }
    if (fileLines.empty() && trackLines.empty())
        return Refusal(0, "this is not a cue sheet: it names no FILE and no TRACK");
    if (fileLines.size() > 1)
        return Refusal(fileLines[1], "a second FILE; a sheet for one source names one FILE");
    if (trackLines.size() > CueMostTracks)
        return Refusal(trackLines[CueMostTracks], "a 100th TRACK; libcue reads at most " +
                                                      std::to_string(CueMostTracks) +
                                                      " tracks, as many as a compact disc holds");

    ParsedSheet parsed = Parse(text);
    if (parsed.syntaxError)
        return Refusal(0, "libcue finds a syntax error in it");
    const Cd* cd = parsed.cd.get();
    if (!cd || cd_get_ntrack(cd) <= 0 || fileLines.empty())
        return Refusal(0, "this is not a cue sheet: it names no FILE with a TRACK");
    const int count = cd_get_ntrack(cd);
    if (static_cast<int>(trackLines.size()) != count || static_cast<int>(indexOneLines.size()) != count)
        return Refusal(trackLines.empty() ? 0 : trackLines.back(), "every TRACK needs an INDEX 01");

    CueSheet sheet;
    sheet.readAsWindows1252 = windows1252;
    const Cdtext* cdText = cd_get_cdtext(cd);
    Rem* rem = cd_get_rem(cd);
    sheet.title = Text(cdtext_get(PTI_TITLE, cdText));
    sheet.performer = Text(cdtext_get(PTI_PERFORMER, cdText));
    sheet.composer = Text(cdtext_get(PTI_COMPOSER, cdText));
    sheet.genre = Text(cdtext_get(PTI_GENRE, cdText));
    sheet.date = Text(rem_get(REM_DATE, rem));
    sheet.fileLine = fileLines.front();
    for (int i = 1; i <= count; ++i) {
        const Track* track = cd_get_track(cd, i);
        const Cdtext* trackText = track_get_cdtext(track);
        CueTrack part;
        part.number = i;
        part.start = track_get_index(track, 1);
        part.line = indexOneLines[static_cast<std::size_t>(i - 1)];
        part.title = Text(cdtext_get(PTI_TITLE, trackText));
        part.performer = Text(cdtext_get(PTI_PERFORMER, trackText));
        part.composer = Text(cdtext_get(PTI_COMPOSER, trackText));
        part.isrc = Text(track_get_isrc(track));
        if (i == 1)
            sheet.file = Text(track_get_filename(track));
        if (part.start < 0)
            return Refusal(part.line, "libcue could not read this time");
        if (!sheet.tracks.empty() && part.start <= sheet.tracks.back().start)
            return Refusal(part.line,
                           "track " + std::to_string(i) + " does not start after track " + std::to_string(i - 1));
        sheet.tracks.push_back(part);
    }
    return sheet;
}

} // namespace korvane
