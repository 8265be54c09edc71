// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/LayerThreeCut.h"

#include "engine/layer3/LayerThreeSideInfo.h"

#include <algorithm>

namespace korvane {

std::optional<LayerThreeCutPlan> PlanLayerThreeCut(BlockReader& reader, const WarmUpWindow& window)
{
    const auto& frames = window.Frames();
    if (frames.empty())
        return std::nullopt;
    std::vector<LayerThreeFrameData> data;
    data.reserve(frames.size());
    for (const WalkedFrame& frame : frames) {
        const std::uint8_t* bytes = reader.At(frame.offset, static_cast<std::size_t>(frame.length));
        if (!bytes)
            return std::nullopt;
        const auto side = ReadLayerThreeSideInfo({bytes, static_cast<std::size_t>(frame.length)});
        if (!side)
            return std::nullopt;
        const auto own =
            static_cast<std::uint32_t>(frame.length) - static_cast<std::uint32_t>(side->layout.MainDataOffset());
        data.push_back({own, static_cast<std::uint16_t>(side->mainDataBegin)});
    }
    const FrameHeader& header = frames.back().header;
    const WarmUpPlan warmUp =
        PlanWarmUp(data, header.version != MpegVersion::Mpeg1, header.samplesPerFrame, window.StartsStream());

    LayerThreeCutPlan plan;
    plan.warmUpFrames = static_cast<std::int64_t>(warmUp.warmUpFrames);
    plan.limited = warmUp.limited;
    const std::size_t start = frames.size() - 1 - warmUp.warmUpFrames;
    plan.firstOffset = frames[start].offset;
    for (const auto& [index, mainDataBegin] : warmUp.silenced) {
        const WalkedFrame& frame = frames[start + index];
        const std::uint8_t* bytes = reader.At(frame.offset, static_cast<std::size_t>(frame.length));
        if (!bytes)
            return std::nullopt;
        ReplacedFrame replaced{frame.offset, {bytes, bytes + frame.length}};
        SilenceLayerThreeFrame(replaced.bytes, mainDataBegin);
        plan.silenced.push_back(std::move(replaced));
    }
    return plan;
}

bool LayerThreeLeadIn::Begin(BlockReader& reader, const WalkedFrame& first)
{
    window_.Add(first);
    const auto plan = PlanLayerThreeCut(reader, window_);
    if (!plan)
        return false;
    plan_ = *plan;
    return true;
}

const std::uint8_t* SilencedFirst(const LayerThreeCutPlan& plan, const WalkedFrame& first)
{
    if (!plan.silenced.empty() && plan.silenced.back().offset == first.offset)
        return plan.silenced.back().bytes.data();
    return nullptr;
}

std::optional<LameExtension> CutLameExtension(const std::optional<InfoFrame>& source, const CutPlace& place)
{
    LameExtension lame;
    const bool sourceHasOne = source && source->lame;
    if (place.warmUpFrames == 0 && !sourceHasOne)
        return std::nullopt;
    if (sourceHasOne)
        lame = *source->lame;
    else
        lame.SetEncoder(CutEncoderString);
    const std::int64_t n = place.samplesPerFrame;
    const std::int64_t sourceDelay = sourceHasOne ? lame.EncoderDelay() : 0;
    const std::int64_t sourcePadding = sourceHasOne ? lame.EncoderPadding() : 0;
    // The decoder drops delay + its own samples at the start: the warm-up frames, and
    // of the source's encoder delay what lies beyond the frames before the cut.
    const std::int64_t framesBefore = place.first - place.warmUpFrames - 1;
    std::int64_t delay = place.warmUpFrames > 0 ? place.warmUpFrames * n - DecoderDelaySamples : sourceDelay;
    delay = std::max(delay, sourceDelay - framesBefore * n);
    const std::int64_t padding = std::max<std::int64_t>(0, sourcePadding - (place.frameCount - place.last) * n);
    lame.SetDelayAndPadding(static_cast<int>(std::min<std::int64_t>(delay, LargestEncoderDelay)),
                            static_cast<int>(padding));
    return lame;
}

std::string LimitedWarmUpText(std::int64_t first, std::int64_t warmUpFrames)
{
    return "warning: the audio data of frame " + std::to_string(first) +
           " reaches further back than a decoder can be told to skip; the cut begins with " +
           std::to_string(warmUpFrames) + " warm-up frames and its first frames may not decode as in the source";
}

} // namespace korvane
