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
// The music check word of the first bytes of an output is taken as they are added,
// where it costs the thread that adds them a sixteenth of their copying; that of a
// long output's bytes after these is taken by a follower on a thread of its own,
// which reads them back as they are written and then costs no thread of the copy.
constexpr std::int64_t FollowerFrom = std::int64_t{16} << 20;

} // namespace

// Writes the pieces handed to it on a thread of its own, one at a time: the writer
// gathers the next piece while this one is written.
class OutputBuffer::Writer {
public:
    // Pieces handed on and not yet written at most: one written while the next
    // waits, so that the writing never waits for a hand-over.
    static constexpr std::size_t Queued = 2;

    explicit Writer(OutputBuffer& out) : out_(out)
    {
        for (std::vector<std::uint8_t>& piece : queue_)
            piece.reserve(Capacity);
        thread_ = std::thread([this] { Run(); });
    }
    ~Writer()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Hands `bytes` on, once fewer than Queued pieces wait, and gives back the
    // storage of a piece written before, empty, in their place. False, nothing
    // handed on, when a write has failed.
    bool Hand(std::vector<std::uint8_t>& bytes)
    {
        std::unique_lock lock(mutex_);
        written_.wait(lock, [&] { return pending_ < Queued; });
        if (out_.error_ != 0)
            return false;
        const std::size_t slot = (first_ + pending_) % Queued;
        // The slot holds the storage of the piece written from it last.
        queue_[slot].swap(bytes);
        bytes.clear();
        ++pending_;
        lock.unlock();
        wake_.notify_one();
        return true;
    }
    // Waits until every piece handed on is written.
    void Wait()
    {
        std::unique_lock lock(mutex_);
        written_.wait(lock, [&] { return pending_ == 0; });
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || pending_ > 0; });
            if (pending_ == 0)
                return;
            std::vector<std::uint8_t>& piece = queue_[first_];
            lock.unlock();
            out_.Put(piece.data(), piece.size());
            lock.lock();
            first_ = (first_ + 1) % Queued;
            --pending_;
            written_.notify_one();
        }
    }

    OutputBuffer& out_;
    // The pieces waiting, from queue_[first_] on; a slot no piece waits in holds
    // the storage of the piece written from it last.
    std::vector<std::uint8_t> queue_[Queued];
    std::size_t first_ = 0, pending_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_, written_;
    bool stop_ = false;
    std::thread thread_;
};

// Starts the disk's writing of each stretch written, on a thread of its own: the
// file system takes a while to start it, which the writing thread then spends on
// the next piece. Only a start: the flush at the end still waits for all of it.
class OutputBuffer::WriteBack {
public:
    WriteBack(int fd, std::int64_t start) : fd_(fd), start_(start)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~WriteBack()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // The output's bytes that are written now.
    void Written(std::int64_t bytes)
    {
        {
            const std::lock_guard lock(mutex_);
            written_ = bytes;
        }
        wake_.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || written_ > started_; });
            if (stop_)
                return;
            const std::int64_t from = started_, to = written_;
            started_ = to;
            lock.unlock();
            // A file system that cannot tell is flushed at the end all the same.
            (void)::sync_file_range(fd_, static_cast<off_t>(start_ + from), static_cast<off_t>(to - from),
                                    SYNC_FILE_RANGE_WRITE);
            lock.lock();
        }
    }

    int fd_;
    std::int64_t start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t written_ = 0, started_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

OutputBuffer::OutputBuffer(int fd) : fd_(fd)
{
    buffer_.reserve(Capacity);
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0)
        fileStart_ = static_cast<std::int64_t>(at);
}

bool OutputBuffer::Append(const std::uint8_t* bytes, std::size_t count)
{
    // The bytes from the followed one on, while they are still in the cache; those of
    // a long output from some way on by the follower.
    if (following_ && !followerTried_ && Written() - crcFrom_ >= FollowerFrom)
        HandToFollower();
    if (following_) {
        const std::int64_t at = Written();
        const std::int64_t skip = std::max<std::int64_t>(0, crcFrom_ - at);
        if (skip < static_cast<std::int64_t>(count)) {
            crc_ = MusicCrc({bytes + skip, count - static_cast<std::size_t>(skip)}, crc_);
            crcTo_ = at + static_cast<std::int64_t>(count);
        }
    }
    while (count > 0) {
        if (buffer_.size() == Capacity && !HandOn())
            return false;
        const std::size_t take = std::min(count, Capacity - buffer_.size());
        buffer_.insert(buffer_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
    }
    return true;
}

bool OutputBuffer::AppendTaking(std::vector<std::uint8_t>& bytes)
{
    // A short run costs less to copy than a piece handed on of its own, and bytes
    // whose music word is taken as they are added go through Append, which takes it.
    if (following_ || bytes.size() < Capacity / 2) {
        const bool ok = Append(bytes.data(), bytes.size());
        bytes.clear();
        return ok;
    }
    if (!buffer_.empty() && !HandOn())
        return false;
    buffer_.swap(bytes);
    const bool ok = HandOn();
    if (!ok)
        buffer_.clear();
    bytes.clear();
    return ok;
}

bool OutputBuffer::HandOn()
{
    if (!writer_ && !alone_) {
        try {
            if (fileStart_ >= 0)
                writeBack_ = std::make_unique<WriteBack>(fd_, fileStart_);
            writer_ = std::make_unique<Writer>(*this);
        } catch (const std::system_error&) {
            alone_ = true; // no thread to be had: the pieces are written here
        }
    }
    const std::int64_t size = static_cast<std::int64_t>(buffer_.size());
    if (writer_) {
        if (!writer_->Hand(buffer_))
            return false;
    } else {
        if (!Put(buffer_.data(), buffer_.size()))
            return false;
        buffer_.clear();
    }
    handed_ += size;
    return true;
}

bool OutputBuffer::Flush()
{
    if (!writer_) {
        // Nothing was handed on yet (a short output): written here, no thread started.
        const bool ok = Put(buffer_.data(), buffer_.size());
        buffer_.clear();
        if (ok)
            handed_ = written_;
        return ok;
    }
    const bool handed = buffer_.empty() || HandOn();
    writer_->Wait();
    return handed && error_ == 0;
}

// Reads the output back behind the writer in chunks, as they are written whole,
// and keeps each chunk's word. It never reads a byte before it is written, and the
// words of the chunks that lie within the range asked for are combined at the end.
class OutputBuffer::Follower {
public:
    static constexpr std::int64_t Chunk = std::int64_t{1} << 20;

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
    // Every piece handed on is written first, so that no piece is in the writing
    // thread's hands while what is followed changes: that thread tells the follower
    // of each piece it writes.
    const bool flushed = Flush();
    following_ = false;
    follower_.reset();
    if (!flushed || Written() > at)
        return;
    following_ = true;
    followerTried_ = false;
    crcSpoiled_ = false;
    crcFrom_ = at;
    crcTo_ = at;
    crc_ = 0;
}

void OutputBuffer::HandToFollower()
{
    // Once: where no follower can be had, the word is taken here to the end.
    followerTried_ = true;
    // A pipe is not read back.
    if (fileStart_ < 0)
        return;
    // The writing thread tells the follower of each piece it writes: every piece
    // handed on is written first, so that none is in its hands while it gets one.
    if (!Flush())
        return;
    try {
        follower_ = std::make_unique<Follower>(fd_, fileStart_, crcTo_);
        following_ = false;
    } catch (const std::system_error&) {
        // No thread to be had.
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
    // What was taken as the bytes were added, then what the follower read of those
    // after them, then the rest read back on several threads.
    std::uint16_t crc = 0;
    std::int64_t done = 0;
    if (crcFrom_ == at && !crcSpoiled_ && crcTo_ <= at + count && (following_ || follower_)) {
        crc = crc_;
        done = crcTo_ - at;
        if (follower_ && follower_->From() == crcTo_) {
            std::vector<std::uint16_t> chunks = follower_->Stop();
            chunks.resize(
                std::min<std::size_t>(chunks.size(), static_cast<std::size_t>((count - done) / Follower::Chunk)));
            for (std::uint16_t chunk : chunks)
                crc = CombineMusicCrc(crc, chunk, Follower::Chunk);
            done += static_cast<std::int64_t>(chunks.size()) * Follower::Chunk;
        }
    }
    following_ = false;
    follower_.reset();
    const std::optional<std::uint16_t> rest =
        MusicCrcOfFile(fd_, start + at + done, start + at + count, MusicCrcThreads());
    if (!rest) {
        error_ = errno ? errno : EIO;
        return std::nullopt;
    }
    return CombineMusicCrc(crc, *rest, static_cast<std::uint64_t>(count - done));
}

bool OutputBuffer::Overwrite(std::int64_t at, std::span<const std::uint8_t> bytes)
{
    if (!Flush())
        return false;
    // Bytes the word was taken of change: it is read back from the output instead.
    if ((following_ || follower_) && at + static_cast<std::int64_t>(bytes.size()) > crcFrom_)
        crcSpoiled_ = true;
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
    if (writeBack_) {
        writeBack_->Written(written_);
        writingBack_ = written_;
        return;
    }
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
