// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/OutputBuffer.h"

#include "engine/support/Posix.h"

#include <cerrno>
#include <unistd.h>

namespace korvane {

namespace {

constexpr std::size_t Capacity = std::size_t{1} << 20;
// A piece at least this long is written from where it lies rather than copied.
constexpr std::size_t DirectSize = std::size_t{16} << 10;

} // namespace

OutputBuffer::OutputBuffer(int fd) : fd_(fd) { buffer_.reserve(Capacity); }

bool OutputBuffer::Append(const std::uint8_t* bytes, std::size_t count)
{
    if (buffer_.size() + count > Capacity && !Flush())
        return false;
    if (count >= DirectSize)
        return Flush() && Put(bytes, count);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return true;
}

bool OutputBuffer::Flush()
{
    const bool ok = Put(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool OutputBuffer::Overwrite(std::int64_t at, std::span<const std::uint8_t> bytes)
{
    if (!Flush())
        return false;
    // The output began where its position now stands less the bytes written onto it.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0) {
        error_ = errno;
        return false;
    }
    const std::int64_t start = static_cast<std::int64_t>(end) - written_;
    if (at < 0 || start < 0 || at + static_cast<std::int64_t>(bytes.size()) > written_) {
        error_ = EINVAL;
        return false;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = RetryOnInterrupt([&] {
            return ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                            static_cast<off_t>(start + at + static_cast<std::int64_t>(done)));
        });
        if (put <= 0) {
            error_ = put < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool OutputBuffer::Put(const std::uint8_t* bytes, std::size_t count)
{
    if (error_ != 0)
        return false;
    if (count == 0)
        return true;
    error_ = WriteAll(fd_, bytes, count);
    if (error_ != 0)
        return false;
    written_ += static_cast<std::int64_t>(count);
    return true;
}

} // namespace korvane
