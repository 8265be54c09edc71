// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Joining a Layer III cut back onto what it was cut from. A cut that begins with
// warm-up frames says so in its encoder delay; when the target of an append ends with
// those very frames (as the part before it in a split does), the append leaves them
// out, so that splitting a file and appending its parts in order gives back the
// source's frames byte for byte.

#include "engine/exact/ExactStream.h"

#include <cstdint>
#include <optional>

namespace korvane {

// The warm-up frames a stream declares: its LAME extension's encoder delay is exactly
// the one a cut writes for them. 0 when it declares none.
std::int64_t DeclaredWarmUpFrames(const StreamFacts& facts);

// Whether the target's last `count` frames are the addition's first `count`, byte for
// byte, a silent frame of the addition compared apart from its side information.
// Nothing when a read fails, with the input it failed on in `unread`.
std::optional<bool> EndsWithWarmUp(int target, const StreamFacts& targetFacts, int addition,
                                   const StreamFacts& additionFacts, std::int64_t count, AppendSide* unread = nullptr);

// The LAME extension of the joined whole: the target's, with the end padding of the
// addition (none when the addition has no extension).
std::optional<LameExtension> JoinedLameExtension(const std::optional<InfoFrame>& target,
                                                 const std::optional<InfoFrame>& addition);

} // namespace korvane
