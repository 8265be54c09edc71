// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The one writer of the exact engine's outputs (see Plan.h).

#include "engine/edit/Plan.h"
#include "engine/support/Failure.h"

#include <cstdint>

namespace korvane {

// What a written plan holds.
struct PlanWritten {
    std::int64_t frames = 0;         // the audio frames written
    std::int64_t bytes = 0;          // every byte written, tags and header frame included
    std::int64_t audibleSamples = 0; // what a gapless decoder plays of it
};

// Writes `plan` onto `output` at its position, in one pass over each source: the
// leading tags, one header frame for the whole when the first segment's source has
// one or a Layer III cut needs one (its frame and byte counts, seek table and LAME
// delay and padding of the two ends made for the output), every segment's frames
// (with the warm-up and made frames where a Layer III output begins inside a
// stream, and the seams between segments), each audio frame passed through the
// plan's edits, and the trailing tags. Every segment of one plan must be of one
// MPEG layer; the caller checks that the streams may be joined.
//
// A failure of reading a source carries the source's name (when it has one) and
// role; a source that ends before the frames it was analysed with is EndedEarly,
// with the last whole frame `reached` and the segment's last frame `wanted`. A
// failed write is WriteFailed with FileRole::Output, and the user's stop Cancelled.
Result<PlanWritten> WritePlan(const Plan& plan, int output);

} // namespace korvane
