// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The bytes the exact engine writes onto an output, gathered into large writes. A
// long output is written on a thread of its own, one gathered piece behind the
// bytes being gathered, so that reading and editing the frames and writing them go
// on at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

class OutputBuffer {
public:
    explicit OutputBuffer(int fd);

    // Adds `count` bytes after those added before; false once a write has failed
    // (a write on the writing thread tells its failure here, at a later piece).
    bool Append(const std::uint8_t* bytes, std::size_t count);
    // Adds the bytes `bytes` holds, as Append does, but hands a long run on to be
    // written in its own storage rather than copying it; `bytes` comes back empty,
    // with storage to be filled anew. False once a write has failed.
    bool AppendTaking(std::vector<std::uint8_t>& bytes);
    // Writes what is gathered onto the output, and waits for every write handed on;
    // false once a write has failed.
    bool Flush();
    // Writes what is gathered, then `bytes` over those added `at` bytes after the
    // first, which they replace one for one (a header frame written once the frames
    // after it are known). The output's position is left after the last byte added.
    bool Overwrite(std::int64_t at, std::span<const std::uint8_t> bytes);

    // Takes the music check word of the bytes from `at` bytes after the first on as
    // they are added, while they are still in the processor's cache, and those of a
    // long output after its first stretch as they reach the output, read back on a
    // thread of its own: a long output's word is then mostly known when its last
    // byte is written. Nothing is followed when bytes from `at` on were added already.
    void FollowMusicCrc(std::int64_t at);
    // Writes what is gathered, then gives the music check word (MusicCrc.h) of the
    // `count` bytes written `at` bytes after the first: what was followed of them,
    // unless some were overwritten since, and the rest read back on several threads.
    // nullopt, with Error() set, when they cannot be read.
    std::optional<std::uint16_t> MusicCrcOf(std::int64_t at, std::int64_t count);

    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Bytes handed to Append so far.
    std::int64_t Written() const { return handed_ + static_cast<std::int64_t>(buffer_.size()); }
    // The system's error number of the write that failed; 0 while none has. Known
    // for certain after an Append or Flush that returned false.
    int Error() const { return error_; }

private:
    class Follower;
    class Writer;
    class WriteBack;

    // Starts a follower from where the word taken so far ends.
    void HandToFollower();
    // Hands the gathered bytes on to be written; false once a write has failed.
    bool HandOn();
    bool Put(const std::uint8_t* bytes, std::size_t count);
    // Starts the disk's writing of the stretch written since the last start.
    void StartWriteBack();
    // Where the output's first byte lies in the file; -1 with Error() set when unknown.
    std::int64_t Start();

    int fd_;
    std::unique_ptr<Follower> follower_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t handed_ = 0;  // bytes handed on to be written
    std::int64_t written_ = 0; // bytes that reached the output (on the writing thread)
    // Where the output's first byte lies in the file (-1: not a file that is written
    // back, such as a pipe), and the bytes after it whose writing back has begun.
    std::int64_t fileStart_ = -1;
    std::int64_t writingBack_ = 0;
    // Set by the writing thread when a write fails, and read by the one adding bytes
    // while the next piece may be being written.
    std::atomic<int> error_ = 0;
    // The word of the bytes [crcFrom_, crcTo_) added so far, while followed.
    bool following_ = false;
    bool crcSpoiled_ = false; // some of the followed bytes were overwritten
    bool followerTried_ = false;
    std::int64_t crcFrom_ = 0, crcTo_ = 0;
    std::uint16_t crc_ = 0;
    bool alone_ = false;                   // no thread could be had for the writing: it is done here
    std::unique_ptr<WriteBack> writeBack_; // starts the disk's writing on a thread of its own
    // Last, so that it ends first and writes what it still holds before the rest goes.
    std::unique_ptr<Writer> writer_;
};

} // namespace korvane
