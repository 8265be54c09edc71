// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/CutWriter.h"

#include "engine/exact/StreamWalker.h"
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"
#include "engine/layer3/SeamRepack.h"

#include <algorithm>
#include <cerrno>

namespace korvane {

namespace {

// How many frames before a seam a re-pack may change, and how far before a run of
// frames the audio data they may begin in is looked for (no frame holds fewer than
// some sixty bytes of it, and a frame reaches back at most 511).
constexpr int RepackFrames = 4;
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
        if (frame.offset == facts.infoFrameOffset || ++number < from)
            continue;
        const std::uint8_t* bytes = walker.Reader().At(frame.offset, static_cast<std::size_t>(frame.length));
        if (!bytes)
            break;
        frames.emplace_back(bytes, bytes + frame.length);
    }
    if (walker.Cancelled())
        return Fail(FailureKind::Cancelled);
    if (walker.Error() != 0)
        return Fail(FailureKind::ReadFailed, walker.Error());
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

// The bytes of audio data before frame `first` that frames first..last reach back for.
Done ReservoirBefore(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last,
                     std::vector<std::uint8_t>& reservoir)
{
    std::vector<std::vector<std::uint8_t>> frames;
    const std::int64_t from = std::max<std::int64_t>(1, first - LookBack);
    if (Done read = ReadFrames(source, facts, from, std::min(last, first + LookAhead), frames); !read)
        return read;
    const auto seam = static_cast<std::size_t>(first - from);
    std::vector<LayerThreeFrameData> data;
    for (std::size_t i = seam; i < frames.size(); ++i)
        if (const auto side = ReadLayerThreeSideInfo(frames[i]))
            data.push_back({static_cast<std::uint32_t>(frames[i].size() - side->layout.MainDataOffset()),
                            static_cast<std::uint16_t>(side->mainDataBegin)});
    reservoir = AudioData(std::span(frames).first(seam));
    const std::int64_t needed =
        std::min<std::int64_t>(ReservoirBytesNeeded(data), static_cast<std::int64_t>(reservoir.size()));
    reservoir.erase(reservoir.begin(), reservoir.end() - needed);
    return {};
}

} // namespace

int ReservoirSeams::HeldFrames(const Seam&) { return RepackFrames; }

Done ReservoirSeams::Join(const Seam& seam, std::vector<HeldFrame>& held)
{
    const StreamFacts& facts = *source_.facts;
    const CutSegment& next = layout_.segments.at(seam.after);
    ++found_.seams;
    std::vector<std::uint8_t> reservoir;
    if (Done read = ReservoirBefore(source_.fd, facts, next.first, next.last, reservoir); !read)
        return read;

    // The held frames, and the audio data before them in the source, which is what
    // the output holds there too: the same frames, or a re-pack's bytes of them.
    SeamFrames window;
    for (const HeldFrame& frame : held)
        window.frames.push_back(frame.bytes);
    const std::int64_t first = held.empty() ? 0 : held.front().sourceFrame;
    if (first > 1) {
        std::vector<std::vector<std::uint8_t>> before;
        if (Done read = ReadFrames(source_.fd, facts, std::max<std::int64_t>(1, first - LookBack), first - 1, before);
            !read)
            return read;
        window.before = AudioData(before);
        const int reach = LongestReach(facts.first.version != MpegVersion::Mpeg1);
        if (static_cast<int>(window.before.size()) > reach)
            window.before.erase(window.before.begin(), window.before.end() - reach);
    }
    const std::optional<std::vector<std::vector<std::uint8_t>>> repacked =
        RepackBeforeSeam(window, reservoir, facts.freeFrameBytes);
    if (!repacked) {
        // Nothing holds the bytes: the frames stay as they are.
        found_.lacking += reservoir.empty() ? 0 : 1;
        return {};
    }
    bool raised = false;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const std::optional<FrameHeader> header = DecodeFrameHeader((*repacked)[i].data());
        if (!header)
            return Fail(FailureKind::ReadFailed, EIO);
        raised = raised || header->bitrateIndex != held[i].header.bitrateIndex;
        held[i].header = *header;
        held[i].bytes = (*repacked)[i];
    }
    found_.raised += raised ? 1 : 0;
    return {};
}

Plan CutSourcePlan(const PlanSource& source, const CutLayout& layout)
{
    Plan plan;
    for (const CutSegment& segment : layout.segments)
        plan.segments.push_back(PlanSegment::Samples(source, segment.plays.from, segment.plays.to));
    plan.tags.leadingFrom = 0;
    plan.tags.trailingFrom = static_cast<int>(plan.segments.size()) - 1;
    plan.work = "Cutting";
    return plan;
}

Result<PlanWritten> WriteCut(const PlanSource& source, const CutLayout& layout, int output, CutSeams* seams,
                             const std::vector<FrameEdit*>& edits)
{
    Plan plan = CutSourcePlan(source, layout);
    plan.edits = edits;
    ReservoirSeams policy(source, layout);
    if (source.facts && source.facts->first.layer == 3)
        plan.seams = &policy;
    Result<PlanWritten> written = WritePlan(plan, output);
    if (seams) {
        *seams = policy.Found();
        if (!plan.seams)
            seams->seams = static_cast<int>(layout.segments.size()) - 1;
    }
    if (!written && (written.Failed(FailureKind::ReadFailed) || written.Failed(FailureKind::EndedEarly))) {
        written.Error().role = source.role;
        if (!source.name.empty())
            written.Error().file = source.name;
    }
    return written;
}

} // namespace korvane
