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
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/frames/AppendFile.h"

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
    const Result<std::vector<AttributeLoss>> appended = AppendFile(request);
    if (!appended) {
        ReportFailure(appended.Error());
        return ExitRefused;
    }
    for (const AttributeLoss& loss : *appended)
        Warn(targetName, "could not keep its " + DescribeLosses({loss}));
    return ExitSuccess;
}

} // namespace korvane::cli
