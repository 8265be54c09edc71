// korvane-cli append ADDITION TARGET: ADDITION's bytes added to the end of TARGET,
// an MPEG-1 audio file, as the window's Append to adds them. The new content is built
// beside TARGET and takes its place only when it is whole, under a lock that other
// appenders wait for, so a failure leaves TARGET as it was and appends run at the
// same time keep every addition.

#include "cli/Commands.h"

#include "transfer/engine/AppendFile.h"

namespace korvane::cli {

int RunAppend(const Invocation& invocation)
{
    if (invocation.ExactFrames())
        return RunExactAppend(invocation);
    const std::string& addition = invocation.operands[0];
    const std::string& target = invocation.operands[1];

    AppendOutcome outcome = AppendFile(addition, target);
    const std::string& name = outcome.failedName;
    switch (outcome.end) {
    case AppendEnd::Done:
        for (const AttributeLoss& loss : outcome.attributesLost)
            Warn(target, "could not keep its " + DescribeLosses({loss}));
        return ExitSuccess;
    case AppendEnd::CannotOpen:
        ReportSystemError("open", name, outcome.error);
        break;
    case AppendEnd::NotRegular:
        ReportNotRegular(name);
        break;
    case AppendEnd::ProbeFailed:
    case AppendEnd::ReadFailed:
        ReportSystemError("read", name, outcome.error);
        break;
    case AppendEnd::NotMpeg:
        ReportAbout(target, NotMpegText);
        break;
    case AppendEnd::SameFile:
        ReportAbout(target, SameFileText);
        break;
    case AppendEnd::HardLinked:
        ReportAbout(target, HardLinkedText);
        break;
    case AppendEnd::WriteFailed:
        ReportSystemError("append to", target, outcome.error);
        break;
    case AppendEnd::Changed:
        ReportAbout(target, ChangedMeanwhileText);
        break;
    case AppendEnd::ReplaceFailed:
        ReportSystemError("replace", target, outcome.error);
        break;
    }
    return ExitRefused;
}

} // namespace korvane::cli
