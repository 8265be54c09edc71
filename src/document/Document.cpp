#include "document/Document.h"

#include "mpeg/FrameScanner.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace korvane {

namespace {

// Analyses the named file by the rule. Both rules read the file through the
// descriptor opened here. A file that cannot be opened has the size -1, as the
// probe gives it.
FrameFacts AnalyseNamed(FrameMode mode, const std::string& name, AnalyseResult& result,
                        AnalyseResult (*analyse)(FrameMode, const OpenFileRef&, FrameFacts&) = Analyse)
{
    FrameFacts facts;
    // Not blocking, so that a named pipe chosen by mistake cannot hang the window:
    // its read fails at once and the file counts as not recognised.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    result = analyse(mode, {fd, name}, facts);
    if (fd >= 0)
        ::close(fd);
    else if (!facts.isMpeg)
        facts.header.fileSize = -1;
    return facts;
}

// The first audio frame's header when the rule decoded one in full.
std::optional<FrameHeader> ShownFrameOf(const FrameFacts& facts)
{
    if (facts.exact.found)
        return facts.exact.first;
    return std::nullopt;
}

} // namespace

FrameMode FrameModeOfSetting(const std::string& value)
{
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "exact" ? FrameMode::Exact : FrameMode::Pattern;
}

void Document::UseProgramFolder(const std::string& folder)
{
    SelectionWorkFile = folder + "/" + SelectionWorkName;
    AppendWorkFile = folder + "/" + AppendWorkName;
}

OpenOutcome Document::OpenSource(const std::string& name)
{
    AnalyseResult analysed;
    FrameFacts facts = AnalyseNamed(frameMode, name, analysed);
    if (analysed.cancelled || analysed.source == SourceEnd::Cancelled)
        return OpenOutcome::Cancelled;
    Selection = FrameRange{};
    // The size is stored before the file is recognised, as the probe stores it; the
    // codes, the count and the frame range keep their values when it is not.
    header.fileSize = facts.header.fileSize;
    if (!facts.isMpeg) {
        sourceName.clear();
        return OpenOutcome::NotMpeg;
    }
    sourceName = name;
    header = facts.header;
    shownFrame = ShownFrameOf(facts);
    FrameCount = static_cast<std::int32_t>(std::min<std::int64_t>(facts.frameCount, INT32_MAX));
    firstFrame = 1;
    lastFrame = FrameCount;
    sourceFacts = std::move(facts);
    return OpenOutcome::Opened;
}

void Document::CountFrames()
{
    korvane::CountFrames(sourceName, FrameCount, header.fileSize, firstFrame, lastFrame);
}

OpenOutcome Document::ProbeTarget()
{
    AnalyseResult analysed;
    FrameFacts facts = AnalyseNamed(frameMode, targetName, analysed, korvane::ProbeTarget);
    if (analysed.cancelled || analysed.source == SourceEnd::Cancelled)
        return OpenOutcome::Cancelled;
    targetFacts = std::move(facts);
    header.fileSize = targetFacts.header.fileSize;
    if (targetFacts.isMpeg) {
        header = targetFacts.header;
        shownFrame = ShownFrameOf(targetFacts);
        return OpenOutcome::Opened;
    }
    targetName.clear();
    return OpenOutcome::NotMpeg;
}

ExtractResult Document::ExtractFrames(std::int32_t first, std::int32_t last, const std::string& outputName) const
{
    const int source = ::open(sourceName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int output = ::open(outputName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ExtractResult result = Extract(sourceFacts, {source, sourceName}, first, last, {output, outputName});
    if (output >= 0 && ::close(output) != 0 && result.Ok())
        result.output = OutputEnd::WriteFailed;
    if (source >= 0)
        ::close(source);
    return result;
}

std::optional<std::pair<int, int>> Document::FrameClock() const
{
    if (!sourceFacts.exact.found || sourceFacts.exact.first.sampleRate <= 0)
        return std::nullopt;
    return std::pair{sourceFacts.exact.first.samplesPerFrame, sourceFacts.exact.first.sampleRate};
}

} // namespace korvane
