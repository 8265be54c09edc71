// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The block copy under Save as and Append to: from an open input, from its current
// position to its end, onto an open output at the output's current position,
// through one 2048-byte buffer on the stack. Nothing is allocated.

#include "engine/support/Failure.h"

#include <cstddef>
#include <cstdint>

namespace korvane {

class WorkScope;

inline constexpr std::size_t CopyBlockSize = 2048;

// Reads up to 2048 bytes and writes what was read, pass after pass, until a read
// delivers 0 bytes (the end: done) or fails (ReadFailed), or a write fails
// (WriteFailed, with ENOSPC for a full disk). A failed read is never taken for the
// end of the input, so a copy that lost bytes never counts as done. A write that the
// system cuts short without an error is continued with the rest of the block
// (WriteAll): on a regular file that happens only when a signal arrives or the space
// runs out, and in the second case the next write reports why (ENOSPC), which is
// what the caller tells the user. An output that is not open (-1) takes no byte.
// The failures name no file (the copy knows descriptors only): the caller does.
// `written` holds the bytes written, whatever the end.
//
// Given the piece of work the copy belongs to, the copy reports its bytes to it
// after every block (counted on from `doneBefore`, the bytes of the work's earlier
// steps) and stops as Cancelled as soon as the user asks it to; what came before was
// written.
Done CopyBlocks(int input, int output, std::int64_t& written, WorkScope* work = nullptr, std::int64_t doneBefore = 0);

} // namespace korvane
