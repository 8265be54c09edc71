// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A cue sheet as a split needs it: the sheet's own fields, its one FILE and its
// tracks, each with where its INDEX 01 stands. libcue reads the sheet; what libcue
// lets pass although it is wrong (a time of 61 seconds, a text that is no sheet,
// several FILEs, more tracks than it reads) is refused here with the line it stands
// on.

#include "engine/support/Failure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Cue times count frames of a compact disc, 75 a second.
inline constexpr int CueFramesPerSecond = 75;

struct CueTrack {
    int number = 0;
    std::int64_t start = 0; // INDEX 01, in cue frames
    int line = 0;           // the line of that INDEX 01
    std::string title, performer, composer, isrc;
};

struct CueSheet {
    std::string title, performer, date, genre, composer;
    std::string file; // the FILE the tracks lie in, as the sheet names it
    int fileLine = 0;
    std::vector<CueTrack> tracks;
    // The sheet's text was not UTF-8 and was read as Windows-1252; its texts above
    // are UTF-8 either way.
    bool readAsWindows1252 = false;
};

// A compact disc holds at most 99 tracks, and libcue reads no more.
inline constexpr int CueMostTracks = 99;

// Reads the cue sheet in `bytes`: UTF-8, or, when it is not valid UTF-8,
// Windows-1252. A refusal tells why and on which line (0 when no line is to blame).
Result<CueSheet> ReadCueSheet(const std::string& bytes);

// "mm:ss:ff" of a time in cue frames.
std::string CueTimeText(std::int64_t cueFrames);

} // namespace korvane
