#include "document/Document.h"

#include "mpeg/FrameScanner.h"
#include "mpeg/HeaderProbe.h"

namespace korvane {

void Document::UseProgramFolder(const std::string& folder)
{
    SelectionWorkFile = folder + "/" + SelectionWorkName;
    AppendWorkFile = folder + "/" + AppendWorkName;
}

OpenOutcome Document::OpenSource(const std::string& name)
{
    // The probe writes the file's size, and its fields only when it finds a header.
    HeaderInfo probed = header;
    if (!ProbeHeader(name, probed)) {
        Selection = FrameRange{};
        header = probed;
        sourceName.clear();
        return OpenOutcome::NotMpeg;
    }
    std::int32_t count = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    if (korvane::CountFrames(name, count, probed.fileSize, first, last).source == SourceEnd::Cancelled)
        return OpenOutcome::Cancelled;
    Selection = FrameRange{};
    sourceName = name;
    header = probed;
    FrameCount = count;
    firstFrame = first;
    lastFrame = last;
    return OpenOutcome::Opened;
}

void Document::CountFrames()
{
    korvane::CountFrames(sourceName, FrameCount, header.fileSize, firstFrame, lastFrame);
}

bool Document::ProbeTarget()
{
    if (ProbeHeader(targetName, header))
        return true;
    targetName.clear();
    return false;
}

} // namespace korvane
