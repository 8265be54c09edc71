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
#include <optional>
#include <span>

namespace korvane {

// The warm-up frames a stream declares: those whose samples its encoder delay drops
// whole. 0 when it declares none.
std::int64_t DeclaredWarmUpFrames(const StreamFacts& facts);

// Whether a frame is one made silent for a cut: side information all zero but for
// where its audio data begins.
bool IsMadeSilentFrame(std::span<const std::uint8_t> frame);

// How many of the addition's first frames the append leaves out (0 when the
// addition does not continue the target). A read that fails is a ReadFailed of the
// input it failed on (FileRole::Target or Addition).
Result<std::int64_t> JoinedLeadFrames(int target, const StreamFacts& targetFacts, int addition,
                                      const StreamFacts& additionFacts);

// The LAME extension of the joined whole: the target's, with the end padding of the
// addition (none when the addition has no extension).
std::optional<LameExtension> JoinedLameExtension(const std::optional<InfoFrame>& target,
                                                 const std::optional<InfoFrame>& addition);

} // namespace korvane
