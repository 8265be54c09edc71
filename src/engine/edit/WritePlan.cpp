// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/WritePlan.h"

#include "engine/edit/FrameCopier.h"
#include "engine/edit/HeaderFrames.h"
#include "engine/edit/OutputBuffer.h"
#include "engine/edit/ParallelCopy.h"
#include "engine/layer3/LayerThreeCut.h"
#include "engine/layer3/LayerThreeJoin.h"
#include "engine/support/Posix.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <set>
#include <tuple>
#include <unistd.h>

namespace korvane {

namespace {

// A segment as the writer writes it: the source frames first..last, after the warm-up
// (source frames and made ones) of the first segment, less the lead frames of a part
// that continues the frames before it.
struct Resolved {
    const PlanSegment* segment = nullptr;
    std::int64_t first = 1, last = 0;
    StreamCut cut;                // Layer III: where its samples lie in the frames
    bool planned = false;         // the warm-up below was planned for it
    LayerThreeCutPlan warmUp;     // the first segment's, when it begins inside its stream
    std::int64_t skippedLead = 0; // frames left out at its start
    // The first segment of a join that gives back a source without a LAME extension:
    // the output is written without a header frame (UnmadeLeadFrames).
    bool headerless = false;

    const StreamFacts& Facts() const { return *segment->source.facts; }
    // The first source frame written.
    std::int64_t Start() const { return first - warmUp.sourceWarmUp + skippedLead; }
    std::int64_t SourceFrames() const { return std::max<std::int64_t>(0, last - Start() + 1); }
    std::int64_t Frames() const { return SourceFrames() + static_cast<std::int64_t>(warmUp.made.size()); }
    bool WholeSource() const { return first == 1 && last == Facts().frameCount; }
};

// `failure` of reading `source`, named and given its role; one that ended early
// also tells the last frame the work was to reach there.
Failure OfSource(Failure failure, const PlanSource& source, std::int64_t wanted)
{
    if (failure.Is(FailureKind::ReadFailed) || failure.Is(FailureKind::EndedEarly)) {
        failure.role = source.role;
        if (!source.name.empty())
            failure.file = source.name;
    }
    if (failure.Is(FailureKind::EndedEarly))
        failure.wanted = wanted;
    return failure;
}

// The tags before the stream, every kind, which an output keeps at its start.
std::int64_t LeadingTagsEnd(const StreamFacts& facts)
{
    return facts.layout.riff || !facts.copyLeadingTags ? 0 : facts.layout.audioStart;
}

// Copies the tags before the stream, every kind; with `join`, ID3v2 tags in a row
// at the start as one.
Done CopyLeadingTags(int source, const StreamFacts& facts, bool join, OutputBuffer& out)
{
    const std::int64_t end = LeadingTagsEnd(facts);
    std::optional<std::vector<std::uint8_t>> merged;
    int error = 0;
    if (join && end > 0 && !MergeLeadingId3v2(source, facts.layout, merged, error))
        return ReadFailure(error);
    if (!merged)
        return CopyRange(source, 0, end, out, 0);
    if (!out.Append(merged->data(), merged->size()))
        return WriteFailure(out.Error());
    return CopyRange(source, facts.layout.id3v2Bytes, end, out, 0);
}

constexpr std::size_t PeekBlockSize = 16 << 10;

// Reads frames from..to (audio frames, from 1) of a source, starting at the last
// checkpoint before them; fewer when the source ends first, nothing when a read fails.
std::optional<std::vector<std::vector<std::uint8_t>>> ReadFrames(int fd, const StreamFacts& facts, std::int64_t from,
                                                                 std::int64_t to)
{
    // A few frames are wanted: small reads, not the copy's large blocks.
    StreamWalker walker(fd, facts.layout, nullptr, PeekBlockSize);
    std::int64_t number = 0;
    for (const StreamFacts::Checkpoint& checkpoint : facts.checkpoints) {
        if (checkpoint.frame > from)
            break;
        walker.Resume(checkpoint.position);
        number = checkpoint.frame - 1;
    }
    std::vector<std::vector<std::uint8_t>> frames;
    WalkedFrame frame;
    while (number < to && walker.Next(frame)) {
        if (frame.offset == facts.infoFrameOffset || ++number < from)
            continue;
        const std::uint8_t* bytes = walker.Reader().At(frame.offset, static_cast<std::size_t>(frame.length));
        if (!bytes)
            return std::nullopt;
        frames.emplace_back(bytes, bytes + frame.length);
    }
    if (walker.Error() != 0 || walker.Cancelled())
        return std::nullopt;
    return frames;
}

// The last `count` frames the resolved segments write, made frames included.
std::optional<std::vector<std::vector<std::uint8_t>>> OutputEnd(std::span<const Resolved> written, std::int64_t count)
{
    std::deque<std::vector<std::uint8_t>> end;
    for (std::size_t i = written.size(); i-- > 0 && static_cast<std::int64_t>(end.size()) < count;) {
        const Resolved& r = written[i];
        const std::int64_t wanted = count - static_cast<std::int64_t>(end.size());
        const std::int64_t take = std::min(wanted, r.SourceFrames());
        if (take > 0) {
            auto frames = ReadFrames(r.segment->source.fd, r.Facts(), r.last - take + 1, r.last);
            if (!frames)
                return std::nullopt;
            end.insert(end.begin(), frames->begin(), frames->end());
        }
        for (std::size_t m = r.warmUp.made.size(); m-- > 0 && static_cast<std::int64_t>(end.size()) < count;)
            end.push_front(r.warmUp.made[m].bytes);
    }
    return std::vector<std::vector<std::uint8_t>>(end.begin(), end.end());
}

// The header frame's LAME extension of an output of the resolved segments: the first
// segment's start and the last one's end. A Layer III output's own (nothing for
// another layer, which keeps its first source's).
std::optional<LameExtension> OutputLame(std::span<const Resolved> segments)
{
    const Resolved& head = segments.front();
    const StreamFacts& facts = head.Facts();
    const int n = facts.first.samplesPerFrame;
    if (segments.size() == 1)
        return CutLameExtension(facts.infoFrame, head.cut, head.warmUp.WarmUpFrames(), n);
    const Resolved& tail = segments.back();
    const std::optional<InfoFrame>& tailInfo = tail.Facts().infoFrame;
    if (tail.WholeSource() && tail.segment->unit == SegmentUnit::Frames) {
        // A whole source at the end (a join) ends as that source does: its padding, or
        // none when it tells none, after the start of the first segment.
        std::optional<LameExtension> lame =
            head.planned ? CutLameExtension(facts.infoFrame, head.cut, head.warmUp.WarmUpFrames(), n)
                         : (facts.infoFrame ? facts.infoFrame->lame : std::nullopt);
        if (!lame)
            return std::nullopt;
        lame->SetDelayAndPadding(lame->EncoderDelay(),
                                 tailInfo && tailInfo->lame ? tailInfo->lame->EncoderPadding() : 0);
        return lame;
    }
    StreamCut ends = head.cut;
    ends.endRest = tail.cut.endRest;
    ends.toEnd = tail.cut.toEnd;
    return CutLameExtension(tail.cut.toEnd ? tailInfo : facts.infoFrame, ends, head.warmUp.WarmUpFrames(), n);
}

// Where a segment lies in its source's frames (its samples, in Layer III).
StreamCut CutOf(const PlanSegment& segment, bool layerThree)
{
    const StreamFacts& facts = *segment.source.facts;
    StreamCut cut;
    if (segment.unit == SegmentUnit::Samples) {
        const std::int64_t from = std::clamp<std::int64_t>(segment.from, 0, facts.PlayableSamples());
        const std::int64_t to = std::clamp<std::int64_t>(segment.to, from, facts.PlayableSamples());
        if (layerThree)
            return SamplesCut(facts, from, to);
        std::tie(cut.first, cut.last) = FramesHoldingSamples(facts, from, to);
    } else if (layerThree) {
        return FramesCut(facts, segment.first, segment.last);
    } else {
        cut.first = segment.first;
        cut.last = segment.last;
    }
    return cut;
}

// Turns the plan's segments into the frames each writes, planning the first one's
// warm-up and the lead frames a continuing whole source leaves out.
Result<std::vector<Resolved>> Resolve(const Plan& plan)
{
    std::vector<Resolved> resolved;
    const StreamFacts& head = *plan.segments.front().source.facts;
    const bool layerThree = head.first.layer == 3;
    std::optional<LameExtension> lameSoFar; // the extension of what is written so far, for a join
    const PlanSegment& tail = plan.segments.back();
    const StreamCut tailCut = CutOf(tail, layerThree);
    const bool joinedWhole =
        tail.unit == SegmentUnit::Frames && tailCut.first == 1 && tailCut.last == tail.source.facts->frameCount;
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        const PlanSegment& segment = plan.segments[i];
        const StreamFacts& facts = *segment.source.facts;
        Resolved r;
        r.segment = &segment;
        r.cut = CutOf(segment, layerThree);
        r.first = r.cut.first;
        r.last = r.cut.last;
        // The first segment gets warm-up frames where it begins inside its stream, and
        // its end is the output's in a plan of one segment. Where several segments end
        // in a whole source (a join), the output starts as that first source does;
        // where they end inside a stream (a cut), the last one's end is the output's.
        const bool single = plan.segments.size() == 1;
        if (layerThree && i == 0 && (single || r.first > 1 || !joinedWhole)) {
            StreamCut planning = r.cut;
            if (!single) {
                planning.endRest = tailCut.endRest;
                planning.toEnd = tailCut.toEnd;
            }
            if (Done planned = PlanLayerThreeCut(segment.source.fd, facts, planning, r.warmUp); !planned)
                return OfSource(planned.Error(), segment.source, r.last);
            r.planned = true;
        }
        if (layerThree && i > 0 && segment.unit == SegmentUnit::Frames && r.first == 1 &&
            SameStream(head.first, facts.first)) {
            const std::span<const Resolved> before(resolved);
            const EndFrames end = [before](std::int64_t count) { return OutputEnd(before, count); };
            Result<std::int64_t> lead = ContinuedLeadFrames(end, lameSoFar, segment.source.fd, facts);
            if (!lead) {
                Failure failure = lead.Error();
                const PlanSource& failed =
                    failure.role == FileRole::Addition ? segment.source : plan.segments[i - 1].source;
                failure.role = failed.role;
                if (!failed.name.empty())
                    failure.file = failed.name;
                return failure;
            }
            r.skippedLead = *lead;
        }
        if (i == 0)
            lameSoFar = r.planned ? CutLameExtension(facts.infoFrame, r.cut, r.warmUp.WarmUpFrames(),
                                                     facts.first.samplesPerFrame)
                                  : (facts.infoFrame ? facts.infoFrame->lame : std::nullopt);
        else if (lameSoFar)
            lameSoFar->SetDelayAndPadding(lameSoFar->EncoderDelay(), facts.infoFrame && facts.infoFrame->lame
                                                                         ? facts.infoFrame->lame->EncoderPadding()
                                                                         : 0);
        resolved.push_back(std::move(r));
    }
    // The parts of a split of a source without a LAME extension, joined back whole,
    // are that source's frames: without the header frame and the frames made for it.
    Resolved& first = resolved.front();
    if (layerThree && resolved.size() > 1 && joinedWhole && !first.planned && first.WholeSource()) {
        const PlanSource& source = first.segment->source;
        const EndFrames begins = [&](std::int64_t count) { return ReadFrames(source.fd, head, 1, count); };
        Result<std::int64_t> unmade = UnmadeLeadFrames(head, begins, lameSoFar);
        if (!unmade)
            return OfSource(Fail(FailureKind::ReadFailed, unmade.Error().error), source, first.last);
        first.skippedLead = *unmade;
        first.headerless = *unmade > 0;
    }
    return resolved;
}

// The frame edits of a plan, with each frame's place in the output.
class PlacedEdits final : public FrameEditHook {
public:
    PlacedEdits(const Plan& plan, const FrameCopy& copy, std::int64_t leadingSkip, std::int64_t audible)
        : plan_(plan), copy_(copy), leadingSkip_(leadingSkip), audible_(audible)
    {}

    void Segment(std::size_t index, std::int64_t firstFrame)
    {
        segment_ = index;
        firstFrame_ = firstFrame;
    }

    void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, std::int64_t sourceFrame) override
    {
        FramePlace place;
        place.outputFrame = copy_.frames + 1;
        place.samples = header.samplesPerFrame;
        place.firstSample = samplesBefore_ - leadingSkip_;
        place.audibleSamples = audible_;
        place.segment = segment_;
        place.sourceFrame = sourceFrame;
        place.warmUp = segment_ == 0 && sourceFrame < firstFrame_;
        for (FrameEdit* edit : plan_.edits)
            edit->Edit(frame, header, place);
        samplesBefore_ += header.samplesPerFrame;
    }

private:
    const Plan& plan_;
    const FrameCopy& copy_;
    std::int64_t leadingSkip_, audible_;
    std::int64_t samplesBefore_ = 0;
    std::size_t segment_ = 0;
    std::int64_t firstFrame_ = 0;
};

// The samples a gapless decoder drops at the start of an output with `lame`, and
// those it plays of `frames` frames of `n` samples.
std::pair<std::int64_t, std::int64_t> Audible(const std::optional<LameExtension>& lame, bool layerThree,
                                              std::int64_t frames, std::int64_t n)
{
    const std::int64_t samples = frames * n;
    if (!layerThree || !lame)
        return {0, samples};
    const std::int64_t skip = std::min<std::int64_t>(lame->EncoderDelay() + DecoderDelaySamples, samples);
    const std::int64_t trailing =
        std::clamp<std::int64_t>(lame->EncoderPadding() - DecoderDelaySamples, 0, samples - skip);
    return {skip, samples - skip - trailing};
}

// The bytes of every source the plan reads, each counted once, for the work hook.
std::int64_t SourceBytes(const Plan& plan)
{
    std::set<int> seen;
    std::int64_t bytes = 0;
    for (const PlanSegment& segment : plan.segments)
        if (seen.insert(segment.source.fd).second)
            bytes += segment.source.facts->layout.fileSize;
    return bytes;
}

// Copies the leading or trailing tags the plan takes from a segment's source.
Done CopyTags(const Plan& plan, std::span<const Resolved> resolved, int from, bool leading, OutputBuffer& out)
{
    if (from < 0 || static_cast<std::size_t>(from) >= resolved.size())
        return {};
    const Resolved& r = resolved[static_cast<std::size_t>(from)];
    const PlanSource& source = plan.segments[static_cast<std::size_t>(from)].source;
    const StreamLayout& layout = r.Facts().layout;
    const std::int64_t frames = r.Facts().frameCount;
    Done copied = leading       ? CopyLeadingTags(source.fd, r.Facts(), plan.tags.joinLeadingId3v2, out)
                  : layout.riff ? Done{}
                                : CopyRange(source.fd, layout.audioEnd, layout.fileSize, out, frames);
    return copied ? copied : OfSource(copied.Error(), source, leading ? r.last : frames);
}

// Whether the plan may keep its source's own header frame: it asks to, and that
// source's stream begins with a header frame, in a file that is not RIFF/WAVE.
bool MayKeepSourceHeaderFrame(const Plan& plan)
{
    const StreamFacts& facts = *plan.segments.front().source.facts;
    return plan.keepSourceHeaderFrame && facts.infoFrame && !facts.layout.riff &&
           facts.infoFrameOffset == facts.layout.audioStart;
}

Done ReadExactly(int fd, std::int64_t offset, std::span<std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = RetryOnInterrupt([&] {
            return ::pread(fd, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        });
        if (got <= 0)
            return Fail(FailureKind::ReadFailed, got < 0 ? errno : EIO);
        done += static_cast<std::size_t>(got);
    }
    return {};
}

// Finishes an output that may keep its source's own header frame: where its stream is as long as the source's (its leading tags, stream and
// the trailing bytes of the plan), the source's frame goes where it lay in the
// source; else the header frame made for the output is written.
Done FinishKeeping(const Plan& plan, const PlanHeaderFrame& header, const FrameCopy& copy, std::size_t trailingBytes,
                   OutputBuffer& out)
{
    const PlanSource& source = plan.segments.front().source;
    const StreamFacts& facts = *source.facts;
    const std::int64_t leading = facts.layout.audioStart;
    const std::int64_t stream = facts.layout.audioEnd - facts.layout.audioStart;
    if (out.Written() != leading + stream + static_cast<std::int64_t>(trailingBytes))
        return header.Finish(out, copy);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(facts.infoFrameLength));
    if (Done read = ReadExactly(source.fd, facts.infoFrameOffset, frame); !read) {
        Failure failure = read.Error();
        failure.file = source.name;
        failure.role = source.role;
        return failure;
    }
    // The source's frame over the stand-in it replaces whole needs none of the made
    // frame's content; over anything else it follows the made frame.
    if (header.Occupies(leading, frame.size()))
        return header.FinishWith(out, frame);
    if (Done finished = header.Finish(out, copy); !finished)
        return finished;
    if (!out.Overwrite(leading, frame))
        return WriteFailure(out.Error());
    return {};
}

// Whether the plan's frames may be read and edited on several threads at once: one
// segment that is its source's whole stream with nothing made or left out at its
// start, and edits that change each frame on its own (ParallelCopy.h).
bool CopiesInStretches(const Plan& plan, std::span<const Resolved> resolved)
{
    if (resolved.size() != 1 || !EditsTakeFramesAlone(plan.edits))
        return false;
    const Resolved& only = resolved.front();
    return only.WholeSource() && only.Start() == 1 && only.warmUp.made.empty() && !only.headerless &&
           SplitsIntoStretches(only.Facts());
}

Done AppendBytes(const std::vector<std::uint8_t>& bytes, OutputBuffer& out)
{
    if (!bytes.empty() && !out.Append(bytes.data(), bytes.size()))
        return WriteFailure(out.Error());
    return {};
}

} // namespace

Result<PlanWritten> WritePlan(const Plan& plan, int output)
{
    if (plan.segments.empty() ||
        std::any_of(plan.segments.begin(), plan.segments.end(), [](const PlanSegment& s) { return !s.source.facts; }))
        return Fail(FailureKind::ReadFailed, EINVAL);
    Result<std::vector<Resolved>> resolving = Resolve(plan);
    if (!resolving)
        return resolving.Error();
    const std::vector<Resolved>& resolved = *resolving;
    const StreamFacts& head = resolved.front().Facts();
    const bool layerThree = head.first.layer == 3;

    std::int64_t total = 0;
    for (const Resolved& r : resolved)
        total += r.Frames();
    const bool headerless = resolved.front().headerless;
    const std::optional<LameExtension> lame = layerThree && !headerless ? OutputLame(resolved) : std::nullopt;
    const auto [leadingSkip, audible] = Audible(lame, layerThree, total, head.first.samplesPerFrame);

    WorkScope scope(plan.work, SourceBytes(plan));
    OutputBuffer out(output);
    if (Done tags = CopyTags(plan, resolved, plan.tags.leadingFrom, true, out); !tags)
        return tags.Error();
    if (Done bytes = AppendBytes(plan.tags.leadingBytes, out); !bytes)
        return bytes.Error();

    StreamFacts bare;
    if (headerless) {
        bare = head;
        bare.infoFrame.reset();
    }
    PlanHeaderFrame header(headerless ? bare : head, layerThree, lame,
                           static_cast<std::uint32_t>(std::min<std::int64_t>(total, 0xFFFFFFFF)));
    const bool mayKeep = MayKeepSourceHeaderFrame(plan);
    if (mayKeep)
        header.DeferMusicCrc();
    FrameCopy copy;
    PlacedEdits edits(plan, copy, leadingSkip, audible);
    std::vector<HeldFrame> held;
    const bool inStretches = CopiesInStretches(plan, resolved);
    if (inStretches) {
        const PlanSource& source = resolved.front().segment->source;
        if (Done copied = CopyFramesInParallel(source.fd, head, plan.edits, out, header.Table(), copy, &header, scope);
            !copied)
            return OfSource(copied.Error(), source, resolved.front().last);
    }
    for (std::size_t i = 0; i < resolved.size() && !inStretches; ++i) {
        const Resolved& r = resolved[i];
        const PlanSource& source = r.segment->source;
        FrameCopier copier(source.fd, r.Facts(), out, header.Table(), copy, scope);
        if (!plan.edits.empty())
            copier.SetEdit(&edits);
        if (!held.empty()) {
            const Seam seam{i, plan.segments[i - 1], plan.segments[i]};
            if (Done joined = plan.seams->Join(seam, held); !joined)
                return joined.Error();
            edits.Segment(i - 1, resolved[i - 1].first);
            for (const HeldFrame& frame : held)
                if (Done written = copier.Write(frame.header, frame.bytes, frame.sourceFrame); !written)
                    return written.Error();
            held.clear();
        }
        if (plan.seams && i + 1 < resolved.size()) {
            const int keep = plan.seams->HeldFrames({i + 1, plan.segments[i], plan.segments[i + 1]});
            if (keep > 0)
                copier.SetHold(std::max(r.Start(), r.last - keep + 1), &held);
        }
        edits.Segment(i, r.first);
        const std::span<const MadeFrame> made(r.warmUp.made);
        if (Done copied = copier.Copy(r.Start(), r.last, made, &header); !copied)
            return OfSource(copied.Error(), source, r.last);
    }
    const std::vector<std::uint8_t> made =
        plan.tags.trailingMade ? plan.tags.trailingMade() : std::vector<std::uint8_t>{};
    const std::vector<std::uint8_t>& trailing = plan.tags.trailingMade ? made : plan.tags.trailingBytes;
    if (Done tags = CopyTags(plan, resolved, plan.tags.trailingFrom, false, out); !tags)
        return tags.Error();
    if (Done bytes = AppendBytes(trailing, out); !bytes)
        return bytes.Error();
    if (Done finished = mayKeep ? FinishKeeping(plan, header, copy, trailing.size(), out) : header.Finish(out, copy);
        !finished)
        return finished.Error();
    return PlanWritten{copy.frames, out.Written(), audible};
}

} // namespace korvane
