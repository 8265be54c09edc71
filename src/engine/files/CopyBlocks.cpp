// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/CopyBlocks.h"

#include "engine/support/Posix.h"
#include "engine/support/WorkHook.h"

#include <array>
#include <cerrno>
#include <unistd.h>

namespace korvane {

// Moves bytes through one stack buffer and returns at the end of the input, on a failed read or
// write, or when Progress gives false. A regular file of 5000 bytes takes reads of 2048, 2048 and
// 904 bytes, and a fourth that delivers 0 ends the copy.
Done CopyBlocks(int input, int output, std::int64_t& written, WorkScope* work, std::int64_t doneBefore)
{
    std::array<std::uint8_t, CopyBlockSize> buffer;
    written = 0;
    for (;;) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(input, buffer.data(), buffer.size()); });
        if (n < 0)
            return Fail(FailureKind::ReadFailed, errno);
        if (n == 0)
            return {};
        std::size_t put = 0;
        const int error = WriteAll(output, buffer.data(), static_cast<std::size_t>(n), put);
        // Added before the error is looked at, so the part of a block written ahead of a failure
        // is counted too.
        written += static_cast<std::int64_t>(put);
        if (error != 0)
            return Fail(FailureKind::WriteFailed, error);
        if (work && !work->Progress(doneBefore + written))
            return Fail(FailureKind::Cancelled);
    }
}

} // namespace korvane
