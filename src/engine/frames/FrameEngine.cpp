// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/FrameEngine.h"

#include "engine/edit/CutWriter.h"
#include "engine/edit/WritePlan.h"
#include "engine/files/CopyBlocks.h"
#include "engine/pattern/HeaderProbe.h"
#include "engine/support/MessageTexts.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane {

namespace {

std::int32_t FrameNumber(std::int64_t frame)
{
    // A request beyond 32 bits is held at the limit rather than wrapped: frame 5000000000 becomes
    // 2147483647, the largest number the pattern rule can count to.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, INT_MIN, INT_MAX));
}

// A failure of the work on `file`, named as the caller knows it, in the part it plays.
Failure Named(Failure failure, const OpenFileRef& file, FileRole role)
{
    failure.file = file.name;
    failure.role = role;
    return failure;
}

// Probes the source and, when `countFrames`, counts its frames.
Done AnalysePattern(const OpenFileRef& source, FrameFacts& facts, bool countFrames)
{
    const Result<Probed> probe = ProbeHeader(source.fd, facts.header);
    if (!probe)
        return Named(probe.Error(), source, FileRole::Source);
    facts.isMpeg = probe->found;
    // With `countFrames` false, as ProbeTarget asks, `frameCount` stays 0 and only the header
    // codes are filled in.
    if (!facts.isMpeg || !countFrames)
        return {};
    std::int32_t count = 0, first = 0, last = 0;
    Result<CountedFrames> counted = CountFrames(source.fd, count, facts.header.fileSize, first, last);
    // Stored before the result is checked, so the facts carry whatever number CountFrames left
    // even when the count was cancelled or a read failed.
    facts.frameCount = count;
    // A cancelled count is nobody's failure, so it goes back without a file name or role.
    if (!counted)
        return counted.Failed(FailureKind::Cancelled) ? counted.Error()
                                                      : Named(counted.Error(), source, FileRole::Source);
    facts.countCapped = counted->capped;
    return {};
}

// The pattern rule's append: every byte of the file from its first, onto the output,
// through the block copy.
Done CopyWhole(const OpenFileRef& file, FileRole role, int output, WorkScope& scope, std::int64_t& done)
{
    // Earlier reads may have left the descriptor's offset anywhere, and the copy must begin at
    // byte 0.
    if (::lseek(file.fd, 0, SEEK_SET) != 0)
        return Fail(FailureKind::ReadFailed, errno, file.name, role);
    std::int64_t written = 0;
    Done copy = CopyBlocks(file.fd, output, written, &scope, done);
    // `done` runs on over both files of an append: after a target of 1000 bytes the addition's
    // copy is handed 1000 as the bytes already done, so the progress goes on instead of starting
    // again.
    done += written;
    // CopyBlocks knows only descriptors, so the name and role are added here. A write failure gets
    // the output's role but no name, as the caller passes none, and a cancelled copy is returned
    // untouched.
    if (copy.Failed(FailureKind::ReadFailed)) {
        copy.Error().file = file.name;
        copy.Error().role = role;
    } else if (copy.Failed(FailureKind::WriteFailed)) {
        copy.Error().role = FileRole::Output;
    }
    return copy;
}

} // namespace

std::optional<SourceClock> ClockOf(const FrameFacts& facts)
{
    // A rate or frame length of zero gives no clock at all, so callers such as SummaryOf can
    // divide by the rate without a check of their own.
    if (facts.mode != FrameMode::Exact || !facts.exact.found || facts.exact.first.sampleRate <= 0 ||
        facts.exact.first.samplesPerFrame <= 0)
        return std::nullopt;
    return SourceClock{facts.exact.first.samplesPerFrame, facts.exact.first.sampleRate, facts.exact.LeadingSkip(),
                       facts.exact.PlayableSamples()};
}

bool CutsAtSamples(const FrameFacts& facts)
{
    return facts.mode == FrameMode::Exact && facts.exact.found && facts.exact.first.layer == 3;
}

std::optional<FrameHeader> FirstAudioFrame(const FrameFacts& facts)
{
    if (facts.mode == FrameMode::Exact && facts.exact.found)
        return facts.exact.first;
    return std::nullopt;
}

std::int64_t FramesWithin(const FrameFacts& facts, int fd, std::int64_t size)
{
    if (facts.mode == FrameMode::Exact)
        return WholeFramesWithin(fd, facts.exact, size);
    // The pattern rule's frames are the frame starts of what the file holds now.
    std::int32_t count = 0, first = 0, last = 0;
    // Only a place for CountFrames to put its size: this branch does not use `size`. The result is
    // dropped as well, so a failed read gives the frames counted up to it.
    std::int64_t now = 0;
    (void)CountFrames(fd, count, now, first, last);
    return count;
}

std::optional<StreamSummary> SummaryOf(const FrameFacts& facts)
{
    const std::optional<SourceClock> clock = ClockOf(facts);
    if (!clock)
        return std::nullopt;
    StreamSummary summary;
    // Adding half the rate before dividing rounds to the nearest millisecond: 5760 samples at
    // 44100 Hz last 130.61 ms, and (5760000 + 22050) / 44100 gives 131.
    summary.milliseconds = (clock->playable * 1000 + clock->rate / 2) / clock->rate;
    summary.mode = facts.exact.bitrateMode;
    const double seconds = facts.exact.StreamSeconds();
    // Without a positive duration the average keeps its 0, as there is nothing to divide the bits
    // by.
    if (seconds > 0)
        summary.averageBitsPerSecond = std::llround(static_cast<double>(facts.exact.audioBytes) * 8 / seconds);
    return summary;
}

std::string BitrateSummaryText(const StreamSummary& summary)
{
    if (summary.mode != BitrateMode::Variable)
        return BitrateModeText(summary.mode);
    // Rounded to the nearest kbit/s: 120600 bits per second becomes 121100 / 1000, shown as 121.
    return "VBR, average " + std::to_string((summary.averageBitsPerSecond + 500) / 1000) + " kbit/s";
}

const StreamLayout* LayoutOf(const FrameFacts& facts)
{
    // The pointer leads into `facts` itself, so it is valid only while the caller keeps those
    // facts alive and does not analyse into them again.
    return facts.mode == FrameMode::Exact && facts.exact.found ? &facts.exact.layout : nullptr;
}

Result<PlanWritten> WriteKept(const FrameFacts& facts, const OpenFileRef& source, const std::vector<SampleSpan>& kept,
                              int output, const std::vector<FrameEdit*>& edits)
{
    if (facts.mode != FrameMode::Exact || !facts.exact.found)
        return Fail(FailureKind::Refused, EINVAL, source.name, FileRole::Source);
    // The spans are merged before they are planned, so PlanCut works on the merged list and not on
    // the caller's own.
    const CutLayout layout = PlanCut(facts.exact, MergeSpans(kept));
    // Spans that leave no segment to write are refused here, before a byte reaches the output.
    if (layout.segments.empty())
        return Fail(FailureKind::Refused, EINVAL, source.name, FileRole::Source);
    return WriteCut({source.fd, &facts.exact, source.name, FileRole::Source}, layout, output, nullptr, edits);
}

// The mode alone decides: this holds for exact facts even when no stream was found.
bool PlacesFrames(const FrameFacts& facts) { return facts.mode == FrameMode::Exact; }

std::pair<std::int64_t, std::int64_t> FramesOfSamples(const FrameFacts& facts, std::int64_t from, std::int64_t to)
{
    // Without a clock the range counts frames from 0 with its end left out, and the result counts
    // from 1 with its end included: [10, 20) becomes frames 11..20.
    if (!ClockOf(facts))
        return {from + 1, to};
    return FramesHoldingSamples(facts.exact, from, to);
}

std::string NotMpegWords(FrameMode mode)
{
    return mode == FrameMode::Pattern ? std::string(NotMpegText) : std::string("not MPEG audio");
}

std::string NotMpegWords(const FrameFacts& facts)
{
    const StreamFacts& exact = facts.exact;
    // Only an exact analysis that found scattered frames has numbers to tell; otherwise the plain
    // words of the mode do.
    if (facts.mode == FrameMode::Pattern || !exact.scattered)
        return NotMpegWords(facts.mode);
    // The share is taken of the stream's span between the tags, not of the whole file: 12345
    // steady bytes of 100000 give 123 tenths, printed as 12.3%.
    const std::int64_t bytes = exact.layout.audioEnd - exact.layout.audioStart;
    // In tenths of a percent, rounded down, so that a share below a tenth shows as 0.0.
    const std::int64_t permille = bytes > 0 ? exact.steadyBytes * 1000 / bytes : 0;
    char share[32];
    std::snprintf(share, sizeof share, "%lld.%lld%%", static_cast<long long>(permille / 10),
                  static_cast<long long>(permille % 10));
    return "not MPEG audio: " + std::to_string(exact.frameCount) + (exact.frameCount == 1 ? " frame" : " frames") +
           " found, in runs that cover " + share + " of its bytes after the tags";
}

Done Analyse(FrameMode mode, const OpenFileRef& source, FrameFacts& facts)
{
    // Starting from empty facts keeps anything of an earlier source from showing through when this
    // analysis stops early.
    facts = FrameFacts{};
    facts.mode = mode;
    if (mode == FrameMode::Pattern)
        return AnalysePattern(source, facts, true);

    Done work = AnalyseStream(source.fd, facts.exact);
    // Set before the failure check and for files that are not MPEG too, because the size is wanted
    // whatever the analysis finds.
    facts.header.fileSize = facts.exact.layout.fileSize;
    if (!work)
        return work.Failed(FailureKind::Cancelled) ? work : Named(work.Error(), source, FileRole::Source);
    facts.isMpeg = facts.exact.IsMpeg();
    if (facts.isMpeg) {
        HeaderInfo codes = CodesOf(facts.exact.first);
        // The whole header is about to be replaced by the codes of the first frame, so the file
        // size has to be carried over first. SaveCopy compares its copied bytes with it.
        codes.fileSize = facts.header.fileSize;
        facts.header = codes;
        facts.frameCount = facts.exact.frameCount;
        facts.firstFrameOffset = facts.exact.firstFrameOffset;
    }
    return {};
}

Done ProbeTarget(FrameMode mode, const OpenFileRef& target, FrameFacts& facts)
{
    if (mode == FrameMode::Exact)
        return Analyse(mode, target, facts);
    facts = FrameFacts{};
    facts.mode = mode;
    // An append by this rule joins bytes, so the target's frames are not counted and the cost of
    // reading the whole file is spared.
    return AnalysePattern(target, facts, false);
}

namespace {

// An extraction's end as both rules tell it: the failures of the source and of the
// output named, and a range that the source no longer holds whole (it reached no
// further than a frame before LAST) a failure of its own.
Result<Extracted> ExtractionEnd(Result<Extracted> result, const OpenFileRef& source, std::int64_t last,
                                const OpenFileRef& output)
{
    // A success that fell short of `last` is turned into a failure and sent through this function
    // once more, which adds the name and `wanted`. The second pass holds an error, so it cannot
    // come here again.
    if (result && !result->ReachedLast(last)) {
        Failure early = Fail(FailureKind::EndedEarly, 0, {}, FileRole::Source);
        early.reached = result->reached;
        return ExtractionEnd(early, source, last, output);
    }
    if (result || result.Failed(FailureKind::Cancelled))
        return result;
    Failure& failure = result.Error();
    // The role set by the writer tells the two sides apart; every failure not marked as the
    // output's is put down to the source.
    if (failure.role == FileRole::Output)
        return Named(failure, output, FileRole::Output);
    if (failure.Is(FailureKind::EndedEarly))
        failure.wanted = last;
    return Named(failure, source, FileRole::Source);
}

// The exact engine's end of an extraction whose last frame is `last`.
Result<Extracted> ExactExtractResult(Done work, std::int64_t last)
{
    if (!work)
        return work.Error();
    // The exact engine reports a source that ends early as a failure, so its success means that
    // `last` was reached.
    return Extracted{last, {}};
}

} // namespace

Result<Extracted> Extract(const FrameFacts& facts, const OpenFileRef& source, std::int64_t first, std::int64_t last,
                          const OpenFileRef& output, const std::vector<FrameEdit*>& edits)
{
    // The scanner takes 32-bit frame numbers, hence the clamping, while ExtractionEnd gets `last`
    // as it was asked for. The edits are not passed on, since this rule copies bytes.
    if (facts.mode == FrameMode::Pattern)
        return ExtractionEnd(ExtractFrames(source.fd, output.fd, FrameNumber(first), FrameNumber(last)), source, last,
                             output);
    return ExtractionEnd(ExactExtractResult(ExtractExact(source.fd, facts.exact, first, last, output.fd, edits), last),
                         source, last, output);
}

Result<Extracted> ExtractSamples(const FrameFacts& facts, const OpenFileRef& source, std::int64_t from, std::int64_t to,
                                 const OpenFileRef& output, const std::vector<FrameEdit*>& edits)
{
    const std::int64_t last = LastFrameOfSamples(facts, from, to);
    if (facts.mode == FrameMode::Pattern)
        return Fail(FailureKind::ReadFailed, EINVAL, source.name, FileRole::Source);
    // The descriptor as first argument selects the overload of ExactCuts.h, so this is no call to
    // itself.
    return ExtractionEnd(
        ExactExtractResult(korvane::ExtractSamples(source.fd, facts.exact, from, to, output.fd, edits), last), source,
        last, output);
}

std::int64_t LastFrameOfSamples(const FrameFacts& facts, std::int64_t from, std::int64_t to)
{
    return FramesHoldingSamples(facts.exact, from, to).second;
}

Result<AppendCheck> CheckAnalysedAppend(const FrameFacts& target, const OpenFileRef& targetFile,
                                        const FrameFacts& addition, const std::string& additionName)
{
    AppendCheck check;
    // The answer carries the addition's facts along, because Append later takes them from the
    // check and does not analyse the file again.
    check.addition = addition;
    if (target.mode == FrameMode::Pattern)
        return check;
    // Tested before the addition, which CheckAppend relies on when it leaves the addition unread
    // for such a target.
    if (target.exact.layout.riff) {
        Failure refused = Fail(FailureKind::Refused, 0, targetFile.name, FileRole::Target);
        refused.words = "cannot append to the data chunk of a RIFF/WAVE file";
        return refused;
    }
    if (!addition.isMpeg) {
        Failure refused = Fail(FailureKind::Refused, 0, additionName, FileRole::Addition);
        refused.words = NotMpegWords(addition);
        return refused;
    }
    // A difference is only recorded; the check still succeeds and the caller decides.
    check.mismatch = StreamMismatch(addition.exact, additionName, target.exact, targetFile.name);
    return check;
}

Result<AppendCheck> CheckAppend(const FrameFacts& target, const OpenFileRef& targetFile, const OpenFileRef& addition)
{
    // Stays empty for a pattern or RIFF/WAVE target. CheckAnalysedAppend returns in both cases
    // before it looks at `isMpeg`, so the empty facts are not mistaken for a file without a
    // stream.
    FrameFacts facts;
    // The pattern rule reads nothing of the addition, and a RIFF/WAVE target is
    // refused before the addition is read.
    if (target.mode == FrameMode::Exact && !target.exact.layout.riff) {
        Done read = Analyse(FrameMode::Exact, addition, facts);
        if (!read) {
            // Analyse calls whatever file it reads the Source, so the role is corrected here; a
            // cancelled analysis has none to correct.
            if (!read.Failed(FailureKind::Cancelled))
                read.Error().role = FileRole::Addition;
            return read.Error();
        }
    }
    return CheckAnalysedAppend(target, targetFile, facts, addition.name);
}

Done Append(const FrameFacts& target, const OpenFileRef& targetFile, const AppendCheck& check,
            const OpenFileRef& addition, int output)
{
    if (target.mode == FrameMode::Pattern) {
        auto sizeOf = [](int fd) {
            // The size serves only as the progress total, so a failed fstat counts as 0 and does
            // not stop the append.
            struct stat status {};
            return ::fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
        };
        WorkScope copying("Copying", sizeOf(targetFile.fd) + sizeOf(addition.fd));
        std::int64_t done = 0;
        Done result = CopyWhole(targetFile, FileRole::Target, output, copying, done);
        if (result)
            result = CopyWhole(addition, FileRole::Addition, output, copying, done);
        return result;
    }
    Done work = AppendExact(targetFile.fd, target.exact, addition.fd, check.addition.exact, output);
    // AppendExact sees descriptors without names and marks the failing input by role, from which
    // the name is filled in. Other failures, such as a write's, pass through as they are.
    if (!work && work.Error().role == FileRole::Target)
        return Named(work.Error(), targetFile, FileRole::Target);
    if (!work && work.Error().role == FileRole::Addition)
        return Named(work.Error(), addition, FileRole::Addition);
    return work;
}

Result<std::optional<std::string>> CheckJoin(std::span<const FrameFacts* const> facts,
                                             std::span<const OpenFileRef> sources)
{
    std::optional<std::string> mismatch;
    // Each source is checked against the one just before it. With fewer than two sources there is
    // no pair, and the answer is no mismatch.
    for (std::size_t i = 1; i < facts.size(); ++i) {
        // The first source is the target of the append of the second.
        Result<AppendCheck> check =
            CheckAnalysedAppend(i == 1 ? *facts[0] : *facts[i - 1], sources[i - 1], *facts[i], sources[i].name);
        if (!check) {
            if (!check.Error().Is(FailureKind::Refused) || check.Error().role != FileRole::Target || i == 1)
                return check.Error();
            // A source in a RIFF/WAVE file adds its frames to the join as any other.
            check = AppendCheck{
                *facts[i], StreamMismatch(facts[i]->exact, sources[i].name, facts[i - 1]->exact, sources[i - 1].name)};
        }
        // The first mismatch is kept, but the loop goes on because a later pair may still be
        // refused.
        if (check->mismatch && !mismatch)
            mismatch = check->mismatch;
    }
    return mismatch;
}

Done Join(std::span<const FrameFacts* const> facts, std::span<const OpenFileRef> sources, int output)
{
    std::vector<PlanSource> inputs;
    // The two spans run in parallel, so `sources[i]` must be the file that `facts[i]` was made
    // from. The plan points into the facts, which must outlive the write.
    for (std::size_t i = 0; i < facts.size(); ++i)
        inputs.push_back({sources[i].fd, &facts[i]->exact, sources[i].name, FileRole::Source});
    Result<PlanWritten> written = WritePlan(JoinPlan(std::move(inputs)), output);
    if (!written)
        return written.Error();
    return {};
}

} // namespace korvane
