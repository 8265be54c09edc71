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

#include "engine/files/FileIdentity.h"
#include "engine/support/TextRoutines.h"

#include <cerrno>
#include <sys/stat.h>

namespace korvane::cli {

int RunAppend(const Invocation& invocation)
{
    const std::string& additionName = invocation.operands[0];
    const std::string& targetName = invocation.operands[1];
    std::optional<OpenedFile> addition = OpenFile(additionName);
    if (!addition)
        return ExitRefused;
    // The target is opened for writing too, since a file this user may not write is
    // not replaced either; and it is held under the appenders' lock until replaced.
    std::optional<Source> target = OpenSource(invocation, targetName, {OpenAccess::ReadWrite, true, true});
    if (!target)
        return ExitRefused;
    std::optional<FileIdentity> a = IdentityOf(addition->file.Get());
    std::optional<FileIdentity> t = IdentityOf(target->file.file.Get());
    if (!a || !t || *a == *t) {
        ReportAbout(targetName, SameFileText);
        return ExitRefused;
    }
    const OpenFileRef additionRef{addition->file.Get(), PrintableName(additionName)};
    AppendCheck check = CheckAppend(target->facts, target->Ref(), additionRef);
    if (check.read.cancelled || check.read.source == SourceEnd::Cancelled) {
        Report("cancelled; nothing was written");
        return ExitRefused;
    }
    if (check.read.source != SourceEnd::Finished) {
        ReportSystemError("read", additionName, check.read.error);
        return ExitRefused;
    }
    if (check.refused != AppendSide::Unknown) {
        ReportAbout(check.refused == AppendSide::Target ? targetName : additionName, check.refusal);
        return ExitRefused;
    }
    if (check.mismatch && !invocation.Has("--force")) {
        Report("cannot append: " + *check.mismatch + " (give --force to append all the same)");
        return ExitRefused;
    }

    // The target is put in place only when it is still the file that was copied:
    // it stays locked against other appenders, and one that takes no lock shows in
    // its size or time of change.
    struct stat copied;
    if (::fstat(target->file.file.Get(), &copied) != 0) {
        ReportSystemError("read", targetName, errno);
        return ExitRefused;
    }
    NewFile work = NewFile::Beside(targetName, Placing::Replace, &copied);
    if (!work.Ok()) {
        if (work.End() == NewFileEnd::SystemError)
            ReportSystemError("append to", targetName, work.Error());
        else
            ReportPlacing(work.End(), work.Error(), targetName);
        return ExitRefused;
    }
    AppendResult result = Append(target->facts, target->Ref(), check, additionRef, work.Fd());
    switch (result.end) {
    case WorkEnd::Done: break;
    case WorkEnd::ReadError: {
        // Both rules tell which of the two inputs the read failed on.
        const std::string& unread = result.unread == AppendSide::Target ? targetName : additionName;
        const std::int64_t frames =
            result.unread == AppendSide::Target ? target->facts.frameCount : check.addition.frameCount;
        if (result.endedEarly && result.reached < frames)
            Report(PrintableName(unread) + " ended at frame " + NumberToText(result.reached) + ", before frame " +
                   NumberToText(frames) + "; nothing was written");
        else if (result.endedEarly)
            ReportAbout(unread, "it ended before its trailing tags; nothing was written");
        else
            ReportSystemError("read", unread, result.error);
        return ExitRefused;
    }
    case WorkEnd::WriteError: ReportSystemError("append to", targetName, result.error); return ExitRefused;
    case WorkEnd::Cancelled: Report("cancelled; nothing was written"); return ExitRefused;
    }
    struct stat after;
    if (::fstat(target->file.file.Get(), &after) != 0 || !Unchanged(after, copied)) {
        ReportAbout(targetName, ChangedMeanwhileText);
        return ExitRefused;
    }
    NewFileEnd end = work.PutInPlace();
    if (end == NewFileEnd::SystemError) {
        ReportSystemError("replace", targetName, work.Error());
        return ExitRefused;
    }
    if (!ReportPlacing(end, work.Error(), targetName))
        return ExitRefused;
    for (const AttributeLoss& loss : work.Losses())
        Warn(targetName, "could not keep its " + DescribeLosses({loss}));
    return ExitSuccess;
}

} // namespace korvane::cli
