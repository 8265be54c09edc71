// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/LayerThreeJoin.h"

#include "engine/exact/StreamWalker.h"
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace korvane {

std::int64_t DeclaredWarmUpFrames(const StreamFacts& facts)
{
    if (!facts.found || facts.first.layer != 3 || !facts.infoFrame || !facts.infoFrame->lame)
        return 0;
    const int n = facts.first.samplesPerFrame;
    const int dropped = facts.infoFrame->lame->EncoderDelay() + DecoderDelaySamples;
    const int frames = dropped / n;
    if (dropped % n != 0 || frames < 1 || frames > MostWarmUpFrames(n) || frames >= facts.frameCount)
        return 0;
    return frames;
}

namespace {

// The bytes of the first or last `count` audio frames of a stream.
std::optional<std::vector<std::vector<std::uint8_t>>> FramesOf(int fd, const StreamFacts& facts, std::int64_t count,
                                                               bool last)
{
    StreamWalker walker(fd, facts.layout);
    WalkedFrame frame;
    std::deque<WalkedFrame> kept;
    while (walker.Next(frame)) {
        if (frame.offset == facts.infoFrameOffset)
            continue;
        kept.push_back(frame);
        if (static_cast<std::int64_t>(kept.size()) > count)
            kept.pop_front();
        if (!last && static_cast<std::int64_t>(kept.size()) == count)
            break;
    }
    if (walker.Error() != 0 || walker.Cancelled())
        return std::nullopt;
    std::vector<std::vector<std::uint8_t>> frames;
    for (const WalkedFrame& f : kept) {
        const std::uint8_t* bytes = walker.Reader().At(f.offset, static_cast<std::size_t>(f.length));
        if (!bytes)
            return std::nullopt;
        frames.emplace_back(bytes, bytes + f.length);
    }
    return frames;
}

// Whether an addition's frame is the target's, or the target's made silent.
bool SameFrame(const std::vector<std::uint8_t>& target, const std::vector<std::uint8_t>& addition)
{
    if (target == addition)
        return true;
    const auto side = ReadLayerThreeSideInfo(addition);
    if (!side || target.size() != addition.size() || side->MainDataBits() != 0)
        return false;
    const auto data = static_cast<std::ptrdiff_t>(side->layout.MainDataOffset());
    return std::equal(addition.begin(), addition.begin() + 4, target.begin()) &&
           std::equal(addition.begin() + data, addition.end(), target.begin() + data);
}

} // namespace

std::optional<bool> EndsWithWarmUp(int target, const StreamFacts& targetFacts, int addition,
                                   const StreamFacts& additionFacts, std::int64_t count, AppendSide* unread)
{
    if (count < 1 || count > targetFacts.frameCount || count > additionFacts.frameCount)
        return false;
    const auto ends = FramesOf(target, targetFacts, count, true);
    const auto begins = ends ? FramesOf(addition, additionFacts, count, false) : std::nullopt;
    if (!ends || !begins) {
        if (unread)
            *unread = ends ? AppendSide::Addition : AppendSide::Target;
        return std::nullopt;
    }
    if (ends->size() != begins->size())
        return false;
    for (std::size_t i = 0; i < ends->size(); ++i)
        if (!SameFrame((*ends)[i], (*begins)[i]))
            return false;
    return true;
}

std::optional<LameExtension> JoinedLameExtension(const std::optional<InfoFrame>& target,
                                                 const std::optional<InfoFrame>& addition)
{
    if (!target || !target->lame)
        return std::nullopt;
    LameExtension lame = *target->lame;
    const int padding = addition && addition->lame ? addition->lame->EncoderPadding() : 0;
    lame.SetDelayAndPadding(lame.EncoderDelay(), padding);
    return lame;
}

} // namespace korvane
