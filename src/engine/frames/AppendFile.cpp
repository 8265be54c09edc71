// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/AppendFile.h"

#include "engine/files/CopyBlocks.h"
#include "engine/files/FileIdentity.h"
#include "engine/files/NewFile.h"
#include "engine/files/RegularFile.h"
#include "engine/pattern/HeaderProbe.h"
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
    int result;
    do
        result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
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

AppendOutcome AppendFile(const std::string& addition, const std::string& target, OpenAccess additionAccess)
{
    OpenedFile input = OpenRegular(addition, additionAccess);
    if (!input.Ok())
        return Ended(input.notRegular ? AppendEnd::NotRegular : AppendEnd::CannotOpen, input.error, addition);
    OpenedFile old = OpenLocked(target, OpenAccess::ReadWrite);
    if (!old.Ok())
        return Ended(old.notRegular ? AppendEnd::NotRegular : AppendEnd::CannotOpen, old.error, target);

    AppendOutcome outcome;
    ProbeResult probe = ProbeHeader(old.file.Get(), outcome.header);
    if (!probe.found) {
        AppendOutcome refused =
            Ended(probe.ReadFailed() ? AppendEnd::ProbeFailed : AppendEnd::NotMpeg, probe.error, target);
        refused.header = outcome.header;
        return refused;
    }
    auto refuse = [&](AppendEnd end, int error, const std::string& name) {
        AppendOutcome refused = Ended(end, error, name);
        refused.header = outcome.header;
        return refused;
    };

    struct stat additionStatus, copied;
    if (::fstat(input.file.Get(), &additionStatus) != 0)
        return refuse(AppendEnd::CannotOpen, errno, addition);
    if (::fstat(old.file.Get(), &copied) != 0)
        return refuse(AppendEnd::CannotOpen, errno, target);
    if (additionStatus.st_dev == copied.st_dev && additionStatus.st_ino == copied.st_ino)
        return refuse(AppendEnd::SameFile, 0, target);

    NewFile work = NewFile::Beside(target, Placing::Replace, &copied);
    switch (work.End()) {
    case NewFileEnd::Done: break;
    case NewFileEnd::HardLinked: return refuse(AppendEnd::HardLinked, 0, target);
    case NewFileEnd::Changed: return refuse(AppendEnd::Changed, 0, target);
    case NewFileEnd::NotRegular: return refuse(AppendEnd::NotRegular, 0, target);
    default: return refuse(AppendEnd::WriteFailed, work.Error(), target);
    }

    {
        WorkScope copying("Copying", copied.st_size + additionStatus.st_size);
        std::int64_t done = 0;
        // The probe read through its own position, so both copies start at byte 0.
        for (auto [fd, name] : {std::pair{old.file.Get(), &target}, std::pair{input.file.Get(), &addition}}) {
            CopyResult copy = CopyBlocks(fd, work.Fd(), &copying, done);
            done += copy.bytesWritten;
            if (copy.end == CopyEnd::Cancelled)
                return refuse(AppendEnd::Cancelled, 0, target);
            if (copy.end == CopyEnd::ReadError)
                return refuse(AppendEnd::ReadFailed, copy.error, *name);
            if (!copy.Complete())
                return refuse(AppendEnd::WriteFailed, copy.error, target);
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
