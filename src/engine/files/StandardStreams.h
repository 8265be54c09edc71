// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The standard streams of a program started with one of them closed ("korvane-cli
// ... >&-"). A closed descriptor 0, 1 or 2 is the lowest free one, so the next file
// the program opens would take it, and "standard output" would then be a file of
// the program's own. Both programs fill them first of all, before anything opens a
// file, as the C library does for a set-user-ID program: /dev/null opened the other
// way round (for writing on 0, for reading on 1 and 2), so that the descriptor is
// taken and each use of it still fails with EBADF, as it would on a closed one.

namespace korvane {

// Fills each of descriptors 0, 1 and 2 that is not open. False when one cannot be
// filled; the program must then not go on, since its next file would take it.
bool FillStandardStreams();

// True when the descriptor is open for writing, which a standard output that was
// closed at start (or opened only for reading) is not.
bool OpenForWriting(int fd);

} // namespace korvane
