// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/ProgramFolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace korvane {

ProgramFolderLock LockProgramFolder(const std::string& folder)
{
    ProgramFolderLock lock;
    const std::string name = folder + "/" + ProgramLockName;
    int fd;
    do
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    while (fd < 0 && errno == EINTR);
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
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        lock.heldByOther = errno == EWOULDBLOCK;
        lock.error = errno;
        return lock;
    }
    lock.file = std::move(file);
    return lock;
}

} // namespace korvane
