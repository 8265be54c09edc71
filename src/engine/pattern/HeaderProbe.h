// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Recognises an MPEG-1 audio file by the first frame header in its start and
// decodes that header.

#include "engine/mpeg/HeaderInfo.h"
#include "engine/support/Failure.h"

#include <string>

namespace korvane {

// Searches the start of the file for a frame header and decodes it into `header`.
// The size is written on every call (-1 when the file cannot be opened); the eight
// codes only when a header is found, so a refused file leaves those of the last
// accepted one. True when a whole header was found.
bool ProbeHeader(const std::string& name, HeaderInfo& header);

// What a probe of an open file found: a whole header or none where one is looked for.
struct Probed {
    bool found = false;
};

// The same search and the same results as ProbeHeader by name, on a file the caller
// has opened: from its first byte, leaving the descriptor's position where it was.
// The size is -1 when the descriptor cannot be looked at. A file in which no header
// was found because it could not be read is a failure (ReadFailed, with the
// system's reason).
Result<Probed> ProbeHeader(int fd, HeaderInfo& header);

// The number of bytes other than 0xFF the search passes over before it gives up.
inline constexpr int ProbeSkipLimit = 2028;

} // namespace korvane
