// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli append ADDITION TARGET [--force]: ADDITION added to the end of TARGET,
// by the frame rule of --frames: the pattern rule adds its bytes, as the window's
// Append to does; the exact engine adds its frames before TARGET's trailing tags,
// with TARGET's header frame made anew, and only to a stream of the same kind
// unless --force.
//
// The new content is built beside TARGET and takes its place only when it is
// whole, under a lock that other appenders wait for, so a failure leaves TARGET as
// it was and appends run at the same time keep every addition.

#include "cli/Commands.h"
#include "cli/SourceFiles.h"

#include "engine/frames/AppendFile.h"
#include "engine/support/TextRoutines.h"

#include <cerrno>

namespace korvane::cli {

int RunAppend(const Invocation& invocation)
{
    const std::string& additionName = invocation.operands[0];
    const std::string& targetName = invocation.operands[1];
    // The window's own append: the target opened for writing too, since a file this
    // user may not write is not replaced either, and held under the appenders' lock
    // until it is replaced; the addition opened for reading only.
    AppendRequest request;
    request.mode = invocation.Mode();
    request.addition = additionName;
    request.target = targetName;
    request.additionWords = PrintableName(additionName);
    request.targetWords = PrintableName(targetName);
    request.force = invocation.Has("--force");
    const AppendOutcome appended = AppendFile(request);
    const std::string& name = appended.failedName;
    switch (appended.end) {
    case AppendEnd::Done: break;
    case AppendEnd::Cancelled: Report("cancelled; nothing was written"); break;
    case AppendEnd::CannotOpen:
        if (appended.error == EISDIR)
            ReportNotRegular(name);
        else
            ReportSystemError(appended.lockFailed ? "lock" : "open", name, appended.error);
        break;
    case AppendEnd::NotRegular: ReportNotRegular(name); break;
    case AppendEnd::ProbeFailed:
    case AppendEnd::ReadFailed: ReportSystemError("read", name, appended.error); break;
    case AppendEnd::NotMpeg:
    case AppendEnd::Refused: ReportAbout(name, appended.words); break;
    case AppendEnd::SameFile: ReportAbout(targetName, SameFileText); break;
    case AppendEnd::Mismatch:
        Report("cannot append: " + appended.words + " (give --force to append all the same)");
        break;
    case AppendEnd::EndedEarly:
        if (appended.reached < appended.frames)
            Report(PrintableName(name) + " ended at frame " + NumberToText(appended.reached) + ", before frame " +
                   NumberToText(appended.frames) + "; nothing was written");
        else
            ReportAbout(name, "it ended before its trailing tags; nothing was written");
        break;
    case AppendEnd::HardLinked: ReportAbout(targetName, HardLinkedText); break;
    case AppendEnd::Changed: ReportAbout(targetName, ChangedMeanwhileText); break;
    case AppendEnd::WriteFailed: ReportSystemError("append to", targetName, appended.error); break;
    case AppendEnd::ReplaceFailed: ReportSystemError("replace", targetName, appended.error); break;
    }
    if (!appended.Ok())
        return ExitRefused;
    for (const AttributeLoss& loss : appended.attributesLost)
        Warn(targetName, "could not keep its " + DescribeLosses({loss}));
    return ExitSuccess;
}

} // namespace korvane::cli
