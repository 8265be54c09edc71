// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Small aids to the system calls the engine makes.

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace korvane {

// Calls `call` until it ends otherwise than by a signal: a system call that fails
// with -1 and EINTR was interrupted before it did anything and is simply made again.
// Returns the last call's result, with errno as that call left it.
template <typename Call>
auto RetryOnInterrupt(Call call)
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Writes all `count` bytes at `bytes` onto `fd`. Returns 0, or the errno of the
// write that failed (EIO for one that wrote nothing); `written` holds the bytes the
// writes took, also when they are fewer than `count`.
inline int WriteAll(int fd, const void* bytes, std::size_t count, std::size_t& written)
{
    const char* at = static_cast<const char*>(bytes);
    written = 0;
    while (written < count) {
        const ssize_t put = RetryOnInterrupt([&] { return ::write(fd, at + written, count - written); });
        if (put <= 0)
            return put < 0 ? errno : EIO;
        written += static_cast<std::size_t>(put);
    }
    return 0;
}

inline int WriteAll(int fd, const void* bytes, std::size_t count)
{
    std::size_t written = 0;
    return WriteAll(fd, bytes, count, written);
}

} // namespace korvane
