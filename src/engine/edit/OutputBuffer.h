// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The bytes the exact engine writes onto an output, gathered into large writes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

class OutputBuffer {
public:
    explicit OutputBuffer(int fd);

    // Adds `count` bytes after those added before; false once a write has failed.
    bool Append(const std::uint8_t* bytes, std::size_t count);
    // Writes what is gathered onto the output; false once a write has failed.
    bool Flush();
    // Writes what is gathered, then `bytes` over those added `at` bytes after the
    // first, which they replace one for one (a header frame written once the frames
    // after it are known). The output's position is left after the last byte added.
    bool Overwrite(std::int64_t at, std::span<const std::uint8_t> bytes);

    // Bytes handed to Append so far.
    std::int64_t Written() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }
    // The system's error number of the write that failed; 0 while none has.
    int Error() const { return error_; }

private:
    bool Put(const std::uint8_t* bytes, std::size_t count);

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t written_ = 0; // bytes that reached the output
    int error_ = 0;
};

} // namespace korvane
