// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Small aids to the system calls the engine makes.

#include <cerrno>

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

} // namespace korvane
