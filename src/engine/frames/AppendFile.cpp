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

int LockExclusively(int fd)
{
    return RetryOnInterrupt([fd] { return ::flock(fd, LOCK_EX); }) == 0 ? 0 : errno;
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

namespace {

// `failure` with its file and role, for a failure of the new file or the copy,
// which know neither.
Failure Of(Failure failure, const std::string& name, FileRole role)
{
    failure.file = name;
    failure.role = role;
    return failure;
}

// What the append learns of the addition (open as `additionFd`) before anything is
// written, and whether that lets the append pass: the exact engine looks at the
// addition's stream, or takes the caller's facts of it.
Result<AppendCheck> CheckAddition(const AppendRequest& request, const FrameFacts& targetFacts,
                                  const OpenFileRef& targetRef, int additionFd)
{
    const std::string& addition = request.addition;
    const OpenFileRef namedAddition{additionFd, request.additionWords.empty() ? addition : request.additionWords};
    const bool known = request.mode == FrameMode::Exact && request.additionFacts;
    Result<AppendCheck> check =
        known ? CheckAnalysedAppend(targetFacts, targetRef, *request.additionFacts, namedAddition.name)
              : CheckAppend(targetFacts, targetRef, namedAddition);
    if (!check) {
        // The engine's failure, with the files by the names the user gave.
        Failure failure = check.Error();
        if (!failure.Is(FailureKind::Cancelled))
            failure = Of(failure, failure.role == FileRole::Target ? request.target : addition, failure.role);
        return failure;
    }
    if (check->mismatch && !request.force) {
        Failure refused = Fail(FailureKind::Mismatch, 0, request.target, FileRole::Target);
        refused.words = *check->mismatch;
        return refused;
    }
    return check;
}

// Builds the target with the addition beside the target, `old` as it was found
// (`copied`), and puts it in the target's place when it is whole and the target is
// still the file that was copied.
Result<std::vector<AttributeLoss>> Rebuild(const AppendRequest& request, const FrameFacts& targetFacts,
                                           const OpenFileRef& targetRef, const AppendCheck& check,
                                           const OpenFileRef& additionRef, const struct stat& copied)
{
    const std::string& target = request.target;
    Result<NewFile> work = NewFile::Beside(target, Placing::Replace, &copied);
    if (!work)
        return Of(work.Error(), target, FileRole::Target);

    const Done appended = Append(targetFacts, targetRef, check, additionRef, work->Fd());
    if (!appended) {
        // The engine names an input by the words it was given for it, and the output
        // not at all: the failure is told of the files by their own names, a failed
        // write as the target's.
        const Failure& failure = appended.Error();
        if (failure.Is(FailureKind::Cancelled))
            return failure;
        if (failure.role == FileRole::Addition)
            return Of(failure, request.addition, FileRole::Addition);
        return Of(failure, target, FileRole::Target);
    }
    // A writer that takes no lock may have changed the target during the copy.
    struct stat after;
    if (::fstat(targetRef.fd, &after) != 0 || !Unchanged(after, copied))
        return Fail(FailureKind::Changed, 0, target, FileRole::Target);

    Result<std::vector<AttributeLoss>> placed = work->PutInPlace();
    if (!placed)
        return Of(placed.Error(), target, FileRole::Target);
    return placed;
}

} // namespace

Result<std::vector<AttributeLoss>> AppendFile(const AppendRequest& request)
{
    const std::string& addition = request.addition;
    const std::string& target = request.target;
    OpenedFile input = OpenRegular(addition, OpenAccess::ReadOnly);
    if (!input.Ok())
        return OpenFailure(input, addition, FileRole::Addition);
    bool lockFailed = false;
    OpenedFile old = OpenLocked(target, OpenAccess::ReadWrite, &lockFailed);
    if (!old.Ok())
        return OpenFailure(old, target, FileRole::Target, lockFailed);

    struct stat copied;
    if (::fstat(old.file.Get(), &copied) != 0)
        return Fail(FailureKind::CannotOpen, errno, target, FileRole::Target);

    // The target as the lock holds it: analysed now, or as the caller analysed it
    // while it still has that length.
    const OpenFileRef targetRef{old.file.Get(), request.targetWords.empty() ? target : request.targetWords};
    FrameFacts analysedTarget;
    const FrameFacts* targetFacts = request.targetFacts;
    if (targetFacts) {
        if (targetFacts->header.fileSize != copied.st_size)
            return Fail(FailureKind::Changed, 0, target, FileRole::Target);
    } else {
        const Done probed = ProbeTarget(request.mode, targetRef, analysedTarget);
        if (probed.Failed(FailureKind::Cancelled))
            return probed.Error();
        if (!probed)
            return Of(probed.Error(), target, FileRole::Target);
        targetFacts = &analysedTarget;
    }
    if (!targetFacts->isMpeg) {
        Failure refused = Fail(FailureKind::NotMpeg, 0, target, FileRole::Target);
        refused.words = NotMpegWords(*targetFacts);
        return refused;
    }
    struct stat additionStatus;
    if (::fstat(input.file.Get(), &additionStatus) != 0)
        return Fail(FailureKind::CannotOpen, errno, addition, FileRole::Addition);
    if (additionStatus.st_dev == copied.st_dev && additionStatus.st_ino == copied.st_ino)
        return Fail(FailureKind::SameFile, 0, target, FileRole::Target);

    const Result<AppendCheck> check = CheckAddition(request, *targetFacts, targetRef, input.file.Get());
    if (!check)
        return check.Error();
    // The lock ends with the old file's descriptor, after the rename.
    return Rebuild(request, *targetFacts, targetRef, *check, {input.file.Get(), addition}, copied);
}

} // namespace korvane
