// korvane-cli extract SOURCE OUTPUT FIRST LAST [--force]: frames FIRST..LAST of
// SOURCE into OUTPUT, exactly as the selection dialog extracts them.
//
// The source is opened once and probed, counted and copied through that one
// descriptor. The output is written as a new file beside OUTPUT that has no name
// until it is whole, and is then given OUTPUT's name (or, with --force, put in the
// place of the existing OUTPUT in one step): a failure or an interruption leaves no
// output and no fragment, and an OUTPUT that existed keeps its old bytes.

#include "cli/Commands.h"

#include "mpeg/FrameScanner.h"
#include "mpeg/HeaderProbe.h"
#include "support/TextRoutines.h"
#include "transfer/engine/RegularFile.h"
#include "transfer/engine/SaveFile.h"

namespace korvane::cli {

namespace {

// Tells why the output was not written.
void ReportOutcome(const SaveOutcome& outcome, const std::string& source, const std::string& output,
                   std::int32_t last)
{
    switch (outcome.end) {
    case SaveEnd::Done:
        break;
    case SaveEnd::CannotOpen:
        ReportSystemError("open", source, outcome.error);
        break;
    case SaveEnd::SameFile:
        ReportAbout(output, SameFileText);
        break;
    case SaveEnd::Exists:
        Report(output + " exists; give --force to replace it");
        break;
    case SaveEnd::NotRegular:
        ReportNotRegular(output);
        break;
    case SaveEnd::HardLinked:
        ReportAbout(output, HardLinkedText);
        break;
    case SaveEnd::Changed:
        ReportAbout(output, ChangedMeanwhileText);
        break;
    case SaveEnd::CreateFailed:
        ReportSystemError("create", output, outcome.error);
        break;
    case SaveEnd::ReadFailed:
        ReportSystemError("read", source, outcome.error);
        break;
    case SaveEnd::WriteFailed:
        ReportSystemError("write", output, outcome.error);
        break;
    case SaveEnd::Cancelled:
        Report("cancelled; nothing was written");
        break;
    case SaveEnd::EndedEarly:
        // A source shortened since it was counted holds fewer frames than were
        // asked for: the frames that are there are not the range.
        Report(source + " ended at frame " + NumberToText(outcome.reached) + ", before frame " + NumberToText(last) +
               "; nothing was written");
        break;
    }
}

} // namespace

int RunExtract(const Invocation& invocation)
{
    if (invocation.ExactFrames())
        return RunExactExtract(invocation);
    if (invocation.Has("--from") || invocation.Has("--to")) {
        Report("the window's frame rule takes frame numbers: extract SOURCE OUTPUT FIRST LAST");
        return ExitUsage;
    }
    const std::string& source = invocation.operands[0];
    const std::string& output = invocation.operands[1];

    std::optional<std::int32_t> first = ParseFrameNumber(invocation.operands[2]);
    std::optional<std::int32_t> last = ParseFrameNumber(invocation.operands[3]);
    if (!first || !last) {
        Report(std::string(WrongFramesText) + " FIRST and LAST must be whole numbers");
        return ExitRefused;
    }

    OpenedFile in = OpenRegular(source, OpenAccess::ReadOnly);
    if (in.notRegular) {
        ReportNotRegular(source);
        return ExitRefused;
    }
    if (!in.Ok()) {
        ReportSystemError("open", source, in.error);
        return ExitRefused;
    }
    HeaderInfo header;
    ProbeResult probe = ProbeHeader(in.file.Get(), header);
    if (probe.ReadFailed()) {
        ReportSystemError("read", source, probe.error);
        return ExitRefused;
    }
    if (!probe.found) {
        ReportAbout(source, NotMpegText);
        return ExitRefused;
    }
    std::int32_t frameCount = 0, firstFrame = 0, lastFrame = 0;
    CountResult counted = CountFrames(in.file.Get(), frameCount, header.fileSize, firstFrame, lastFrame);
    if (counted.source != SourceEnd::Finished) {
        ReportSystemError(counted.source == SourceEnd::NotOpened ? "open" : "read", source, counted.error);
        return ExitRefused;
    }
    if (!(1 <= *first && *first <= *last && *last <= frameCount)) {
        Report(std::string(WrongFramesText) + " " + source + " has " + NumberToText(frameCount) +
               " frames; FIRST and LAST must satisfy 1 <= FIRST <= LAST <= " + NumberToText(frameCount));
        return ExitRefused;
    }

    SaveOutcome outcome = ExtractToFile(in.file.Get(), IdentityOf(in.file.Get()), output,
                                        invocation.Has("--force") ? Placing::Replace : Placing::NewName, *first, *last);
    if (!outcome.Ok()) {
        ReportOutcome(outcome, source, output, *last);
        return ExitRefused;
    }
    for (const AttributeLoss& loss : outcome.attributesLost)
        Warn(output, "could not keep its " + DescribeLosses({loss}));
    return ExitSuccess;
}

} // namespace korvane::cli
