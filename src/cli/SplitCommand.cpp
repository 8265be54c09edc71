// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli split SOURCE (--every D | --at T1,... | --cue FILE.cue | --silence): SOURCE
// cut into parts, each an exact extraction of the samples between two cut points with
// a tag of its own and a name made from a template. Played one after the other, Layer
// III parts are the source's samples, each once; Layer I and II parts, cut at frames,
// hold the source's frames, each once.
//
// A few hundred parts are each held as a file of no name until all are whole, as
// any output is. More are written one at a time into a folder of the program's own
// beside them, each closed once whole, so that neither memory nor open files grow
// with their number, and moved to their names when all are whole. Either way a part
// that fails, or an interruption, leaves none of them.

#include "cli/Commands.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/Leftovers.h"
#include "engine/files/RegularFile.h"
#include "engine/support/Posix.h"
#include "engine/support/TextRoutines.h"
#include "engine/tracks/CueSheet.h"
#include "engine/tracks/NameTemplate.h"
#include "engine/tracks/PartTags.h"
#include "engine/tracks/Pauses.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace korvane::cli {

namespace {

// Where a part that is to begin at `audible`, a sample of the timeline a listener
// hears, begins: there in Layer III, whose cuts fall on any sample; at the start of
// the frame that holds it in Layer I and II, whose streams tell no delay. This is the
// one place where a cut point is placed.
std::int64_t CutPoint(const StreamFacts& facts, std::int64_t audible)
{
    return facts.first.layer == 3 ? audible : audible - audible % facts.first.samplesPerFrame;
}

struct Part {
    std::int64_t from = 0, to = 0;    // samples of the timeline a listener hears, [from, to)
    std::int64_t first = 0, last = 0; // the frames that hold them
    int track = 0;                    // the cue sheet's number, or the part's
    PartTagFields tag;
    NameFields name;
};

std::string ClockText(double seconds)
{
    const auto millis = static_cast<long long>(std::llround(std::max(0.0, seconds) * 1000));
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", millis / 3600000, millis / 60000 % 60,
                  millis / 1000 % 60, millis % 1000);
    return text;
}

std::string SecondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The start and the length of a part in seconds.
std::pair<double, double> Span(const StreamFacts& facts, const Part& part)
{
    const double rate = facts.first.sampleRate;
    return {static_cast<double>(part.from) / rate, static_cast<double>(part.to - part.from) / rate};
}

std::string BaseName(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The stem and the extension (with its dot) of a file name.
std::pair<std::string, std::string> StemAndExtension(const std::string& path)
{
    const std::string base = BaseName(path);
    std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {base, {}};
    return {base.substr(0, dot), base.substr(dot)};
}

// Makes the folder and the folders it lies in, as mkdir -p does.
bool MakeFolders(const std::string& path, int& error)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    return true;
}

// Where the parts after the first begin, from the cut times in order. Nothing, with
// the reason told, when a time lies at the start or past the end of the source, or
// does not come after the time before it.
std::optional<std::vector<std::int64_t>> TimeStarts(const std::string& name, const StreamFacts& facts,
                                                    const std::vector<TypedTime>& times,
                                                    const std::vector<std::string>& texts)
{
    const bool frameTimeline = facts.first.layer != 3;
    std::vector<std::int64_t> starts;
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::int64_t sample = SampleAt(facts, times[i]);
        if (sample < facts.PlayableSamples())
            sample = CutPoint(facts, sample);
        const std::string said = "--at " + texts[i];
        if (sample >= facts.PlayableSamples()) {
            Report(std::string(LastsText(name, facts)) + said + " lies at or past its end");
            return std::nullopt;
        }
        if (sample == 0) {
            Report(said + (frameTimeline ? " lies in the first frame of " : " lies at the start of ") +
                   PrintableName(name) + " and leaves an empty part");
            return std::nullopt;
        }
        if (!starts.empty() && sample <= starts.back()) {
            const std::string& before = texts[i - 1];
            if (sample < starts.back())
                Report(said + " comes before " + before + "; give the times in order");
            else
                Report(said + (frameTimeline ? " falls in the frame of " : " names the sample of ") + before);
            return std::nullopt;
        }
        starts.push_back(sample);
    }
    return starts;
}

// The frames that hold the part's samples.
void PlaceFrames(const StreamFacts& facts, Part& part)
{
    std::tie(part.first, part.last) = FramesHoldingSamples(facts, part.from, part.to);
}

// Parts that begin at the samples `starts` (after the first, which begins at the
// start), each tagged with the source's title and its number.
std::vector<Part> PartsFrom(const StreamFacts& facts, std::vector<std::int64_t> starts, const TagTexts& source,
                            const std::string& stem)
{
    starts.insert(starts.begin(), 0);
    starts.push_back(facts.PlayableSamples());
    std::vector<Part> parts;
    const std::size_t count = starts.size() - 1;
    const std::string title = source.title.empty() ? stem : source.title;
    for (std::size_t i = 0; i < count; ++i) {
        Part part;
        part.from = starts[i];
        part.to = starts[i + 1];
        PlaceFrames(facts, part);
        part.track = static_cast<int>(i + 1);
        const std::string of = std::to_string(i + 1) + "/" + std::to_string(count);
        part.tag.title = title + " (" + of + ")";
        part.tag.artist = source.artist;
        part.tag.album = source.album;
        part.tag.track = of;
        part.name = {static_cast<std::int64_t>(i + 1),
                     static_cast<std::int64_t>(i + 1),
                     part.tag.title,
                     source.artist,
                     source.album,
                     stem};
        parts.push_back(part);
    }
    return parts;
}

bool ReadWholeText(const std::string& name, std::string& text)
{
    OpenedFile file = OpenRegular(name, OpenAccess::ReadOnly);
    if (file.notRegular) {
        ReportNotRegular(name);
        return false;
    }
    if (!file.Ok()) {
        ReportSystemError("open", name, file.error);
        return false;
    }
    char buffer[65536];
    for (ssize_t got; (got = RetryOnInterrupt([&] { return ::read(file.file.Get(), buffer, sizeof buffer); })) != 0;) {
        if (got < 0) {
            ReportSystemError("read", name, errno);
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > (std::size_t{16} << 20)) {
            ReportAbout(name, "this is too long for a cue sheet");
            return false;
        }
    }
    return true;
}

// The parts a cue sheet names, or nothing when it is refused (and told why).
std::optional<std::vector<Part>> CueParts(const std::string& cueName, const Source& source, const std::string& stem)
{
    std::string text;
    if (!ReadWholeText(cueName, text))
        return std::nullopt;
    Result<CueSheet> reading = ReadCueSheet(text);
    if (!reading) {
        std::string where = PrintableName(cueName);
        if (reading.Error().line)
            where.append(":").append(std::to_string(reading.Error().line));
        Report(where + ": " + reading.Error().words + "; nothing was written");
        return std::nullopt;
    }
    const CueSheet& sheet = *reading;
    if (sheet.readAsWindows1252)
        Warn(cueName, "this is not UTF-8 text; it was read as Windows-1252");
    // The sheet's FILE is the source: the same file, or, where the sheet was moved
    // away from it, a file of the same name.
    const std::string named =
        !sheet.file.empty() && sheet.file.front() == '/' ? sheet.file : FolderOf(cueName) + "/" + sheet.file;
    const std::optional<FileIdentity> fileIdentity = IdentityOf(named);
    const std::optional<FileIdentity> sourceIdentity = IdentityOf(source.file.file.Get());
    const bool same = fileIdentity ? fileIdentity == sourceIdentity : BaseName(sheet.file) == BaseName(source.name);
    if (!same) {
        Report(PrintableName(cueName) + ":" + std::to_string(sheet.fileLine) + ": the sheet is for FILE \"" +
               PrintableName(sheet.file) + "\", not " + PrintableName(source.name) + "; nothing was written");
        return std::nullopt;
    }
    const StreamFacts& facts = source.facts.exact;
    const std::int64_t playable = facts.PlayableSamples();
    const std::int64_t rate = facts.first.sampleRate;
    std::vector<Part> parts;
    const std::size_t count = sheet.tracks.size();
    for (std::size_t i = 0; i < count; ++i) {
        const CueTrack& track = sheet.tracks[i];
        // The first track starts where the file does, so that a first INDEX 01 after
        // the start loses no audio.
        const std::int64_t audible = i == 0 ? 0 : track.start * rate / CueFramesPerSecond;
        const std::int64_t from = CutPoint(facts, audible);
        const std::string at = PrintableName(cueName) + ":" + std::to_string(track.line) + ": track " +
                               std::to_string(track.number) + " starts at " + CueTimeText(track.start);
        if (audible >= playable) {
            Report(at + ", beyond the end of " + PrintableName(source.name) + " (" +
                   ClockText(static_cast<double>(playable) / static_cast<double>(rate)) + "); nothing was written");
            return std::nullopt;
        }
        if (!parts.empty() && from <= parts.back().from) {
            Report(at + ", in the frame where track " + std::to_string(sheet.tracks[i - 1].number) +
                   " starts; nothing was written");
            return std::nullopt;
        }
        if (!parts.empty()) {
            parts.back().to = from;
            PlaceFrames(facts, parts.back());
        }
        Part part;
        part.from = from;
        part.to = playable;
        part.track = track.number;
        part.tag.title = track.title;
        part.tag.artist = track.performer.empty() ? sheet.performer : track.performer;
        part.tag.album = sheet.title;
        part.tag.albumArtist = sheet.performer;
        part.tag.track = std::to_string(i + 1) + "/" + std::to_string(count);
        part.tag.date = sheet.date;
        part.tag.genre = sheet.genre;
        part.tag.composer = track.composer.empty() ? sheet.composer : track.composer;
        part.tag.isrc = track.isrc;
        part.name = {static_cast<std::int64_t>(i + 1), track.number, track.title, part.tag.artist, sheet.title, stem};
        parts.push_back(part);
    }
    if (!parts.empty())
        PlaceFrames(facts, parts.back());
    return parts;
}

std::optional<double> ParseNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The folder the parts wait in until all are whole: a hidden one of the program's
// own beside them, removed on every way out, an interruption included.
class StagingFolder {
public:
    explicit StagingFolder(const std::string& dir)
    {
        std::string pattern = (dir.empty() ? std::string(".") : dir) + "/.korvane-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            NoteLeftoverFolder(path_);
            folder_ = FileDescriptor(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        } else
            error_ = errno;
    }
    ~StagingFolder()
    {
        if (path_.empty())
            return;
        RemoveLeftoverFolder();
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool Ok() const { return !path_.empty() && folder_.IsOpen(); }
    int Fd() const { return folder_.Get(); }
    int Error() const { return error_; }
    std::string File(std::size_t number, const char* kind) const { return path_ + "/" + kind + std::to_string(number); }

private:
    std::string path_;
    FileDescriptor folder_;
    int error_ = 0;
};

// How many parts may be held open at once: a few hundred, within the limit of open
// files (raised to its most first), leaving room for what else the program opens.
std::size_t PartsHeldOpen()
{
    struct rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
            ::getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur == RLIM_INFINITY)
        return 256;
    return files.rlim_cur > 64 ? std::min<std::size_t>(256, files.rlim_cur - 64) : 0;
}

// What the command line asks of split.
struct SplitOptions {
    std::string name; // the source
    std::optional<std::string> every, at, cue;
    bool silence = false;
    std::optional<TypedTime> step; // --every's duration
    // --at's times, and their texts as given.
    std::vector<TypedTime> times;
    std::vector<std::string> texts;
    PauseSearch search; // --silence's
    std::string pattern, dir;
    bool tags = true, sourceTags = true, dryRun = false, force = false, json = false;
};

// Reads --every's duration or --at's times. Tells why not.
bool ReadCutTimes(SplitOptions& options)
{
    if (options.every) {
        options.step = ParseTime(*options.every);
        if (!options.step || (options.step->seconds == 0 && options.step->fraction.empty())) {
            Report(std::string("--every takes a duration above 0; ") + TypedTimeFormsText);
            return false;
        }
    } else if (options.at) {
        std::string_view list = *options.at;
        while (true) {
            std::size_t comma = list.find(',');
            std::optional<TypedTime> time = ParseTime(list.substr(0, comma));
            if (!time) {
                Report(std::string("--at takes times separated by commas; ") + TypedTimeFormsText);
                return false;
            }
            options.times.push_back(*time);
            options.texts.emplace_back(list.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
    }
    return true;
}

// Reads --silence's --threshold and --min-pause. Tells why not.
bool ReadPauseSearch(const Invocation& invocation, PauseSearch& search)
{
    if (std::optional<std::string> threshold = invocation.Value("--threshold")) {
        std::optional<double> db = ParseNumber(*threshold);
        if (!db || *db >= 0 || *db < -140) {
            Report("--threshold takes a level in dBFS from -140 up to below 0, such as -48");
            return false;
        }
        search.thresholdDb = *db;
    }
    if (std::optional<std::string> pause = invocation.Value("--min-pause")) {
        std::optional<TypedTime> length = ParseTime(*pause);
        const double seconds = length ? static_cast<double>(SampleAtTime(*length, 1000000)) / 1e6 : 0.0;
        if (!(seconds > 0)) {
            Report(std::string("--min-pause takes a duration above 0; ") + TypedTimeFormsText);
            return false;
        }
        search.minimumSeconds = seconds;
    }
    search.threads = std::max(1u, std::thread::hardware_concurrency());
    return true;
}

// The options of the command line, or nothing with the reason told (a usage fault).
std::optional<SplitOptions> ReadSplitOptions(const Invocation& invocation)
{
    if (!invocation.ExactFrames()) {
        Report("the window's frame rule knows no times: split needs the exact frames; leave out --frames=pattern");
        return std::nullopt;
    }
    SplitOptions options;
    options.name = invocation.operands[0];
    options.every = invocation.Value("--every");
    options.at = invocation.Value("--at");
    options.cue = invocation.Value("--cue");
    options.silence = invocation.Has("--silence");
    if (int(options.every.has_value()) + int(options.at.has_value()) + int(options.cue.has_value()) +
            int(options.silence) !=
        1) {
        Report("usage: give one of --every DURATION, --at T1,T2,..., --cue FILE.cue and --silence");
        return std::nullopt;
    }
    if (!options.silence && (invocation.Has("--threshold") || invocation.Has("--min-pause"))) {
        Report("--threshold and --min-pause belong to --silence");
        return std::nullopt;
    }
    if (!ReadCutTimes(options))
        return std::nullopt;
    if (options.silence && !ReadPauseSearch(invocation, options.search))
        return std::nullopt;
    options.pattern = invocation.Value("--name").value_or(options.cue ? "{track:02} - {title}" : "{stem}-{n:03}");
    if (std::string wrong = CheckNameTemplate(options.pattern); !wrong.empty()) {
        Report("--name: " + wrong);
        return std::nullopt;
    }
    options.tags = !invocation.Has("--no-tags");
    options.sourceTags = !invocation.Has("--no-source-tags");
    options.dryRun = invocation.Has("--dry-run");
    options.force = invocation.Has("--force");
    options.json = invocation.Has("--json");
    options.dir = invocation.Value("--dir").value_or("");
    return options;
}

// Parts that begin in the middle of each pause found. Nothing, with the reason told,
// when the source cannot be decoded.
std::optional<std::vector<Part>> PauseParts(const SplitOptions& options, const Source& source,
                                            const TagTexts& sourceTexts, const std::string& stem)
{
    const StreamFacts& facts = source.facts.exact;
    Result<PauseFinding> found = FindPauses(source.file.file.Get(), options.search);
    if (!found) {
        ReportAbout(options.name, "cannot decode it: " + found.Error().words);
        return std::nullopt;
    }
    std::vector<std::int64_t> starts;
    for (const Pause& pause : found->pauses) {
        const std::int64_t from = CutPoint(facts, pause.Middle());
        if (from > 0 && from < facts.PlayableSamples() && (starts.empty() || from > starts.back()))
            starts.push_back(from);
    }
    return PartsFrom(facts, starts, sourceTexts, stem);
}

// Parts of --every's length, the last the rest. Nothing, with the reason told, when
// the step is shorter than a sample or a frame, or no shorter than the source.
std::optional<std::vector<Part>> StepParts(const SplitOptions& options, const StreamFacts& facts,
                                           const TagTexts& sourceTexts, const std::string& stem)
{
    // Every step that begins before the end; a step shorter than a sample (or, in
    // Layer I and II, than a frame) would give empty parts.
    const std::int64_t unit = facts.first.layer == 3 ? 1 : facts.first.samplesPerFrame;
    if (SampleAt(facts, *options.step) < unit) {
        Report("--every " + *options.every + " is shorter than " + (unit == 1 ? "a sample" : "a frame") + " of " +
               PrintableName(options.name));
        return std::nullopt;
    }
    if (SampleAt(facts, *options.step) >= facts.PlayableSamples()) {
        Report(LastsText(options.name, facts) + "--every " + *options.every + " is no shorter, and would cut nothing");
        return std::nullopt;
    }
    std::vector<std::int64_t> starts;
    for (std::uint64_t k = 1;; ++k) {
        std::int64_t sample = SampleAt(facts, TimesCount(*options.step, k));
        if (sample >= facts.PlayableSamples())
            break;
        starts.push_back(CutPoint(facts, sample));
    }
    return PartsFrom(facts, starts, sourceTexts, stem);
}

// The parts the options ask for, or nothing with the reason told.
std::optional<std::vector<Part>> FindParts(const SplitOptions& options, const Source& source,
                                           const TagTexts& sourceTexts, const std::string& stem)
{
    const StreamFacts& facts = source.facts.exact;
    if (options.cue)
        return CueParts(*options.cue, source, stem);
    if (options.silence)
        return PauseParts(options, source, sourceTexts, stem);
    if (options.step)
        return StepParts(options, facts, sourceTexts, stem);
    std::optional<std::vector<std::int64_t>> starts = TimeStarts(options.name, facts, options.times, options.texts);
    if (!starts)
        return std::nullopt;
    return PartsFrom(facts, *starts, sourceTexts, stem);
}

// Tells why the part `partName` may not be written over, if it may not.
bool MayWriteOver(const SplitOptions& options, const std::string& partName,
                  const std::optional<FileIdentity>& sourceIdentity)
{
    struct stat status;
    if (::stat(partName.c_str(), &status) != 0)
        return true;
    if (sourceIdentity && IdentityOf(partName) == sourceIdentity) {
        ReportAbout(partName, SameFileText);
        return false;
    }
    if (!options.force && !options.dryRun) {
        Report(ExistsText(partName) + "; no part was written");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ReportNotRegular(partName);
        return false;
    }
    if (status.st_nlink > 1) {
        ReportAbout(partName, HardLinkedText);
        return false;
    }
    return true;
}

// The name of each part. Every name is made and checked before anything is written,
// so that a refused one leaves nothing; nothing, with the reason told, then.
std::optional<std::vector<std::string>> NameParts(const SplitOptions& options, const std::vector<Part>& parts,
                                                  const std::string& extension, int sourceFd)
{
    const int width = DigitsOf(static_cast<std::int64_t>(parts.size()));
    std::vector<std::string> names;
    names.reserve(parts.size());
    std::set<std::string> taken;
    std::optional<FileIdentity> sourceIdentity = IdentityOf(sourceFd);
    for (const Part& part : parts) {
        names.push_back((options.dir.empty() ? std::string() : options.dir + "/") +
                        ExpandName(options.pattern, part.name, width) +
                        (EndsWithExtension(options.pattern, extension) ? "" : extension));
        const std::string& partName = names.back();
        if (!taken.insert(partName).second) {
            Report("two parts would be named " + PrintableName(partName) +
                   "; give a --name template that tells them apart ({n}); nothing was written");
            return std::nullopt;
        }
        if (!MayWriteOver(options, partName, sourceIdentity))
            return std::nullopt;
    }
    return names;
}

// Lists the parts on the standard output, a line each or as JSON.
void ListParts(const StreamFacts& facts, const std::vector<Part>& parts, const std::vector<std::string>& names,
               bool json)
{
    std::string text = json ? "[" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto [start, duration] = Span(facts, parts[i]);
        if (json)
            text += std::string(i ? ",\n " : "") + "{\"name\": " + JsonString(names[i]) +
                    ", \"firstFrame\": " + NumberToText(parts[i].first) +
                    ", \"lastFrame\": " + NumberToText(parts[i].last) + ", \"start\": " + SecondsText(start) +
                    ", \"duration\": " + SecondsText(duration) + ", \"title\": " + JsonString(parts[i].tag.title) + "}";
        else
            text += PrintableName(names[i]) + "\t" + ClockText(start) + "\t" + ClockText(duration) + "\n";
        if (text.size() > 65536) {
            std::fputs(text.c_str(), stdout);
            text.clear();
        }
    }
    if (json)
        text += "]\n";
    std::fputs(text.c_str(), stdout);
}

// Writes the parts' bytes: for each, the tag made for it, then the source's frames
// without the source's own tags. Keeps the warnings of the extractions, told once
// all parts are in place.
class PartWriter {
public:
    PartWriter(const SplitOptions& options, const Source& source, const std::vector<Part>& parts,
               const std::vector<std::string>& names)
        : options_(options), source_(source), parts_(parts), names_(names), untagged_(source.facts)
    {
        untagged_.exact.copyLeadingTags = false;
        if (options.tags && options.sourceTags)
            sourceTag_ = ReadLeadingTag(source.file.file.Get(), source.facts.exact.layout);
    }

    // Writes part i onto `out`. Tells why not, and that no part was written.
    bool Write(std::size_t i, int out)
    {
        if (options_.tags) {
            const std::vector<std::uint8_t> tag =
                RenderPartTag(parts_[i].tag, options_.sourceTags ? &sourceTag_ : nullptr);
            if (const int error = WriteAll(out, tag.data(), tag.size()); error != 0) {
                ReportSystemError("write", names_[i], error);
                Report("no part was written");
                return false;
            }
        }
        const Result<Extracted> result =
            ExtractSamples(untagged_, source_.Ref(), parts_[i].from, parts_[i].to, {out, PrintableName(names_[i])});
        if (result) {
            if (!result->warning.empty())
                warnings_.push_back(PrintableName(names_[i]) + ": " + result->warning);
            return true;
        }
        Failure failure = result.Error();
        if (failure.Is(FailureKind::Cancelled)) {
            Report("cancelled; no part was written");
        } else {
            failure.file = failure.role == FileRole::Output ? names_[i] : options_.name;
            ReportFailure(failure);
            // A source shortened since it was counted holds fewer frames than the
            // parts; the words already say that nothing was written.
            if (failure.Is(FailureKind::EndedEarly))
                return false;
        }
        Report("no part was written");
        return false;
    }

    void TellWarnings() const
    {
        for (const std::string& warning : warnings_)
            Report(warning);
    }

private:
    const SplitOptions& options_;
    const Source& source_;
    const std::vector<Part>& parts_;
    const std::vector<std::string>& names_;
    FrameFacts untagged_;
    std::vector<std::uint8_t> sourceTag_;
    std::vector<std::string> warnings_;
};

// As many parts as can be held open at once are each written whole into a file of
// no name before any is given its name, so that a part that fails, an interruption,
// even kill -9, leaves no part at all. Tells why not.
bool WriteHeldOpen(const SplitOptions& options, const Source& source, const std::vector<std::string>& names,
                   PartWriter& writer)
{
    const bool force = options.force;
    std::vector<NewFile> files;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Result<NewFile> out = StartOutput(names[i], source.file.file.Get(), force);
        if (!out) {
            ReportFailure(out.Error());
            Report("no part was written");
            return false;
        }
        if (!writer.Write(i, out->Fd()))
            return false;
        files.push_back(std::move(*out));
    }
    // Putting one in place can still fail (its name taken meanwhile): then the
    // parts given a name of their own so far lose it again. One that replaced a
    // file under --force already holds its whole new part and stays.
    std::vector<std::pair<std::string, FileIdentity>> named;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const bool replaces = files[i].Replaced() != nullptr;
        std::optional<FileIdentity> identity = IdentityOf(files[i].Fd());
        if (Done put = PlaceOutput(files[i], names[i]); !put) {
            ReportFailure(put.Error());
            for (const auto& [placed, was] : named)
                if (IdentityOf(placed) == was)
                    ::unlink(placed.c_str());
            Report(i == named.size() ? "no part was written"
                                     : "the parts that replaced files hold their new bytes; no other part was "
                                       "written");
            return false;
        }
        if (!replaces && identity)
            named.emplace_back(names[i], *identity);
    }
    return true;
}

// Writes each part into the staging folder, closed once whole, and flushes them all
// onto the disk. Tells why not.
bool WriteStaged(const SplitOptions& options, const StagingFolder& staging, const std::vector<std::string>& names,
                 PartWriter& writer)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A part waits in the staging folder under a name of its own there, which no
        // one else uses and which an interruption removes with the folder; so it need
        // not reach the disk on its own: the whole file system is flushed once below.
        const std::string staged = staging.File(i, "part-");
        FileDescriptor out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out.IsOpen()) {
            ReportSystemError("create", names[i], errno);
            Report("no part was written");
            return false;
        }
        if (!writer.Write(i, out.Get()))
            return false;
        if (int error = out.Close(); error != 0) {
            ReportSystemError("write", names[i], error);
            Report("no part was written");
            return false;
        }
    }
    // Every part is on the disk before any gets its name.
    if (::syncfs(staging.Fd()) != 0) {
        ReportSystemError("write", options.dir.empty() ? "." : options.dir, errno);
        Report("no part was written");
        return false;
    }
    return true;
}

// Every part is whole: each is moved to its name. A file it replaces is kept in the
// staging folder until all are moved, so that a move that fails (a name taken
// meanwhile) puts every file back as it was. Tells why not.
bool MoveStaged(const SplitOptions& options, const StagingFolder& staging, const std::vector<std::string>& names)
{
    const bool force = options.force;
    std::size_t moved = 0;
    bool failed = false;
    InterruptionsHeld held;
    for (; moved < names.size(); ++moved) {
        const std::string staged = staging.File(moved, "part-");
        const std::string old = staging.File(moved, "old-");
        if (force && ::link(names[moved].c_str(), old.c_str()) != 0 && errno != ENOENT) {
            ReportSystemError("replace", names[moved], errno);
            failed = true;
            break;
        }
        const unsigned flags = force ? 0 : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, names[moved].c_str(), flags) != 0) {
            if (errno == EEXIST)
                Report(ExistsText(names[moved]));
            else
                ReportSystemError(force ? "replace" : "create", names[moved], errno);
            failed = true;
            break;
        }
    }
    if (failed) {
        for (std::size_t i = 0; i < moved; ++i) {
            const std::string old = staging.File(i, "old-");
            if (::rename(old.c_str(), names[i].c_str()) != 0)
                ::unlink(names[i].c_str());
        }
    }
    return !failed;
}

// More parts than can be held open are written one at a time into a staging folder
// beside them and closed, and moved to their names once all are whole. Tells why not.
bool WriteThroughStaging(const SplitOptions& options, const std::vector<std::string>& names, PartWriter& writer)
{
    StagingFolder staging(options.dir);
    if (!staging.Ok()) {
        ReportSystemError("create a folder in", options.dir.empty() ? "." : options.dir, staging.Error());
        return false;
    }
    if (!WriteStaged(options, staging, names, writer))
        return false;
    if (!MoveStaged(options, staging, names)) {
        Report("no part was written");
        return false;
    }
    // The new names themselves reach the disk.
    FileDescriptor folder(::open(options.dir.empty() ? "." : options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen())
        ::fsync(folder.Get());
    return true;
}

} // namespace

int RunSplit(const Invocation& invocation)
{
    const std::optional<SplitOptions> options = ReadSplitOptions(invocation);
    if (!options)
        return ExitUsage;
    Result<Source> source = OpenSource(invocation, options->name);
    if (!source) {
        ReportFailure(source.Error());
        return ExitRefused;
    }
    const StreamFacts& facts = source->facts.exact;
    const int fd = source->file.file.Get();
    const auto [stem, extension] = StemAndExtension(options->name);
    const TagTexts sourceTexts = ReadTagTexts(fd, facts.layout);

    const std::optional<std::vector<Part>> parts = FindParts(*options, *source, sourceTexts, stem);
    if (!parts)
        return ExitRefused;
    const std::optional<std::vector<std::string>> names = NameParts(*options, *parts, extension, fd);
    if (!names)
        return ExitRefused;
    if (options->dryRun) {
        ListParts(facts, *parts, *names, options->json);
        return ExitSuccess;
    }
    if (!options->dir.empty()) {
        int error = 0;
        if (!MakeFolders(options->dir, error)) {
            ReportSystemError("create the folder", options->dir, error);
            return ExitRefused;
        }
    }

    PartWriter writer(*options, *source, *parts, *names);
    const bool written = parts->size() <= PartsHeldOpen() ? WriteHeldOpen(*options, *source, *names, writer)
                                                          : WriteThroughStaging(*options, *names, writer);
    if (!written)
        return ExitRefused;
    writer.TellWarnings();
    ListParts(facts, *parts, *names, options->json);
    return ExitSuccess;
}

} // namespace korvane::cli
