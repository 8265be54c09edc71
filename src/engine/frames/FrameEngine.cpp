// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/FrameEngine.h"

#include "engine/files/CopyBlocks.h"
#include "engine/pattern/HeaderProbe.h"
#include "engine/support/MessageTexts.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane {

namespace {

std::int32_t FrameNumber(std::int64_t frame)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, INT_MIN, INT_MAX));
}

// Probes the source and, when `countFrames`, counts its frames.
AnalyseResult AnalysePattern(const OpenFileRef& source, FrameFacts& facts, bool countFrames)
{
    AnalyseResult result;
    ProbeResult probe = ProbeHeader(source.fd, facts.header);
    if (probe.ReadFailed()) {
        result.source = SourceEnd::ReadError;
        result.error = probe.error;
        return result;
    }
    facts.isMpeg = probe.found;
    if (!facts.isMpeg || !countFrames)
        return result;
    std::int32_t count = 0, first = 0, last = 0;
    CountResult counted = CountFrames(source.fd, count, facts.header.fileSize, first, last);
    facts.frameCount = count;
    facts.countCapped = counted.capped;
    result.source = counted.source;
    result.error = counted.error;
    result.cancelled = counted.source == SourceEnd::Cancelled;
    return result;
}

// The pattern rule's append: every byte of the file from its first, onto the output,
// through the block copy.
AppendResult CopyWhole(const OpenFileRef& file, AppendSide side, int output, WorkScope& scope, std::int64_t& done)
{
    AppendResult result;
    if (::lseek(file.fd, 0, SEEK_SET) != 0) {
        result.end = WorkEnd::ReadError;
        result.error = errno;
        result.unread = side;
        return result;
    }
    std::int64_t written = 0;
    const Done copy = CopyBlocks(file.fd, output, written, &scope, done);
    done += written;
    if (copy.Failed(FailureKind::Cancelled)) {
        result.end = WorkEnd::Cancelled;
    } else if (copy.Failed(FailureKind::ReadFailed)) {
        result.end = WorkEnd::ReadError;
        result.error = copy.Error().error;
        result.unread = side;
    } else if (!copy) {
        result.end = WorkEnd::WriteError;
        result.error = copy.Error().error;
    }
    return result;
}

} // namespace

std::string NotMpegWords(FrameMode mode)
{
    return mode == FrameMode::Pattern ? std::string(NotMpegText) : std::string("not MPEG audio");
}

std::string NotMpegWords(const FrameFacts& facts)
{
    const StreamFacts& exact = facts.exact;
    if (facts.mode == FrameMode::Pattern || !exact.scattered)
        return NotMpegWords(facts.mode);
    const std::int64_t bytes = exact.layout.audioEnd - exact.layout.audioStart;
    // In tenths of a percent, rounded down, so that a share below a tenth shows as 0.0.
    const std::int64_t permille = bytes > 0 ? exact.steadyBytes * 1000 / bytes : 0;
    char share[32];
    std::snprintf(share, sizeof share, "%lld.%lld%%", static_cast<long long>(permille / 10),
                  static_cast<long long>(permille % 10));
    return "not MPEG audio: " + std::to_string(exact.frameCount) + (exact.frameCount == 1 ? " frame" : " frames") +
           " found, in runs that cover " + share + " of its bytes after the tags";
}

AnalyseResult Analyse(FrameMode mode, const OpenFileRef& source, FrameFacts& facts)
{
    facts = FrameFacts{};
    facts.mode = mode;
    if (mode == FrameMode::Pattern)
        return AnalysePattern(source, facts, true);

    AnalyseResult result;
    WorkResult work = AnalyseStream(source.fd, facts.exact);
    facts.header.fileSize = facts.exact.layout.fileSize;
    if (work.end == WorkEnd::Cancelled) {
        result.cancelled = true;
        result.source = SourceEnd::Cancelled;
        return result;
    }
    if (!work.Ok()) {
        result.source = SourceEnd::ReadError;
        result.error = work.error;
        return result;
    }
    facts.isMpeg = facts.exact.IsMpeg();
    if (facts.isMpeg) {
        HeaderInfo codes = CodesOf(facts.exact.first);
        codes.fileSize = facts.header.fileSize;
        facts.header = codes;
        facts.frameCount = facts.exact.frameCount;
        facts.firstFrameOffset = facts.exact.firstFrameOffset;
    }
    return result;
}

AnalyseResult ProbeTarget(FrameMode mode, const OpenFileRef& target, FrameFacts& facts)
{
    if (mode == FrameMode::Exact)
        return Analyse(mode, target, facts);
    facts = FrameFacts{};
    facts.mode = mode;
    return AnalysePattern(target, facts, false);
}

namespace {

// The exact engine's end of an extraction whose last frame is `last`, as the pattern
// rule tells it.
ExtractResult ExactExtractResult(const WorkResult& work, std::int64_t last)
{
    ExtractResult result;
    if (work.endedEarly) {
        // As the pattern rule tells it: the reading ended, before frame LAST.
        result.reached = work.reached;
    } else if (work.end == WorkEnd::ReadError) {
        result.source = SourceEnd::ReadError;
        result.sourceError = work.error;
    } else if (work.end == WorkEnd::WriteError) {
        result.output = OutputEnd::WriteFailed;
        result.outputError = work.error;
    } else if (work.end == WorkEnd::Cancelled) {
        result.source = SourceEnd::Cancelled;
    } else {
        result.reached = last;
    }
    return result;
}

} // namespace

ExtractResult Extract(const FrameFacts& facts, const OpenFileRef& source, std::int64_t first, std::int64_t last,
                      const OpenFileRef& output)
{
    if (facts.mode == FrameMode::Pattern)
        return ExtractFrames(source.fd, output.fd, FrameNumber(first), FrameNumber(last));
    return ExactExtractResult(ExtractExact(source.fd, facts.exact, first, last, output.fd), last);
}

ExtractResult ExtractSamples(const FrameFacts& facts, const OpenFileRef& source, std::int64_t from, std::int64_t to,
                             const OpenFileRef& output)
{
    const std::int64_t last = LastFrameOfSamples(facts, from, to);
    if (facts.mode == FrameMode::Pattern) {
        ExtractResult result;
        result.source = SourceEnd::ReadError;
        result.sourceError = EINVAL;
        return result;
    }
    return ExactExtractResult(korvane::ExtractSamples(source.fd, facts.exact, from, to, output.fd), last);
}

std::int64_t LastFrameOfSamples(const FrameFacts& facts, std::int64_t from, std::int64_t to)
{
    return FramesHoldingSamples(facts.exact, from, to).second;
}

AppendCheck CheckAppend(const FrameFacts& target, const OpenFileRef& targetFile, const OpenFileRef& addition)
{
    AppendCheck check;
    if (target.mode == FrameMode::Pattern)
        return check;
    if (target.exact.layout.riff) {
        check.refused = AppendSide::Target;
        check.refusal = "cannot append to the data chunk of a RIFF/WAVE file";
        return check;
    }
    check.read = Analyse(FrameMode::Exact, addition, check.addition);
    if (check.read.source != SourceEnd::Finished)
        return check;
    if (!check.addition.isMpeg) {
        check.refused = AppendSide::Addition;
        check.refusal = NotMpegWords(check.addition);
        return check;
    }
    check.mismatch = StreamMismatch(check.addition.exact, addition.name, target.exact, targetFile.name);
    return check;
}

AppendResult Append(const FrameFacts& target, const OpenFileRef& targetFile, const AppendCheck& check,
                    const OpenFileRef& addition, int output)
{
    if (target.mode == FrameMode::Pattern) {
        auto sizeOf = [](int fd) {
            struct stat status {};
            return ::fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
        };
        WorkScope copying("Copying", sizeOf(targetFile.fd) + sizeOf(addition.fd));
        std::int64_t done = 0;
        AppendResult result = CopyWhole(targetFile, AppendSide::Target, output, copying, done);
        if (result.Ok())
            result = CopyWhole(addition, AppendSide::Addition, output, copying, done);
        return result;
    }
    WorkResult work = AppendExact(targetFile.fd, target.exact, addition.fd, check.addition.exact, output);
    AppendResult result{work.end, work.error, work.unread};
    result.endedEarly = work.endedEarly;
    result.reached = work.reached;
    return result;
}

} // namespace korvane
