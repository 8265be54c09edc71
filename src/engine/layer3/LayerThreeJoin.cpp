// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/LayerThreeJoin.h"

#include "engine/exact/StreamWalker.h"
#include "engine/layer3/LayerThreeCut.h"
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace korvane {

std::int64_t DeclaredWarmUpFrames(const StreamFacts& facts)
{
    if (!facts.found || facts.first.layer != 3 || !facts.infoFrame || !facts.infoFrame->lame)
        return 0;
    const std::int64_t frames =
        (facts.infoFrame->lame->EncoderDelay() + DecoderDelaySamples) / facts.first.samplesPerFrame;
    return frames < facts.frameCount ? frames : 0;
}

bool IsMadeSilentFrame(std::span<const std::uint8_t> frame)
{
    const auto layout = LayerThreeLayoutOf(frame);
    if (!layout || frame.size() < layout->MainDataOffset())
        return false;
    // Where its data begins may be set: one of several made frames points back at the
    // bytes the ones before it carry.
    std::vector<std::uint8_t> side(frame.begin() + static_cast<std::ptrdiff_t>(layout->sideInfoOffset),
                                   frame.begin() + static_cast<std::ptrdiff_t>(layout->MainDataOffset()));
    side[0] = 0;
    if (!layout->lowSamplingFrequency)
        side[1] &= 0x7F;
    return std::all_of(side.begin(), side.end(), [](std::uint8_t byte) { return byte == 0; });
}

namespace {

// The bytes of the first `count` audio frames of a stream.
std::optional<std::vector<std::vector<std::uint8_t>>> FirstFrames(int fd, const StreamFacts& facts, std::int64_t count)
{
    // The first frames are a few kilobytes: they are read in small blocks.
    StreamWalker walker(fd, facts.layout, nullptr, std::size_t{8} << 10);
    WalkedFrame frame;
    std::vector<WalkedFrame> kept;
    while (walker.Next(frame)) {
        if (frame.offset == facts.infoFrameOffset)
            continue;
        kept.push_back(frame);
        if (static_cast<std::int64_t>(kept.size()) == count)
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

Result<std::int64_t> ContinuedLeadFrames(const EndFrames& targetEnd, const std::optional<LameExtension>& targetLame,
                                         int addition, const StreamFacts& additionFacts)
{
    const std::int64_t warmUp = DeclaredWarmUpFrames(additionFacts);
    if (warmUp == 0)
        return 0;
    // The samples of FIRST before the addition's first and of the target's last frame
    // after its last: a split through FIRST leaves the rest of it in each part.
    const std::int64_t n = additionFacts.first.samplesPerFrame;
    const std::int64_t into = (additionFacts.infoFrame->lame->EncoderDelay() + DecoderDelaySamples) % n;
    // A target without an extension tells nothing of its last frame (a part of a
    // source without one, joined so far): the bytes alone decide there.
    const bool padded = targetLame.has_value();
    const std::int64_t left = padded ? targetLame->EncoderPadding() - DecoderDelaySamples : 0;
    std::int64_t sharedFirst = 0;
    if (into > 0 && (!padded || (left > 0 && into + left == n)))
        sharedFirst = 1;
    else if (into != 0 || left > 0)
        return 0;
    const std::int64_t lead = warmUp + sharedFirst;
    if (lead > additionFacts.frameCount)
        return 0;
    const auto begins = FirstFrames(addition, additionFacts, lead);
    const auto ends = begins ? targetEnd(lead) : std::nullopt;
    if (!ends || !begins)
        return Fail(FailureKind::ReadFailed, EIO, {}, begins ? FileRole::Target : FileRole::Addition);
    // The addition's first `made` frames were made for the cut; its others are the
    // target's last, byte for byte.
    for (std::size_t made = 0; made <= static_cast<std::size_t>(warmUp); ++made) {
        if (made > 0 && !IsMadeSilentFrame((*begins)[made - 1]))
            break;
        const std::size_t same = begins->size() - made;
        if (same > ends->size())
            continue;
        bool matches = true;
        for (std::size_t i = 0; i < same && matches; ++i)
            matches = SameFrame((*ends)[ends->size() - same + i], (*begins)[made + i]);
        if (matches)
            return lead;
    }
    return 0;
}

Result<std::int64_t> UnmadeLeadFrames(const StreamFacts& firstFacts, const EndFrames& firstFrames,
                                      const std::optional<LameExtension>& joined)
{
    if (!joined || joined->EncoderPadding() != DecoderDelaySamples || !firstFacts.infoFrame)
        return 0;
    const std::optional<LameExtension>& own = firstFacts.infoFrame->lame;
    const std::int64_t made = DeclaredWarmUpFrames(firstFacts);
    if (!own || own->Encoder() != CutEncoderString || made == 0 ||
        own->EncoderDelay() + DecoderDelaySamples != made * firstFacts.first.samplesPerFrame)
        return 0;
    // The made frames go only when they carry nothing for the frames after them:
    // the first of the source's own reaches back for no byte.
    const auto begins = firstFrames(made + 1);
    if (!begins)
        return Fail(FailureKind::ReadFailed, EIO, {}, FileRole::Target);
    if (static_cast<std::int64_t>(begins->size()) != made + 1)
        return 0;
    for (std::int64_t i = 0; i < made; ++i)
        if (!IsMadeSilentFrame((*begins)[static_cast<std::size_t>(i)]))
            return 0;
    const auto side = ReadLayerThreeSideInfo(begins->back());
    return side && side->mainDataBegin == 0 ? made : 0;
}

} // namespace korvane
