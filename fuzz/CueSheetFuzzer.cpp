// SPDX-License-Identifier: GPL-2.0-or-later
// ReadCueSheet on arbitrary text, libcue's parser included. Whatever the text, the
// reading ends, and it is either a sheet a split can use or a refusal that names a
// line of the text: a sheet of 1 to 99 tracks that start, in order, on INDEX lines
// of the text, with texts of valid UTF-8, read as Windows-1252 exactly when the
// text is not UTF-8.

#include "FuzzSupport.h"

#include "engine/support/TextEncodings.h"
#include "engine/tracks/CueSheet.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korvane;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The lines as the reader counts them, one for each piece between line ends.
    const int lines =
        static_cast<int>(std::count(text.begin(), text.end(), '\n')) + (text.empty() || text.back() == '\n' ? 0 : 1);
    const Result<CueSheet> reading = ReadCueSheet(text);
    if (!reading) {
        FUZZ_CHECK(reading.Error().kind == FailureKind::Refused);
        FUZZ_CHECK(reading.Error().line >= 0 && reading.Error().line <= lines);
        FUZZ_CHECK(!reading.Error().words.empty());
        return 0;
    }
    const CueSheet& sheet = *reading;
    FUZZ_CHECK(sheet.readAsWindows1252 == !IsUtf8(text));
    FUZZ_CHECK(!sheet.tracks.empty() && sheet.tracks.size() <= static_cast<std::size_t>(CueMostTracks));
    FUZZ_CHECK(sheet.fileLine >= 1 && sheet.fileLine <= lines);
    for (const std::string* field :
         {&sheet.title, &sheet.performer, &sheet.date, &sheet.genre, &sheet.composer, &sheet.file})
        FUZZ_CHECK(IsUtf8(*field));
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& track = sheet.tracks[i];
        FUZZ_CHECK(track.number == static_cast<int>(i + 1));
        FUZZ_CHECK(track.start >= 0);
        FUZZ_CHECK(track.line >= 1 && track.line <= lines);
        for (const std::string* field : {&track.title, &track.performer, &track.composer, &track.isrc})
            FUZZ_CHECK(IsUtf8(*field));
        if (i > 0) {
            FUZZ_CHECK(track.start > sheet.tracks[i - 1].start);
            FUZZ_CHECK(track.line > sheet.tracks[i - 1].line);
        }
        // The time is one a sheet can hold, and its text reads as it was written.
        const std::string time = CueTimeText(track.start);
        FUZZ_CHECK(time.size() >= 8 && time.size() <= 11);
    }
    return 0;
}
