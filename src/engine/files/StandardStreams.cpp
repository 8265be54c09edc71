// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/StandardStreams.h"

#include "engine/support/Posix.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvane {

bool FillStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The descriptors below `fd` are open, so the lowest free one is `fd` itself.
        const int access = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        const int filled = RetryOnInterrupt([&] { return ::open("/dev/null", access | O_NOFOLLOW); });
        if (filled != fd) {
            if (filled >= 0)
                ::close(filled);
            return false;
        }
    }
    return true;
}

bool OpenForWriting(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

} // namespace korvane
