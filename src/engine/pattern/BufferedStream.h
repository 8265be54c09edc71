// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A file read or written through a buffer of 1000 bytes, with a state that is ok or
// failed; once failed, a stream stays failed. The byte read and write are the hot
// path of every scan: they stay inline and touch only the buffer, and the file is
// asked for 1000 bytes at a time out of line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvane {

class BufferedStream {
public:
    static constexpr std::size_t BufferSize = 1000;

    enum class Access {
        Read,   // an existing file, for reading only
        Create, // created empty, emptying an existing file of that name
    };

    // When the file cannot be opened or created the stream is made all the same,
    // in the failed state.
    BufferedStream(const std::string& name, Access access);

    // A stream over a descriptor the caller opened and keeps: Read takes the file
    // from its first byte, whatever the descriptor's position, without moving that
    // position, so several scans of one open file each see the whole file; Create
    // writes at the descriptor's position. Release flushes but does not close it.
    BufferedStream(int fd, Access access);
    ~BufferedStream();
    BufferedStream(const BufferedStream&) = delete;
    BufferedStream& operator=(const BufferedStream&) = delete;

    bool Failed() const { return failed_; }

    // The system's error number of the failure: 0 while the stream is ok, and also
    // when a read failed only because the end of the file was reached.
    int Error() const { return error_; }

    // Length of the file in bytes; -1 when the stream has failed.
    std::int64_t Size() const;

    // The next byte of the file. At the end of the file, on a read error and on a
    // failed stream the read fails: it delivers 0x00 and the stream is failed.
    std::uint8_t ReadByte()
    {
        if (readNext_ != readEnd_) [[likely]]
            return *readNext_++;
        return RefillAndRead();
    }

    // The bytes the buffer still holds, taken all at once, refilling it from the
    // file first when it is empty. Empty when the read fails as ReadByte's would.
    // Scans that look at many bytes per step read through this.
    std::span<const std::uint8_t> ReadBuffered();

    // Puts a byte into the buffer; a full buffer is written to the file. An error or
    // a short write fails the stream, and on a failed stream a write does nothing.
    void WriteByte(std::uint8_t byte)
    {
        if (writeNext_ != writeEnd_) [[likely]] {
            *writeNext_++ = byte;
            return;
        }
        FlushAndWrite(byte);
    }

    // The same as WriteByte on each byte in turn, a buffer's worth at a time: the
    // file is still written 1000 bytes at a time.
    void WriteBytes(std::span<const std::uint8_t> bytes);

    // Writes out the buffered bytes unless the stream has failed and closes the
    // file. Returns false when the stream has failed. The destructor releases a
    // stream that is still open; releasing twice does nothing more.
    bool Release();

private:
    std::uint8_t RefillAndRead();
    bool Refill();
    void FlushAndWrite(std::uint8_t byte);
    bool Flush();
    void Fail(int error);
    // Readies the open descriptor for its access: a folder is refused for reading,
    // the buffer is made empty for writing.
    void Begin();

    int fd_ = -1;
    bool borrowed_ = false;
    std::int64_t readOffset_ = 0; // where a borrowed descriptor is read next
    bool failed_ = false;
    int error_ = 0;
    // An empty range in the direction the stream does not go, so that a read of a
    // created stream or a write of a read stream falls through to the slow path.
    const std::uint8_t* readNext_ = nullptr;
    const std::uint8_t* readEnd_ = nullptr;
    std::uint8_t* writeNext_ = nullptr;
    std::uint8_t* writeEnd_ = nullptr;
    Access access_;
    std::array<std::uint8_t, BufferSize> buffer_;
};

} // namespace korvane
