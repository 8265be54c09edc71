// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/CutWriter.h"

#include "engine/frames/FrameCopier.h"
#include "engine/frames/HeaderFrames.h"
#include "engine/frames/OutputBuffer.h"
#include "engine/layer3/LayerThreeCut.h"
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"
#include "engine/layer3/SeamRepack.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <cerrno>

namespace korvane {

namespace {

// How many frames before a seam a re-pack may change, and how far before a range
// of frames the bytes of audio data they may begin in are looked for (no frame holds
// fewer than some sixty bytes of it, and a frame reaches back at most 511).
constexpr std::int64_t RepackFrames = 4;
constexpr std::int64_t LookBack = 16;
// The frames after a seam whose reach back is looked at: past them no frame reaches
// before the seam.
constexpr std::int64_t LookAhead = 40;

// Frames from..to of the source (counted from 1), each whole.
Done ReadFrames(int source, const StreamFacts& facts, std::int64_t from, std::int64_t to,
                std::vector<std::vector<std::uint8_t>>& frames)
{
    frames.clear();
    StreamWalker walker(source, facts.layout);
    std::int64_t number = 0;
    for (const StreamFacts::Checkpoint& checkpoint : facts.checkpoints) {
        if (checkpoint.frame > from)
            break;
        walker.Resume(checkpoint.position);
        number = checkpoint.frame - 1;
    }
    WalkedFrame frame;
    while (number < to && walker.Next(frame)) {
        if (frame.offset == facts.infoFrameOffset)
            continue;
        if (++number < from)
            continue;
        const std::uint8_t* bytes = walker.Reader().At(frame.offset, static_cast<std::size_t>(frame.length));
        if (!bytes)
            break;
        frames.emplace_back(bytes, bytes + frame.length);
    }
    if (walker.Cancelled())
        return Fail(FailureKind::Cancelled);
    if (walker.Error() != 0)
        return ReadFailure(walker.Error());
    if (number < to) {
        Failure ended = Fail(FailureKind::EndedEarly);
        ended.reached = number;
        ended.wanted = to;
        return ended;
    }
    return {};
}

// The audio data of the frames, in order: their bytes after the side information.
std::vector<std::uint8_t> AudioData(std::span<const std::vector<std::uint8_t>> frames)
{
    std::vector<std::uint8_t> data;
    for (const std::vector<std::uint8_t>& frame : frames)
        if (const auto side = ReadLayerThreeSideInfo(frame))
            data.insert(data.end(), frame.begin() + static_cast<std::ptrdiff_t>(side->layout.MainDataOffset()),
                        frame.end());
    return data;
}

// The frames that replace the last ones of `before` at its seam with `after`.
struct Seam {
    std::vector<MadeFrame> frames;
    bool raised = false;
    bool short_ = false;
};

Done PlanSeam(int source, const StreamFacts& facts, const CutSegment& before, const CutSegment& after, Seam& seam)
{
    const int reach = LongestReach(facts.first.version != MpegVersion::Mpeg1);
    // The bytes the frames after the seam reach back for, from the source.
    std::vector<std::vector<std::uint8_t>> frames;
    const std::int64_t lead = std::max<std::int64_t>(1, after.first - LookBack);
    if (Done read = ReadFrames(source, facts, lead, std::min(after.last, after.first + LookAhead), frames); !read)
        return read;
    const auto seamAt = static_cast<std::size_t>(after.first - lead);
    std::vector<LayerThreeFrameData> data;
    for (std::size_t i = seamAt; i < frames.size(); ++i)
        if (const auto side = ReadLayerThreeSideInfo(frames[i]))
            data.push_back({static_cast<std::uint32_t>(frames[i].size() - side->layout.MainDataOffset()),
                            static_cast<std::uint16_t>(side->mainDataBegin)});
    std::vector<std::uint8_t> reservoir = AudioData(std::span(frames).first(seamAt));
    const std::int64_t needed =
        std::min<std::int64_t>(ReservoirBytesNeeded(data), static_cast<std::int64_t>(reservoir.size()));
    reservoir.erase(reservoir.begin(), reservoir.end() - needed);

    // The last frames before the seam, and the audio data before them.
    const std::int64_t count = std::min(RepackFrames, before.last - before.first + 1);
    const std::int64_t windowFirst = before.last - count + 1;
    const std::int64_t from = std::max<std::int64_t>(1, windowFirst - LookBack);
    if (Done read = ReadFrames(source, facts, from, before.last, frames); !read)
        return read;
    SeamFrames window;
    const auto split = static_cast<std::ptrdiff_t>(windowFirst - from);
    window.frames.assign(frames.begin() + split, frames.end());
    window.before = AudioData(std::span(frames).first(static_cast<std::size_t>(split)));
    if (static_cast<int>(window.before.size()) > reach)
        window.before.erase(window.before.begin(), window.before.end() - reach);

    std::optional<std::vector<std::vector<std::uint8_t>>> repacked =
        RepackBeforeSeam(window, reservoir, facts.freeFrameBytes);
    if (!repacked) {
        // Nothing holds the bytes: the frames stay as they are.
        seam.short_ = needed > 0;
        repacked = window.frames;
    }
    for (std::size_t i = 0; i < repacked->size(); ++i) {
        const std::vector<std::uint8_t>& bytes = (*repacked)[i];
        const std::optional<FrameHeader> header = DecodeFrameHeader(bytes.data());
        if (!header)
            return ReadFailure(EIO);
        if (header->bitrateIndex != DecodeFrameHeader(window.frames[i].data())->bitrateIndex)
            seam.raised = true;
        seam.frames.push_back({*header, bytes});
    }
    return {};
}

std::int64_t LeadingTagsEnd(const StreamFacts& facts)
{
    return facts.layout.riff || !facts.copyLeadingTags ? 0 : facts.layout.audioStart;
}

Done OfSource(Done result, std::int64_t wanted)
{
    if (result.Failed(FailureKind::ReadFailed) || result.Failed(FailureKind::EndedEarly))
        result.Error().role = FileRole::Source;
    if (result.Failed(FailureKind::EndedEarly) && result.Error().wanted == 0)
        result.Error().wanted = wanted;
    return result;
}

Done Write(int source, const StreamFacts& facts, const CutLayout& layout, int output, CutSeams& report)
{
    const std::vector<CutSegment>& segments = layout.segments;
    const bool layerThree = facts.first.layer == 3;
    const int n = facts.first.samplesPerFrame;

    // The start of a Layer III cut is an extraction's: warm-up frames and a LAME
    // extension for the delay and padding of the two ends.
    LayerThreeCutPlan plan;
    std::optional<LameExtension> lame;
    if (layerThree) {
        const StreamCut start{segments.front().first, segments.front().last, layout.startOffset, layout.endRest,
                              layout.toEnd};
        if (Done planned = PlanLayerThreeCut(source, facts, start, plan); !planned)
            return planned;
        StreamCut whole = start;
        whole.last = segments.back().last;
        lame = CutLameExtension(facts.infoFrame, whole, plan.WarmUpFrames(), n);
    }
    std::vector<Seam> seams(segments.size());
    if (layerThree)
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            if (Done planned = PlanSeam(source, facts, segments[i], segments[i + 1], seams[i]); !planned)
                return planned;
            ++report.seams;
            report.raised += seams[i].raised ? 1 : 0;
            report.short_ += seams[i].short_ ? 1 : 0;
        }
    else
        report.seams = static_cast<int>(segments.size()) - 1;

    WorkScope scope("Cutting", facts.layout.fileSize);
    OutputBuffer out(output);
    if (Done tags = CopyRange(source, 0, LeadingTagsEnd(facts), out, 0); !tags)
        return tags;
    std::int64_t frames = plan.WarmUpFrames();
    for (const CutSegment& segment : segments)
        frames += segment.last - segment.first + 1;
    CutHeaderFrame header(facts, layerThree ? &plan : nullptr, lame,
                          static_cast<std::uint32_t>(std::min<std::int64_t>(frames, 0xFFFFFFFF)));
    FrameCopy copy;
    FrameCopier copier(source, facts, out, header.Table(), copy, scope);
    std::vector<MadeFrame> pending = plan.made;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::int64_t first = segments[i].first - (i == 0 ? plan.sourceWarmUp : 0);
        const std::int64_t last = segments[i].last - static_cast<std::int64_t>(seams[i].frames.size());
        if (last >= first) {
            if (Done copied = copier.Copy(first, last, pending, &header); !copied)
                return copied;
        } else if (Done put = copier.Insert(pending, &header); !put) {
            return put;
        }
        pending = std::move(seams[i].frames);
    }
    if (Done put = copier.Insert(pending, &header); !put)
        return put;
    if (!facts.layout.riff) {
        Done tags = CopyRange(source, facts.layout.audioEnd, facts.layout.fileSize, out, segments.back().last);
        if (!tags)
            return tags;
    }
    return header.Finish(out, copy);
}

} // namespace

Done WriteCut(int source, const StreamFacts& facts, const CutLayout& layout, int output, CutSeams* seams)
{
    CutSeams report;
    if (layout.segments.empty())
        return Fail(FailureKind::ReadFailed, EINVAL);
    Done written = OfSource(Write(source, facts, layout, output, report), layout.segments.back().last);
    if (seams)
        *seams = report;
    return written;
}

} // namespace korvane
