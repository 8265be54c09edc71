// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pattern/BufferedStream.h"

#include "engine/support/Posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// Moves bytes between a file descriptor and a fixed buffer, refilling it when a reader has emptied
// it and writing it out when a writer has filled it. Both constructors end in Begin, which sets up
// the buffer range for writing; a read range appears only with the first refill. Failures are
// gathered in Fail, which empties both ranges so that later calls reach the slow paths and stop
// there. Buffered output reaches the file through Flush, at the latest in Release.
int OpenRetrying(const char* name, int flags, mode_t mode)
{
    return RetryOnInterrupt([&] { return ::open(name, flags, mode); });
}

} // namespace

BufferedStream::BufferedStream(const std::string& name, Access access) : access_(access)
{
    if (access == Access::Read)
        fd_ = OpenRetrying(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    else
        fd_ = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        Fail(errno);
        return;
    }
    Begin();
}

BufferedStream::BufferedStream(int fd, Access access) : fd_(fd), borrowed_(true), access_(access)
{
    if (fd < 0) {
        Fail(EBADF);
        return;
    }
    Begin();
}

void BufferedStream::Begin()
{
    if (access_ == Access::Read) {
        // A folder opens for reading on this system but holds no bytes of a file.
        struct stat info;
        if (::fstat(fd_, &info) != 0)
            Fail(errno);
        else if (S_ISDIR(info.st_mode))
            Fail(EISDIR);
    } else {
        writeNext_ = buffer_.data();
        writeEnd_ = buffer_.data() + BufferSize;
    }
}

BufferedStream::~BufferedStream() { Release(); }

void BufferedStream::Fail(int error)
{
    // The first error is kept: when Refill has failed with EIO, the Fail(0) that RefillAndRead
    // adds does not wipe it out.
    if (!failed_)
        error_ = error;
    failed_ = true;
    readNext_ = readEnd_ = nullptr;
    writeNext_ = writeEnd_ = nullptr;
}

std::int64_t BufferedStream::Size() const
{
    if (failed_)
        return -1;
    struct stat info;
    if (::fstat(fd_, &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool BufferedStream::Refill()
{
    if (failed_ || access_ != Access::Read)
        return false;
    const ssize_t count = RetryOnInterrupt([&] {
        // A borrowed descriptor is read at the stream's own offset, 0 and then 1000 after a full
        // first buffer, which leaves the caller's position alone.
        return borrowed_ ? ::pread(fd_, buffer_.data(), BufferSize, static_cast<off_t>(readOffset_))
                         : ::read(fd_, buffer_.data(), BufferSize);
    });
    if (count > 0)
        readOffset_ += count;
    if (count <= 0) {
        Fail(count == 0 ? 0 : errno);
        return false;
    }
    readNext_ = buffer_.data();
    readEnd_ = buffer_.data() + count;
    return true;
}

std::uint8_t BufferedStream::RefillAndRead()
{
    if (!Refill()) {
        // A read of a created stream is a misuse; it fails the stream like a read
        // past the end.
        Fail(0);
        return 0x00;
    }
    return *readNext_++;
}

std::span<const std::uint8_t> BufferedStream::ReadBuffered()
{
    if (readNext_ == readEnd_ && !Refill()) {
        Fail(0);
        return {};
    }
    std::span<const std::uint8_t> held(readNext_, readEnd_);
    readNext_ = readEnd_;
    return held;
}

bool BufferedStream::Flush()
{
    if (failed_ || access_ != Access::Create)
        return false;
    const std::uint8_t* from = buffer_.data();
    const std::uint8_t* to = writeNext_;
    // write may accept only part of the range: if it takes 600 of 1000 bytes, the next round
    // offers the remaining 400.
    while (from != to) {
        const ssize_t count = RetryOnInterrupt([&] { return ::write(fd_, from, static_cast<std::size_t>(to - from)); });
        if (count <= 0) {
            // A write that makes no progress is a full disk as far as we can tell.
            Fail(count < 0 ? errno : ENOSPC);
            return false;
        }
        from += count;
    }
    writeNext_ = buffer_.data();
    return true;
}

void BufferedStream::FlushAndWrite(std::uint8_t byte)
{
    if (!Flush())
        return;
    *writeNext_++ = byte;
}

void BufferedStream::WriteBytes(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        // With 300 bytes buffered and 1500 given, the first round takes 700, and the second
        // flushes and takes 800, which stay buffered.
        if (writeNext_ == writeEnd_ && !Flush())
            return;
        std::size_t room = static_cast<std::size_t>(writeEnd_ - writeNext_);
        std::size_t take = std::min(room, bytes.size());
        std::memcpy(writeNext_, bytes.data(), take);
        writeNext_ += take;
        bytes = bytes.subspan(take);
    }
}

bool BufferedStream::Release()
{
    // Reached when opening failed or on a second release, so the destructor can follow an explicit
    // call.
    if (fd_ < 0)
        return !failed_;
    if (access_ == Access::Create)
        Flush();
    // This comes after Flush, whose error therefore wins over one from close. A borrowed
    // descriptor stays open.
    if (!borrowed_ && ::close(fd_) != 0 && errno != EINTR && access_ == Access::Create)
        Fail(errno); // some file systems report a failed write only at close
    fd_ = -1;
    readNext_ = readEnd_ = nullptr;
    writeNext_ = writeEnd_ = nullptr;
    return !failed_;
}

} // namespace korvane
