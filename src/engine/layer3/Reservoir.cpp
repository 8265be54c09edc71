// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/Reservoir.h"

#include <algorithm>

namespace korvane {

WarmUpPlan PlanWarmUp(std::span<const LayerThreeFrameData> frames, bool lowSamplingFrequency, int samplesPerFrame,
                      bool startsStream)
{
    WarmUpPlan plan;
    if (frames.size() < 2)
        return plan;
    const std::size_t first = frames.size() - 1;

    // Where each frame's own share of the audio data begins, counted from the start of
    // the first given frame's share.
    std::vector<std::int64_t> shareStart(frames.size());
    std::int64_t position = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        shareStart[i] = position;
        position += frames[i].mainDataBytes;
    }
    auto dataStart = [&](std::size_t i) { return shareStart[i] - frames[i].mainDataBegin; };

    // FIRST and the frames holding the two granules before it.
    const std::size_t needed = std::min<std::size_t>(first, lowSamplingFrequency ? 2 : 1);
    std::int64_t earliest = dataStart(first);
    for (std::size_t back = 1; back <= needed; ++back)
        earliest = std::min(earliest, dataStart(first - back));

    // The last frame whose share begins at or before the earliest byte needed.
    std::size_t start = 0;
    bool reachesBeyond = earliest < 0 && !startsStream;
    for (std::size_t i = first + 1; i-- > 0;) {
        if (shareStart[i] <= earliest) {
            start = i;
            break;
        }
    }
    plan.warmUpFrames = first - start;
    const auto most = static_cast<std::size_t>(MostWarmUpFrames(samplesPerFrame));
    if (plan.warmUpFrames > most || reachesBeyond) {
        plan.warmUpFrames = std::min(most, first);
        plan.limited = true;
    }
    start = first - plan.warmUpFrames;
    for (std::size_t i = start; i <= first; ++i) {
        if (dataStart(i) >= shareStart[start])
            continue;
        const std::int64_t next = i < first ? dataStart(i + 1) : shareStart[start];
        const std::int64_t from = std::clamp(next, shareStart[start], shareStart[i]);
        plan.silenced.push_back({i - start, static_cast<int>(shareStart[i] - from)});
    }
    return plan;
}

} // namespace korvane
