// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/ExactCuts.h"

#include "engine/frames/FrameCopier.h"
#include "engine/frames/HeaderFrames.h"
#include "engine/frames/OutputBuffer.h"
#include "engine/frames/SeekTablePositions.h"
#include "engine/layer3/LayerThreeCut.h"
#include "engine/layer3/LayerThreeJoin.h"
#include "engine/support/WorkHook.h"

#include <algorithm>

namespace korvane {

namespace {

// A failure of reading the input that plays `role`, named so; one that ended early
// also tells the last frame the work was to reach there.
Done OfInput(Done result, FileRole role, std::int64_t wanted)
{
    if (result.Failed(FailureKind::ReadFailed) || result.Failed(FailureKind::EndedEarly))
        result.Error().role = role;
    if (result.Failed(FailureKind::EndedEarly))
        result.Error().wanted = wanted;
    return result;
}

// The tags before the stream, every kind, which an output keeps at its start.
std::int64_t LeadingTagsEnd(const StreamFacts& facts)
{
    return facts.layout.riff || !facts.copyLeadingTags ? 0 : facts.layout.audioStart;
}

// Writes the tags before the stream, every kind, at the output's start: ID3v2 tags
// in a row there as one, so that a reader that skips one tag finds the frames.
Done WriteLeadingTags(int source, const StreamFacts& facts, OutputBuffer& out)
{
    const std::int64_t end = LeadingTagsEnd(facts);
    std::optional<std::vector<std::uint8_t>> merged;
    int error = 0;
    if (end > 0 && !MergeLeadingId3v2(source, facts.layout, merged, error))
        return ReadFailure(error);
    if (!merged)
        return CopyRange(source, 0, end, out, 0);
    if (!out.Append(merged->data(), merged->size()))
        return WriteFailure(out.Error());
    return CopyRange(source, facts.layout.id3v2Bytes, end, out, 0);
}

// Writes frames first..last of the source onto `output` as ExtractExact describes;
// a Layer III cut's `plan` puts its warm-up in front and `lame` is its extension.
Done WriteCut(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last, int output,
              const LayerThreeCutPlan* plan, const std::optional<LameExtension>& lame)
{
    WorkScope scope("Extracting frames", facts.layout.fileSize);
    OutputBuffer out(output);
    if (Done tags = WriteLeadingTags(source, facts, out); !tags)
        return tags;

    const std::int64_t warmUp = plan ? plan->WarmUpFrames() : 0;
    const std::uint32_t frames = static_cast<std::uint32_t>(std::max<std::int64_t>(0, last - first + 1 + warmUp));
    CutHeaderFrame header(facts, plan, lame, frames);
    FrameCopy copy;
    FrameCopier copier(source, facts, out, header.Table(), copy, scope);
    Done copied = copier.Copy(first - (plan ? plan->sourceWarmUp : 0), last,
                              plan ? std::span<const MadeFrame>(plan->made) : std::span<const MadeFrame>(), &header);
    if (!copied)
        return copied;
    return header.Finish(out, copy);
}

Done WriteLayerThreeCut(int source, const StreamFacts& facts, const StreamCut& cut, int output)
{
    LayerThreeCutPlan plan;
    Done planned = PlanLayerThreeCut(source, facts, cut, plan);
    if (!planned)
        return planned;
    const std::optional<LameExtension> lame =
        CutLameExtension(facts.infoFrame, cut, plan.WarmUpFrames(), facts.first.samplesPerFrame);
    return WriteCut(source, facts, cut.first, cut.last, output, &plan, lame);
}

// The LAME extension of an append's header frame: a Layer III join's, or the target's.
std::optional<LameExtension> AppendedLame(const StreamFacts& target, const StreamFacts& addition)
{
    return target.first.layer == 3 ? JoinedLameExtension(target.infoFrame, addition.infoFrame) : target.infoFrame->lame;
}

// The addition's first frames an append leaves out: a Layer III part of a split
// declares the warm-up frames it begins with, and when the target ends with them,
// they are not written twice.
Result<std::int64_t> SharedFrames(int target, const StreamFacts& targetFacts, int addition,
                                  const StreamFacts& additionFacts)
{
    if (targetFacts.first.layer == 3 && SameStream(targetFacts.first, additionFacts.first))
        return JoinedLeadFrames(target, targetFacts, addition, additionFacts);
    return 0;
}

} // namespace

Done ExtractExact(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last, int output)
{
    if (facts.first.layer == 3)
        return OfInput(WriteLayerThreeCut(source, facts, FramesCut(facts, first, last), output), FileRole::Source,
                       last);
    return OfInput(WriteCut(source, facts, first, last, output, nullptr, std::nullopt), FileRole::Source, last);
}

Done ExtractSamples(int source, const StreamFacts& facts, std::int64_t from, std::int64_t to, int output)
{
    from = std::clamp<std::int64_t>(from, 0, facts.PlayableSamples());
    to = std::clamp<std::int64_t>(to, from, facts.PlayableSamples());
    if (facts.first.layer == 3) {
        const StreamCut cut = SamplesCut(facts, from, to);
        return OfInput(WriteLayerThreeCut(source, facts, cut, output), FileRole::Source, cut.last);
    }
    const auto [first, last] = FramesHoldingSamples(facts, from, to);
    return OfInput(WriteCut(source, facts, first, last, output, nullptr, std::nullopt), FileRole::Source, last);
}

Done AppendExact(int target, const StreamFacts& targetFacts, int addition, const StreamFacts& additionFacts, int output)
{
    WorkScope scope("Appending frames", targetFacts.layout.fileSize + additionFacts.layout.fileSize);
    OutputBuffer out(output);
    const std::int64_t targetFrames = targetFacts.frameCount, additionFrames = additionFacts.frameCount;
    if (Done tags = CopyRange(target, 0, LeadingTagsEnd(targetFacts), out, 0); !tags)
        return OfInput(tags, FileRole::Target, targetFrames);

    const Result<std::int64_t> shared = SharedFrames(target, targetFacts, addition, additionFacts);
    if (!shared)
        return shared.Error();
    const std::int64_t total = targetFrames + additionFrames - *shared;
    const std::uint32_t frames = static_cast<std::uint32_t>(std::min<std::int64_t>(total, 0xFFFFFFFF));
    HeaderFrameSlot slot;
    if (targetFacts.infoFrame) {
        InfoFrame content = NewInfoFrame(*targetFacts.infoFrame, true, frames);
        content.lame = AppendedLame(targetFacts, additionFacts);
        if (!slot.Reserve(out, InfoFrameLength(targetFacts.infoFrameHeader, content, targetFacts.freeFrameBytes)))
            return WriteFailure(out.Error());
    }
    SeekTablePositions table(frames, static_cast<std::int64_t>(slot.Length()));
    SeekTablePositions* positions = targetFacts.infoFrame ? &table : nullptr;
    FrameCopy copy;
    {
        FrameCopier copier(target, targetFacts, out, positions, copy, scope);
        if (Done copied = copier.Copy(1, targetFrames); !copied)
            return OfInput(copied, FileRole::Target, targetFrames);
    }
    {
        FrameCopier copier(addition, additionFacts, out, positions, copy, scope);
        if (Done copied = copier.Copy(1 + *shared, additionFrames); !copied)
            return OfInput(copied, FileRole::Addition, additionFrames);
    }
    if (!targetFacts.layout.riff) {
        Done tags = CopyRange(target, targetFacts.layout.audioEnd, targetFacts.layout.fileSize, out, targetFrames);
        if (!tags)
            return OfInput(tags, FileRole::Target, targetFrames);
    }
    if (!targetFacts.infoFrame)
        return Flushed(out);
    InfoFrame content = NewInfoFrame(*targetFacts.infoFrame, copy.constant, static_cast<std::uint32_t>(copy.frames));
    content.lame = AppendedLame(targetFacts, additionFacts);
    content.toc =
        table.Table(static_cast<std::uint32_t>(copy.frames), static_cast<std::uint64_t>(copy.bytes) + slot.Length());
    return slot.Fill(out, BuildInfoFrame(targetFacts.infoFrameHeader, content, static_cast<std::uint64_t>(copy.bytes),
                                         targetFacts.freeFrameBytes));
}

} // namespace korvane
