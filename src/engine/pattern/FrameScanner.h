// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Finds where frames start, by a byte pattern alone, and with that counts the
// frames of a file and copies a range of them into another file. Frames are neither
// decoded nor checked: a frame is the run of bytes from one start to the next.

#include "engine/support/Failure.h"

#include <cstdint>
#include <span>
#include <string>

namespace korvane {

// The frame-start rule. A byte 0xF0..0xFE starts a frame when a 0xFF has come
// before it since the last start, whatever other bytes lie between them; the start
// clears the 0xFF flag. Only bytes from 0xF0 up take part, so a byte starts a frame
// exactly when the last byte before it that is 0xF0 or more is a 0xFF.
//
// The starting byte is the second byte of a frame header: the header's 0xFF still
// belongs to the frame before.
struct FrameStartRule {
    bool sawFF = false;

    // Takes the next byte; true when it starts a frame.
    constexpr bool Apply(std::uint8_t byte)
    {
        bool starts = sawFF && byte >= 0xF0 && byte != 0xFF;
        sawFF = byte == 0xFF || (sawFF && byte < 0xF0);
        return starts;
    }

    // The same as Apply on each byte in turn, returning the number of starts, but
    // 64 bytes at a time: the scan of a whole file is spent here.
    std::int64_t CountStarts(std::span<const std::uint8_t> bytes);
};

// What a count tells beside the count itself.
struct CountedFrames {
    // The file holds more frame starts than the 32-bit frame numbers reach, so the
    // count stopped at their largest value.
    bool capped = false;
};

// How far an extraction read.
struct Extracted {
    // The number of the frame in which the reading stopped: above `last` when the
    // start of the frame after the range was seen, `last` when the source ended
    // right after the range, and below it when the source ended before frame last
    // (a file shortened since it was counted, or a range past its end).
    std::int64_t reached = 0;
    // A line for the user about a whole output; no extraction of either rule leaves
    // one now (every exact Layer III cut decodes as its source does).
    std::string warning;

    // True when every frame of the range was there to be copied.
    bool ReachedLast(std::int64_t last) const { return reached >= last; }
};

// Counts the frame starts of a file. Sets frameCount to the count, fileSize to the
// file's length (-1 when it cannot be opened), firstFrame to 1 and lastFrame to the
// count, also when it is 0. A read error ends the count as the end of the file does.
// Shows nothing; the result tells a caller that wants to report how the read ended:
// CannotOpen, ReadFailed or Cancelled, with the counts set all the same.
// A count beyond the 32-bit frame numbers stops at their largest value. The count
// reports its bytes read as work in progress and stops when the user cancels.
Result<CountedFrames> CountFrames(const std::string& sourceName, std::int32_t& frameCount, std::int64_t& fileSize,
                                  std::int32_t& firstFrame, std::int32_t& lastFrame);

// Writes one byte 0xFF, standing for the header byte that begins frame `first`, then
// every source byte of frames first..last, and stops reading right after frame last.
// The output is created (or emptied) before any byte is read, so it exists, empty,
// even when the source cannot be opened or the range holds no byte. Shows nothing.
// The copy reports its bytes read as work in progress and stops (Cancelled) when the
// user cancels. A source that cannot be read (CannotOpen, ReadFailed) fails before
// an output that cannot be written (CreateFailed, WriteFailed); a source that ends
// before frame last is no failure here, `reached` tells it.
Result<Extracted> ExtractFrames(const std::string& sourceName, const std::string& outputName, std::int32_t first,
                                std::int32_t last);

// The same count and copy, with the same results, on files the caller has opened
// and keeps: the source is read from its first byte whatever its position (so one
// descriptor serves the probe, the count and the copy in turn), and the output is
// written at its position. An output of -1 counts as one that was not created.
Result<CountedFrames> CountFrames(int source, std::int32_t& frameCount, std::int64_t& fileSize,
                                  std::int32_t& firstFrame, std::int32_t& lastFrame);
Result<Extracted> ExtractFrames(int source, int output, std::int32_t first, std::int32_t last);

} // namespace korvane
