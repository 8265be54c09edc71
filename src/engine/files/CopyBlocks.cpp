// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/CopyBlocks.h"

#include "engine/support/Posix.h"
#include "engine/support/WorkHook.h"

#include <array>
#include <cerrno>
#include <unistd.h>

namespace korvane {

namespace {

// Writes the whole block unless the system refuses; returns the bytes it took and
// leaves the reason in `error` when they are fewer than asked.
std::size_t WriteBlock(int output, const std::uint8_t* data, std::size_t count, int& error)
{
    std::size_t written = 0;
    while (written < count) {
        const ssize_t m = RetryOnInterrupt([&] { return ::write(output, data + written, count - written); });
        if (m < 0) {
            error = errno;
            break;
        }
        if (m == 0) {
            error = ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(m);
    }
    return written;
}

} // namespace

CopyResult CopyBlocks(int input, int output, WorkScope* work, std::int64_t doneBefore)
{
    std::array<std::uint8_t, CopyBlockSize> buffer;
    CopyResult result;
    for (;;) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(input, buffer.data(), buffer.size()); });
        if (n < 0) {
            result.end = CopyEnd::ReadError;
            result.error = errno;
            return result;
        }
        if (n == 0)
            return result;
        int error = 0;
        std::size_t m = WriteBlock(output, buffer.data(), static_cast<std::size_t>(n), error);
        result.bytesWritten += static_cast<std::int64_t>(m);
        if (m < static_cast<std::size_t>(n)) {
            result.end = CopyEnd::ShortWrite;
            result.error = error;
            return result;
        }
        if (work && !work->Progress(doneBefore + result.bytesWritten)) {
            result.end = CopyEnd::Cancelled;
            return result;
        }
    }
}

} // namespace korvane
