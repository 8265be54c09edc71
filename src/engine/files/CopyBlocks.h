// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The block copy under Save as and Append to: from an open input, from its current
// position to its end, onto an open output at the output's current position,
// through one 2048-byte buffer on the stack. Nothing is allocated.

#include <cstddef>
#include <cstdint>

namespace korvane {

class WorkScope;

inline constexpr std::size_t CopyBlockSize = 2048;

enum class CopyEnd {
    Complete,   // the input was read to its end and every byte of it written
    ShortWrite, // the output took fewer bytes than were read (disk full, write error)
    ReadError,  // the input could not be read to its end; what came before was written
    Cancelled,  // the user stopped the copy; what came before was written
};

struct CopyResult {
    CopyEnd end = CopyEnd::Complete;
    int error = 0; // the system's error number when the copy is not complete
    std::int64_t bytesWritten = 0;

    bool Complete() const { return end == CopyEnd::Complete; }
};

// Reads up to 2048 bytes and writes what was read, pass after pass, until a read
// delivers 0 bytes (the end: complete) or fails (ReadError), or a write takes less
// than was read (ShortWrite). A failed read is never taken for the end of the input,
// so a copy that lost bytes never counts as complete. A write that the system cuts
// short without an error is continued with the rest of the block: on a regular file
// that happens only when a signal arrives or the space runs out, and in the second
// case the next write reports why (ENOSPC), which is what the caller tells the user.
// An output that is not open (-1) takes no byte.
//
// Given the piece of work the copy belongs to, the copy reports its bytes to it
// after every block (counted on from `doneBefore`, the bytes of the work's earlier
// steps) and stops as Cancelled as soon as the user asks it to.
CopyResult CopyBlocks(int input, int output, WorkScope* work = nullptr, std::int64_t doneBefore = 0);

} // namespace korvane
