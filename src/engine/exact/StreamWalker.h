// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The exact engine's stream walker. It finds the first frame whose header is
// confirmed by the next header at the frame's computed length, and from there steps
// frame by frame, looking at the 4 header bytes of each frame only. When the next
// header is not where the last frame ends, it searches on for the next confirmed
// header and counts the bytes it passed over.
//
// The walker reads an open file in large blocks through one buffer of fixed size,
// so its memory is the same for any file, and it reports each block to the work
// hook's scope it is given, stopping when the scope says to stop.

#include "engine/exact/FrameHeader.h"
#include "engine/exact/StreamLayout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvane {

class WorkScope;

// A fixed buffer over a window of an open file, read with pread.
class BlockReader {
public:
    // Small enough to stay in the core's own cache from the read that fills it to the
    // look at its headers and the write of its frames, which a block of a megabyte
    // does not: reading in such blocks takes a quarter of the time.
    static constexpr std::size_t DefaultBlockSize = std::size_t{64} << 10;

    // Reads the bytes of [0, end) of the file; `end` is where the stream ends.
    BlockReader(int fd, std::int64_t end, std::size_t blockSize = DefaultBlockSize, WorkScope* scope = nullptr);

    // The `count` bytes at `offset`, or nullptr when they reach beyond the end, a
    // read failed or the work was cancelled. `count` is at most the block size. The
    // pointer stays valid until the next call.
    const std::uint8_t* At(std::int64_t offset, std::size_t count)
    {
        if (offset >= windowStart_ && offset + static_cast<std::int64_t>(count) <= windowEnd_)
            return buffer_.get() + (offset - windowStart_);
        return Refill(offset, count);
    }

    std::int64_t End() const { return end_; }
    int Error() const { return error_; }
    bool Cancelled() const { return cancelled_; }
    std::size_t BlockSize() const { return blockSize_; }

    // Whether the `count` bytes at `bytes` lie in the buffer as it is filled now.
    bool InBuffer(const std::uint8_t* bytes, std::size_t count) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(bytes),
                   start = reinterpret_cast<std::uintptr_t>(buffer_.get());
        return at >= start && at + count <= start + static_cast<std::uintptr_t>(windowEnd_ - windowStart_);
    }

    // Stops reading, as a cancel does, once `flag` is set (by another thread).
    void StopWhen(const std::atomic<bool>* flag) { stop_ = flag; }
    // Called before the buffer is filled anew, while the bytes it holds are still
    // there: a copy that writes straight from the buffer writes what it kept of them.
    void BeforeRefill(std::function<void()> call) { beforeRefill_ = std::move(call); }

private:
    const std::uint8_t* Refill(std::int64_t offset, std::size_t count);

    int fd_;
    std::int64_t end_;
    WorkScope* scope_;
    const std::atomic<bool>* stop_ = nullptr;
    std::function<void()> beforeRefill_;
    // Left uninitialised: only bytes read into it are ever looked at.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t blockSize_;
    std::int64_t windowStart_ = 0, windowEnd_ = 0;
    int error_ = 0;
    bool cancelled_ = false;
};

struct WalkedFrame {
    std::int64_t offset = 0;
    int length = 0;
    FrameHeader header;
};

class StreamWalker {
public:
    // Walks the stream of [layout.audioStart, layout.audioEnd) of the open file.
    StreamWalker(int fd, const StreamLayout& layout, WorkScope* scope = nullptr,
                 std::size_t blockSize = BlockReader::DefaultBlockSize);

    // The next whole frame; false at the end of the stream, on a read error or when
    // the work is cancelled (see Error and Cancelled). A frame cut short by the end
    // of the stream is not a frame: its bytes count as skipped.
    bool Next(WalkedFrame& frame);

    // Where the walker stands: at the frame it returns next, in step with its stream,
    // or (not synced) where it searches on for the next confirmed header.
    struct Position {
        std::int64_t offset = 0;
        FrameHeader reference;
        int freeUnpadded = 0;
        bool synced = true;
    };
    // Where it stands, as the offset of Here().
    std::int64_t Offset() const { return position_; }
    // Its position right after the frame Next returned last.
    Position Here() const { return {position_, reference_, freeUnpadded_, synced_}; }
    // Goes on from a position taken earlier with Here on the same file.
    void Resume(const Position& position)
    {
        position_ = position.offset;
        reference_ = position.reference;
        freeUnpadded_ = position.freeUnpadded;
        synced_ = position.synced;
    }

    // The bytes passed over outside frames so far.
    std::int64_t SkippedBytes() const { return skipped_; }
    int Error() const { return reader_.Error(); }
    bool Cancelled() const { return reader_.Cancelled(); }
    BlockReader& Reader() { return reader_; }

private:
    // The length of the frame of `header` at `offset`, measured for free format;
    // 0 when it cannot be told.
    int LengthAt(std::int64_t offset, const FrameHeader& header);
    // Whether a header at `offset` confirms a frame of `header`.
    bool ConfirmedBy(std::int64_t offset, const FrameHeader& header);
    // Whether `header`, at the walk's position, is the next frame of its stream with
    // the other choice of mono or two channels; it becomes the walk's header when the
    // frames after it keep to that choice.
    bool TurnsMode(const FrameHeader& header);
    std::optional<FrameHeader> HeaderAt(std::int64_t offset);

    BlockReader reader_;
    std::int64_t position_;
    std::int64_t end_;
    bool synced_ = false;
    FrameHeader reference_;
    int freeUnpadded_ = 0; // a free-format stream's frame length without padding
    std::int64_t skipped_ = 0;
};

// The largest frame a free-format stream may have, bounding the search for the
// header that ends its first frame.
inline constexpr int LongestFreeFrame = 8192;

} // namespace korvane
