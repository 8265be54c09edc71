// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/OutputBuffer.h"

#include "engine/exact/MusicCrc.h"
#include "engine/support/Posix.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace korvane {

namespace {

constexpr std::size_t Capacity = std::size_t{1} << 20;
// Each stretch this long is handed to the disk as soon as it is written, so that the
// flush before the output takes its name finds little left to write.
constexpr std::int64_t WriteBackStretch = std::int64_t{2} << 20;
// A piece at least this long is written from where it lies rather than copied.
constexpr std::size_t DirectSize = std::size_t{16} << 10;

} // namespace

OutputBuffer::OutputBuffer(int fd) : fd_(fd)
{
    buffer_.reserve(Capacity);
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0)
        fileStart_ = static_cast<std::int64_t>(at);
}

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

// Reads the output back behind the writer in chunks, as they are written whole,
// and keeps each chunk's word. It never reads a byte before it is written, and the
// words of the chunks that lie within the range asked for are combined at the end.
class OutputBuffer::Follower {
public:
    static constexpr std::int64_t Chunk = std::int64_t{4} << 20;

    Follower(int fd, std::int64_t start, std::int64_t from) : fd_(fd), start_(start), from_(from)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~Follower() { Stop(); }

    std::int64_t From() const { return from_; }

    // The output's bytes that are written now.
    void Written(std::int64_t bytes)
    {
        {
            const std::lock_guard lock(mutex_);
            written_ = bytes;
        }
        wake_.notify_one();
    }

    // Stops the thread; the words of the chunks it read whole, in order.
    std::vector<std::uint16_t> Stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
        return crcs_;
    }

private:
    void Run()
    {
        for (;;) {
            const std::int64_t from = from_ + static_cast<std::int64_t>(crcs_.size()) * Chunk;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || written_ >= from + Chunk; });
                if (stop_)
                    return;
            }
            const std::optional<std::uint16_t> crc = MusicCrcOfFile(fd_, start_ + from, start_ + from + Chunk, 1);
            if (!crc)
                return; // the reading at the end reads these bytes again and tells why not
            crcs_.push_back(*crc);
        }
    }

    int fd_;
    std::int64_t start_, from_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t written_ = 0;
    bool stop_ = false;
    std::vector<std::uint16_t> crcs_;
    std::thread thread_;
};

OutputBuffer::~OutputBuffer() = default;

std::int64_t OutputBuffer::Start()
{
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0) {
        error_ = errno;
        return -1;
    }
    const std::int64_t start = static_cast<std::int64_t>(end) - written_;
    if (start < 0) {
        error_ = EINVAL;
        return -1;
    }
    return start;
}

void OutputBuffer::FollowMusicCrc(std::int64_t at)
{
    follower_.reset();
    if (!Flush())
        return;
    const std::int64_t start = Start();
    if (start < 0)
        return;
    try {
        follower_ = std::make_unique<Follower>(fd_, start, at);
    } catch (const std::system_error&) {
        // No thread to be had: the bytes are read at the end.
    }
}

std::optional<std::uint16_t> OutputBuffer::MusicCrcOf(std::int64_t at, std::int64_t count)
{
    if (!Flush())
        return std::nullopt;
    const std::int64_t start = Start();
    if (start < 0)
        return std::nullopt;
    if (at < 0 || at + count > written_) {
        error_ = EINVAL;
        return std::nullopt;
    }
    std::vector<std::uint16_t> chunks;
    if (follower_ && follower_->From() == at)
        chunks = follower_->Stop();
    follower_.reset();
    chunks.resize(std::min<std::size_t>(chunks.size(), static_cast<std::size_t>(count / Follower::Chunk)));
    std::uint16_t crc = 0;
    for (std::uint16_t chunk : chunks)
        crc = CombineMusicCrc(crc, chunk, Follower::Chunk);
    const std::int64_t read = static_cast<std::int64_t>(chunks.size()) * Follower::Chunk;
    const std::optional<std::uint16_t> rest =
        MusicCrcOfFile(fd_, start + at + read, start + at + count, MusicCrcThreads());
    if (!rest) {
        error_ = errno ? errno : EIO;
        return std::nullopt;
    }
    return CombineMusicCrc(crc, *rest, static_cast<std::uint64_t>(count - read));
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
    if (follower_)
        follower_->Written(written_);
    if (written_ - writingBack_ >= WriteBackStretch)
        StartWriteBack();
    return true;
}

void OutputBuffer::StartWriteBack()
{
    if (fileStart_ < 0)
        return;
    // Only a start: the writing goes on while more is written, and the flush at the
    // end still waits for all of it. A file system that cannot tell it is flushed then.
    if (::sync_file_range(fd_, static_cast<off_t>(fileStart_ + writingBack_),
                          static_cast<off_t>(written_ - writingBack_), SYNC_FILE_RANGE_WRITE) != 0 &&
        errno != EINTR)
        fileStart_ = -1;
    writingBack_ = written_;
}

} // namespace korvane
