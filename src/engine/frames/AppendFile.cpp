// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/AppendFile.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/NewFile.h"
#include "engine/files/RegularFile.h"
#include "engine/support/Posix.h"
#include "engine/support/WorkHook.h"

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

namespace korvane {

namespace {

AppendOutcome Ended(AppendEnd end, int error, const std::string& name = {})
{
    AppendOutcome outcome;
    outcome.end = end;
    outcome.error = error;
    outcome.failedName = name;
    return outcome;
}

} // namespace

int LockExclusively(int fd)
{
    return RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX); }) == 0 ? 0 : errno;
}

OpenedFile OpenLocked(const std::string& target, OpenAccess access, bool* lockFailed)
{
    if (lockFailed)
        *lockFailed = false;
    for (int tries = 0;; ++tries) {
        OpenedFile opened = OpenRegular(target, access);
        if (!opened.Ok())
            return opened;
        if (int error = LockExclusively(opened.file.Get()); error != 0) {
            opened.file.Close();
            opened.error = error;
            if (lockFailed)
                *lockFailed = true;
            return opened;
        }
        struct stat held, named;
        if (::fstat(opened.file.Get(), &held) != 0 || ::stat(target.c_str(), &named) != 0 ||
            (held.st_dev == named.st_dev && held.st_ino == named.st_ino) || tries >= 1000)
            return opened;
    }
}

AppendOutcome AppendFile(const AppendRequest& request)
{
    const std::string& addition = request.addition;
    const std::string& target = request.target;
    OpenedFile input = OpenRegular(addition, OpenAccess::ReadOnly);
    if (!input.Ok()) {
        AppendOutcome failed =
            Ended(input.notRegular ? AppendEnd::NotRegular : AppendEnd::CannotOpen, input.error, addition);
        failed.side = FileRole::Addition;
        return failed;
    }
    bool lockFailed = false;
    OpenedFile old = OpenLocked(target, OpenAccess::ReadWrite, &lockFailed);
    if (!old.Ok()) {
        AppendOutcome failed = Ended(old.notRegular ? AppendEnd::NotRegular : AppendEnd::CannotOpen, old.error, target);
        failed.side = FileRole::Target;
        failed.lockFailed = lockFailed;
        return failed;
    }

    AppendOutcome outcome;
    auto refuse = [&](AppendEnd end, int error, const std::string& name, FileRole side = FileRole::Unknown) {
        AppendOutcome refused = Ended(end, error, name);
        refused.header = outcome.header;
        refused.side = side;
        return refused;
    };
    struct stat copied;
    if (::fstat(old.file.Get(), &copied) != 0)
        return refuse(AppendEnd::CannotOpen, errno, target, FileRole::Target);

    // The target as the lock holds it: analysed now, or as the caller analysed it
    // while it still has that length.
    const OpenFileRef targetRef{old.file.Get(), request.targetWords.empty() ? target : request.targetWords};
    FrameFacts analysedTarget;
    const FrameFacts* targetFacts = request.targetFacts;
    if (targetFacts) {
        if (targetFacts->header.fileSize != copied.st_size)
            return refuse(AppendEnd::Changed, 0, target, FileRole::Target);
    } else {
        const Done probed = ProbeTarget(request.mode, targetRef, analysedTarget);
        if (probed.Failed(FailureKind::Cancelled))
            return refuse(AppendEnd::Cancelled, 0, {});
        outcome.header = analysedTarget.header;
        if (!probed)
            return refuse(AppendEnd::ProbeFailed, probed.Error().error, target, FileRole::Target);
        targetFacts = &analysedTarget;
    }
    outcome.header = targetFacts->header;
    if (!targetFacts->isMpeg) {
        AppendOutcome refused = refuse(AppendEnd::NotMpeg, 0, target, FileRole::Target);
        refused.words = NotMpegWords(*targetFacts);
        return refused;
    }
    struct stat additionStatus;
    if (::fstat(input.file.Get(), &additionStatus) != 0)
        return refuse(AppendEnd::CannotOpen, errno, addition, FileRole::Addition);
    if (additionStatus.st_dev == copied.st_dev && additionStatus.st_ino == copied.st_ino)
        return refuse(AppendEnd::SameFile, 0, target);

    // The exact engine looks at the addition's stream before anything is written.
    const OpenFileRef additionRef{input.file.Get(), addition};
    const OpenFileRef namedAddition{input.file.Get(), request.additionWords.empty() ? addition : request.additionWords};
    AppendCheck check;
    if (request.mode == FrameMode::Exact && request.additionFacts && !targetFacts->exact.layout.riff) {
        check.addition = *request.additionFacts;
        if (!check.addition.isMpeg) {
            check.refused = FileRole::Addition;
            check.refusal = NotMpegWords(check.addition);
        } else {
            check.mismatch =
                StreamMismatch(check.addition.exact, namedAddition.name, targetFacts->exact, targetRef.name);
        }
    } else {
        check = CheckAppend(*targetFacts, targetRef, namedAddition);
    }
    if (check.read.Failed(FailureKind::Cancelled))
        return refuse(AppendEnd::Cancelled, 0, {});
    if (!check.read)
        return refuse(AppendEnd::ReadFailed, check.read.Error().error, addition, FileRole::Addition);
    if (check.refused != FileRole::Unknown) {
        AppendOutcome refused =
            refuse(AppendEnd::Refused, 0, check.refused == FileRole::Target ? target : addition, check.refused);
        refused.words = check.refusal;
        return refused;
    }
    if (check.mismatch && !request.force) {
        AppendOutcome refused = refuse(AppendEnd::Mismatch, 0, target);
        refused.words = *check.mismatch;
        return refused;
    }

    NewFile work = NewFile::Beside(target, Placing::Replace, &copied);
    switch (work.End()) {
    case NewFileEnd::Done: break;
    case NewFileEnd::HardLinked: return refuse(AppendEnd::HardLinked, 0, target);
    case NewFileEnd::Changed: return refuse(AppendEnd::Changed, 0, target);
    case NewFileEnd::NotRegular: return refuse(AppendEnd::NotRegular, 0, target);
    default: return refuse(AppendEnd::WriteFailed, work.Error(), target);
    }

    const Done appended = Append(*targetFacts, targetRef, check, additionRef, work.Fd());
    if (!appended) {
        const Failure& failure = appended.Error();
        const FileRole side = failure.role == FileRole::Target ? FileRole::Target : FileRole::Addition;
        const std::string& unread = side == FileRole::Target ? target : addition;
        switch (failure.kind) {
        case FailureKind::Cancelled: return refuse(AppendEnd::Cancelled, 0, {});
        case FailureKind::WriteFailed: return refuse(AppendEnd::WriteFailed, failure.error, target);
        case FailureKind::EndedEarly: {
            AppendOutcome early = refuse(AppendEnd::EndedEarly, 0, unread, side);
            early.reached = failure.reached;
            early.frames = failure.wanted;
            return early;
        }
        default: return refuse(AppendEnd::ReadFailed, failure.error, unread, side);
        }
    }
    // A writer that takes no lock may have changed the target during the copy.
    struct stat after;
    if (::fstat(old.file.Get(), &after) != 0 || !Unchanged(after, copied))
        return refuse(AppendEnd::Changed, 0, target);

    switch (work.PutInPlace()) {
    case NewFileEnd::Done: break;
    case NewFileEnd::Changed: return refuse(AppendEnd::Changed, 0, target);
    default: return refuse(AppendEnd::ReplaceFailed, work.Error(), target);
    }
    outcome.attributesLost = work.Losses();
    // The lock ends with the old file's descriptor, after the rename.
    return outcome;
}

} // namespace korvane
