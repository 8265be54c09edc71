// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/ProgramFolderLock.h"

#include "engine/support/Posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace korvane {

// Takes the lock in three steps: open or create the file, check that it is regular, then flock it
// without waiting. The descriptor moves into the result only after the last step, so Held() is
// false after every failure.
ProgramFolderLock LockProgramFolder(const std::string& folder)
{
    ProgramFolderLock lock;
    const std::string name = folder + "/" + ProgramLockName;
    const int fd = RetryOnInterrupt(
        [&] { return ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600); });
    if (fd < 0) {
        lock.error = errno;
        return lock;
    }
    FileDescriptor file(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        lock.error = errno;
        return lock;
    }
    if (!S_ISREG(info.st_mode)) {
        lock.error = EINVAL;
        return lock;
    }
    if (RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        // A lock held elsewhere sets both fields; other flock failures set error alone.
        lock.heldByOther = errno == EWOULDBLOCK;
        lock.error = errno;
        return lock;
    }
    lock.file = std::move(file);
    return lock;
}

} // namespace korvane
