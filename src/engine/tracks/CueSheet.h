// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A cue sheet as a split needs it: the sheet's own fields, its one FILE and its
// tracks, each with where its INDEX 01 stands. libcue reads the sheet; what libcue
// lets pass although it is wrong (a time of 61 seconds, a text that is no sheet,
// several FILEs) is refused here with the line it stands on.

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
};

// Reads the cue sheet in `text`, or refuses it with why and on which line (0 when
// no line is to blame).
Result<CueSheet> ReadCueSheet(const std::string& text);

// "mm:ss:ff" of a time in cue frames.
std::string CueTimeText(std::int64_t cueFrames);

} // namespace korvane
