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
#include "transfer/engine/FileIdentity.h"
#include "transfer/engine/NewFile.h"
#include "transfer/engine/RegularFile.h"

namespace korvane::cli {

namespace {

// Tells why the output could not be made or put in place.
void ReportOutput(NewFileEnd end, int error, const std::string& output)
{
    switch (end) {
    case NewFileEnd::Done:
        break;
    case NewFileEnd::Exists:
        Report(output + " exists; give --force to replace it");
        break;
    case NewFileEnd::NotRegular:
        ReportNotRegular(output);
        break;
    case NewFileEnd::HardLinked:
        ReportAbout(output, HardLinkedText);
        break;
    case NewFileEnd::Changed:
        ReportAbout(output, ChangedMeanwhileText);
        break;
    case NewFileEnd::SystemError:
        ReportSystemError("create", output, error);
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

    std::optional<FileIdentity> sourceIdentity = IdentityOf(in.file.Get());
    std::optional<FileIdentity> outputIdentity = IdentityOf(output);
    if (sourceIdentity && outputIdentity && *sourceIdentity == *outputIdentity) {
        ReportAbout(output, SameFileText);
        return ExitRefused;
    }
    NewFile out = NewFile::Beside(output, invocation.Has("--force") ? Placing::Replace : Placing::NewName);
    if (!out.Ok()) {
        ReportOutput(out.End(), out.Error(), output);
        return ExitRefused;
    }
    // The name may have come to lead to the source since it was looked at above.
    if (const struct stat* replaced = out.Replaced();
        replaced && sourceIdentity &&
        FileIdentity{static_cast<std::uint64_t>(replaced->st_dev), static_cast<std::uint64_t>(replaced->st_ino)} ==
            *sourceIdentity) {
        ReportAbout(output, SameFileText);
        return ExitRefused;
    }

    ExtractResult result = ExtractFrames(in.file.Get(), out.Fd(), *first, *last);
    if (result.source == SourceEnd::ReadError) {
        ReportSystemError("read", source, result.sourceError);
        return ExitRefused;
    }
    if (result.output != OutputEnd::Written) {
        ReportSystemError("write", output, result.outputError);
        return ExitRefused;
    }
    // A source shortened since it was counted holds fewer frames than were asked
    // for: the frames that are there are not the range.
    if (!result.ReachedLast(*last)) {
        Report(source + " ended at frame " + NumberToText(result.reached) + ", before frame " +
               NumberToText(*last) + "; nothing was written");
        return ExitRefused;
    }
    if (NewFileEnd end = out.PutInPlace(); end != NewFileEnd::Done) {
        ReportOutput(end, out.Error(), output);
        return ExitRefused;
    }
    for (const AttributeLoss& loss : out.Losses())
        Warn(output, "could not keep its " + DescribeLosses({loss}));
    return ExitSuccess;
}

} // namespace korvane::cli
