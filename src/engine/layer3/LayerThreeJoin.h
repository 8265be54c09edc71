// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Joining a Layer III cut back onto what it was cut from. A cut states its warm-up
// frames and its offset into FIRST in its encoder delay, and what it leaves of LAST
// in its padding; when the target of an append ends with the addition's warm-up
// frames (as the part before it in a split does), and the two split FIRST at one
// sample, the append leaves the frames made for the cut, the warm-up frames and the
// repeated FIRST out, so that splitting a file and appending its parts in order
// gives back the source's frames byte for byte.

#include "engine/exact/ExactStream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

// The warm-up frames a stream declares: those whose samples its encoder delay drops
// whole. 0 when it declares none.
std::int64_t DeclaredWarmUpFrames(const StreamFacts& facts);

// Whether a frame is one made silent for a cut: side information all zero but for
// where its audio data begins.
bool IsMadeSilentFrame(std::span<const std::uint8_t> frame);

// How many of the addition's first frames an append leaves out (0 when the addition
// does not continue the target). The target is what a writer has written so far:
// `targetEnd` gives its last `count` audio frames (fewer when it has fewer; nothing
// when they cannot be read) and `targetLame` the LAME extension it is written with.
// A read that fails is a ReadFailed of the input it failed on (FileRole::Target or
// Addition).
using EndFrames = std::function<std::optional<std::vector<std::vector<std::uint8_t>>>(std::int64_t count)>;
Result<std::int64_t> ContinuedLeadFrames(const EndFrames& targetEnd, const std::optional<LameExtension>& targetLame,
                                         int addition, const StreamFacts& additionFacts);

// The frames made silent for a cut that a join may leave out, together with its
// header frame: a cut of a source without a LAME extension begins with them so that
// its own extension (CutEncoderString) can skip the decoder's delay, and a join that
// begins with such a cut and ends as such a source does (its extension `joined`, a
// padding of the decoder's own samples) skips nothing else: it is that source's
// frames again, written as the source was. `firstFrames` gives the first audio
// frames of the join's first input, whose facts are `firstFacts`. 0 when the join
// keeps its header frame; a read that fails is a ReadFailed of the target.
Result<std::int64_t> UnmadeLeadFrames(const StreamFacts& firstFacts, const EndFrames& firstFrames,
                                      const std::optional<LameExtension>& joined);

} // namespace korvane
