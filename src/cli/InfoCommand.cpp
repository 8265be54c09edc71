// korvane-cli info FILE [--json]: what the window's panel shows for a file.

#include "cli/Commands.h"

#include "mpeg/FrameScanner.h"
#include "mpeg/HeaderProbe.h"
#include "mpeg/HeaderTexts.h"
#include "support/TextRoutines.h"
#include "transfer/engine/RegularFile.h"

#include <cstdio>
#include <string>

namespace korvane::cli {

namespace {

struct FileFacts {
    HeaderInfo header;
    std::int32_t frameCount = 0;
    bool countCapped = false;
};

void PrintPanel(const std::string& name, const FileFacts& facts)
{
    const HeaderInfo& h = facts.header;
    std::string text;
    text += "Source: " + PrintableName(name) + "\n";
    text += "Bytes: " + NumberToText(h.fileSize) + "\n";
    text += "Frames: " + NumberToText(facts.frameCount);
    if (facts.countCapped)
        text += " (the count stops there; the file holds more frames)";
    text += "\n";
    text += "Audio type: " + LayerText(h.layerCode) + ", " + ModeText(h.modeCode) + "\n";
    text += "Rates: " + SamplingText(h.samplingIndex) + ", " + BitrateText(h.layerCode, h.bitrateIndex) + "\n";
    text += "Protection: " + ProtectionText(h.protectionBit) + ", " + PrivateText(h.privateBit) + "\n";
    text += "Copyright: " + CopyrightText(h.copyrightBit) + ", " + OriginalText(h.originalBit) + "\n";
    std::fputs(text.c_str(), stdout);
}

void PrintJson(const std::string& name, const FileFacts& facts)
{
    const HeaderInfo& h = facts.header;
    auto field = [](const char* key, std::int64_t value) {
        return std::string(", \"") + key + "\": " + NumberToText(value);
    };
    std::string json = "{\"source\": " + JsonString(name);
    json += field("fileSize", h.fileSize);
    json += field("frameCount", facts.frameCount);
    if (facts.countCapped)
        json += ", \"frameCountCapped\": true";
    json += field("layerCode", h.layerCode);
    json += field("protectionBit", h.protectionBit);
    json += field("bitrateIndex", h.bitrateIndex);
    json += field("samplingIndex", h.samplingIndex);
    json += field("privateBit", h.privateBit);
    json += field("modeCode", h.modeCode);
    json += field("copyrightBit", h.copyrightBit);
    json += field("originalBit", h.originalBit);
    json += "}\n";
    std::fputs(json.c_str(), stdout);
}

} // namespace

int RunInfo(const Invocation& invocation)
{
    if (invocation.ExactFrames())
        return RunExactInfo(invocation);
    const std::string& name = invocation.operands[0];

    // One open for the probe and the count, so that what was probed is what was
    // counted; nothing but a regular file is opened, so no pipe or device can make
    // the command wait.
    OpenedFile file = OpenRegular(name, OpenAccess::ReadOnly);
    if (file.notRegular) {
        ReportNotRegular(name);
        return ExitRefused;
    }
    if (!file.Ok()) {
        ReportSystemError("open", name, file.error);
        return ExitRefused;
    }

    FileFacts facts;
    ProbeResult probe = ProbeHeader(file.file.Get(), facts.header);
    if (probe.ReadFailed()) {
        ReportSystemError("read", name, probe.error);
        return ExitRefused;
    }
    if (!probe.found) {
        ReportAbout(name, NotMpegText);
        return ExitRefused;
    }

    std::int32_t firstFrame = 0, lastFrame = 0;
    CountResult counted =
        CountFrames(file.file.Get(), facts.frameCount, facts.header.fileSize, firstFrame, lastFrame);
    if (counted.source != SourceEnd::Finished) {
        ReportSystemError(counted.source == SourceEnd::NotOpened ? "open" : "read", name, counted.error);
        return ExitRefused;
    }
    facts.countCapped = counted.capped;

    if (invocation.Has("--json"))
        PrintJson(name, facts);
    else
        PrintPanel(name, facts);
    return ExitSuccess;
}

} // namespace korvane::cli
