#include "document/Document.h"

#include "mpeg/FrameScanner.h"
#include "mpeg/HeaderProbe.h"

namespace korvane {

void Document::UseProgramFolder(const std::string& folder)
{
    SelectionWorkFile = folder + "/" + SelectionWorkName;
    AppendWorkFile = folder + "/" + AppendWorkName;
}

bool Document::OpenSource()
{
    Selection = FrameRange{};
    if (!ProbeHeader(sourceName, header)) {
        sourceName.clear();
        return false;
    }
    CountFrames();
    return true;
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
