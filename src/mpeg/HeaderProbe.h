#pragma once

// Recognises an MPEG-1 audio file by the first frame header in its start and
// decodes that header.

#include "mpeg/HeaderInfo.h"

#include <string>

namespace korvane {

// Searches the start of the file for a frame header and decodes it into `header`.
// The size is written on every call (-1 when the file cannot be opened); the eight
// codes only when a header is found, so a refused file leaves those of the last
// accepted one. True when a whole header was found.
bool ProbeHeader(const std::string& name, HeaderInfo& header);

// The number of bytes other than 0xFF the search passes over before it gives up.
inline constexpr int ProbeSkipLimit = 2028;

} // namespace korvane
