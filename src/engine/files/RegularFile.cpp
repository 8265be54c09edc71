// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/RegularFile.h"

#include "engine/support/Posix.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace korvane {

namespace {

// Opens an existing file in two stages: an O_PATH descriptor to look at, then a real open whose
// result is looked at again. A failure returns early with error or notRegular set, and the
// descriptor moves into the result only after the last check.
int OpenRetrying(const char* name, int flags)
{
    return RetryOnInterrupt([&] { return ::open(name, flags | O_CLOEXEC | O_NOCTTY); });
}

// Inode numbers are unique only within one file system, so the device must match too.
bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

bool StatusOf(int fd, struct stat& info) { return ::fstat(fd, &info) == 0; }

OpenedFile OpenRegular(const std::string& name, OpenAccess access)
{
    OpenedFile opened;
    const int mode = access == OpenAccess::ReadOnly ? O_RDONLY : O_RDWR;

    int pathFd = OpenRetrying(name.c_str(), O_PATH);
    if (pathFd < 0) {
        opened.error = errno;
        return opened;
    }
    FileDescriptor path(pathFd);
    struct stat looked;
    if (!StatusOf(pathFd, looked)) {
        opened.error = errno;
        return opened;
    }
    if (S_ISDIR(looked.st_mode)) {
        opened.error = EISDIR;
        return opened;
    }
    if (!S_ISREG(looked.st_mode)) {
        opened.notRegular = true;
        return opened;
    }

    // Reopened through the descriptor, not the name, which may meanwhile lead
    // elsewhere. Where /proc is missing the name is opened again and the result
    // compared with what was looked at.
    const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
    int fd = OpenRetrying(self.c_str(), mode | O_NONBLOCK);
    // Only these two errors lead to the open by name; another, such as EACCES, is reported as it
    // is.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        fd = OpenRetrying(name.c_str(), mode | O_NONBLOCK);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    FileDescriptor file(fd);
    struct stat info;
    if (!StatusOf(fd, info)) {
        opened.error = errno;
        return opened;
    }
    // A regular file with another inode gives ENOENT with notRegular false; anything not regular
    // gives notRegular with error 0.
    if (!S_ISREG(info.st_mode) || !SameInode(info, looked)) {
        opened.notRegular = !S_ISREG(info.st_mode);
        opened.error = opened.notRegular ? 0 : ENOENT;
        return opened;
    }
    int flags = ::fcntl(fd, F_GETFL);
    // Only the O_NONBLOCK bit is dropped; the other status flags are written back as they were
    // read.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opened.error = errno;
        return opened;
    }
    opened.file = std::move(file);
    return opened;
}

} // namespace korvane
