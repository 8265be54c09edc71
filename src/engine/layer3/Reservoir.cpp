// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/Reservoir.h"

#include <algorithm>

namespace korvane {

std::int64_t ReservoirBytesNeeded(std::span<const LayerThreeFrameData> frames)
{
    // Each frame's data begins mainDataBegin bytes before its own share, counted from
    // the start of the first frame's share.
    std::int64_t share = 0, needed = 0;
    for (const LayerThreeFrameData& frame : frames) {
        needed = std::max(needed, frame.mainDataBegin - share);
        share += frame.mainDataBytes;
    }
    return needed;
}

} // namespace korvane
