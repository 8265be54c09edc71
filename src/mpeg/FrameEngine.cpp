/*
 * Sends each request either to the pattern functions or to the exact engine, and turns what both
 * return into the same facts and result types. Facts are cleared and stamped with their mode
 * before they are filled, and Extract picks its branch by that stored mode, so it has to be given
 * facts analysed from the same source.
 */
#include "mpeg/FrameEngine.h"

#include "mpeg/HeaderProbe.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace korvane {

AnalyseResult Analyse(FrameMode mode, const OpenFileRef& source, FrameFacts& facts)
{
    facts = FrameFacts{};
    facts.mode = mode;
    AnalyseResult result;
    if (mode == FrameMode::Pattern) {
        facts.isMpeg = ProbeHeader(source.name, facts.header);
        // A source without a header ends as Finished with error 0; only isMpeg tells it from a
        // counted one.
        if (!facts.isMpeg)
            return result;
        std::int32_t count = 0, first = 0, last = 0;
        CountResult counted = CountFrames(source.name, count, facts.header.fileSize, first, last);
        facts.frameCount = count;
        result.source = counted.source;
        result.error = counted.error;
        return result;
    }

    WorkResult work = AnalyseStream(source.fd, facts.exact);
    // Stored before the outcome is examined, so cancelled or failed work also hands back the size
    // recorded so far.
    facts.header.fileSize = facts.exact.layout.fileSize;
    if (work.end == WorkEnd::Cancelled) {
        result.cancelled = true;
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
        // The whole header is replaced next, so the size has to be carried over into the new codes
        // first.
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
    facts.isMpeg = ProbeHeader(target.name, facts.header);
    return {};
}

ExtractResult Extract(const FrameFacts& facts, const OpenFileRef& source, std::int64_t first, std::int64_t last,
                      const OpenFileRef& output)
{
    // The pattern rule counts in 32 bits: a last frame of 3000000000 is passed as 2147483647
    // instead of wrapping to a negative number.
    if (facts.mode == FrameMode::Pattern)
        return ExtractFrames(source.name, output.name, static_cast<std::int32_t>(std::min<std::int64_t>(first, INT_MAX)),
                             static_cast<std::int32_t>(std::min<std::int64_t>(last, INT_MAX)));
    ExtractResult result;
    WorkResult work = ExtractExact(source.fd, facts.exact, first, last, output.fd);
    if (work.end == WorkEnd::ReadError) {
        result.source = SourceEnd::ReadError;
        result.sourceError = work.error;
    } else if (work.end == WorkEnd::WriteError) {
        result.output = OutputEnd::WriteFailed;
        result.outputError = work.error;
    } else if (work.end == WorkEnd::Cancelled) {
        // ExtractResult is given no cancelled flag here, so a cancel travels as a read error with
        // ECANCELED, which callers must tell from a real one.
        result.source = SourceEnd::ReadError;
        result.sourceError = ECANCELED;
    }
    return result;
}

} // namespace korvane
