// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/StreamWalker.h"

#include "engine/support/Posix.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace korvane {

// Finds the frames of an audio stream one after another, reading the file through a single block
// buffer. While synced, each call of Next takes the frame at the current position if its header
// goes on with the reference header; otherwise it searches byte by byte for a header that the
// following one confirms, and counts the bytes passed over as skipped. Position, reference header
// and free-format length carry over between calls. Failed reads and cancels stay set in the reader
// and surface as null pointers, so Next asks the reader before it takes a null for lost sync or
// the end.
BlockReader::BlockReader(int fd, std::int64_t end, std::size_t blockSize, WorkScope* scope)
    : fd_(fd), end_(end), scope_(scope), buffer_(new std::uint8_t[blockSize]), blockSize_(blockSize)
{}

// Fills the buffer from `offset` on, so the requested byte is its first. The returned pointer
// holds only until the next refill, which overwrites the same buffer.
const std::uint8_t* BlockReader::Refill(std::int64_t offset, std::size_t count)
{
    // An earlier error or cancel makes every later refill fail too. A request larger than one
    // block can't be met, so a block must hold at least the four bytes of a header.
    if (error_ != 0 || cancelled_ || offset < 0 || offset + static_cast<std::int64_t>(count) > end_ ||
        count > blockSize_)
        return nullptr;
    if ((scope_ && !scope_->Progress(offset)) || (stop_ && stop_->load(std::memory_order_relaxed))) {
        cancelled_ = true;
        return nullptr;
    }
    if (beforeRefill_)
        beforeRefill_();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(blockSize_), end_ - offset));
    std::size_t done = 0;
    while (done < want) {
        const ssize_t got = RetryOnInterrupt([&] {
            return ::pread(fd_, buffer_.get() + done, want - done,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        });
        if (got <= 0) {
            // A file that shrinks while it is read ends where it now ends.
            if (got < 0)
                error_ = errno;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    windowStart_ = offset;
    windowEnd_ = offset + static_cast<std::int64_t>(done);
    if (error_ != 0)
        return nullptr;
    // The reader's end moves down to what was really read: with an end of 10000, a refill at 8192
    // that gets 1000 bytes sets it to 9192, and later requests beyond that fail without a read.
    if (done < want)
        end_ = windowEnd_;
    if (offset + static_cast<std::int64_t>(count) > windowEnd_)
        return nullptr;
    return buffer_.get();
}

StreamWalker::StreamWalker(int fd, const StreamLayout& layout, WorkScope* scope, std::size_t blockSize)
    : reader_(fd, layout.audioEnd, blockSize, scope), position_(layout.audioStart), end_(layout.audioEnd)
{}

std::optional<FrameHeader> StreamWalker::HeaderAt(std::int64_t offset)
{
    const std::uint8_t* bytes = reader_.At(offset, 4);
    if (!bytes)
        return std::nullopt;
    return DecodeFrameHeader(bytes);
}

// 0 means that no length was found or that a read failed; the caller tells the two apart by the
// reader's state.
int StreamWalker::LengthAt(std::int64_t offset, const FrameHeader& header)
{
    if (!header.FreeFormat())
        return header.Length();
    // Free format: the frame ends at the next header of the same stream that is in
    // turn followed by one where the same unpadded length puts it, or by the end.
    const std::int64_t limit = std::min(end_, offset + LongestFreeFrame);
    for (std::int64_t at = offset + 4; at + 4 <= limit; ++at) {
        const std::uint8_t* byte = reader_.At(at, 1);
        if (!byte)
            return 0;
        if (*byte != 0xFF)
            continue;
        std::optional<FrameHeader> next = HeaderAt(at);
        if (!next || !SameStream(header, *next))
            continue;
        // With one-byte slots, a padded frame at 1000 and a candidate at 1418 give 418 - 1 = 417
        // unpadded bytes. If the candidate has no padding, the third header must then stand at
        // 1835.
        int unpadded = static_cast<int>(at - offset) - (header.padding ? header.SlotBytes() : 0);
        if (unpadded <= 0)
            continue;
        std::int64_t after = at + next->LengthWithoutPadding(unpadded);
        if (after == end_)
            return static_cast<int>(at - offset);
        std::optional<FrameHeader> third = after + 4 <= end_ ? HeaderAt(after) : std::nullopt;
        if (third && SameStream(header, *third))
            return static_cast<int>(at - offset);
    }
    return 0;
}

bool StreamWalker::ConfirmedBy(std::int64_t offset, const FrameHeader& header)
{
    // The last frame has no header after it, so ending exactly at the stream's end confirms it.
    // One to three leftover bytes do not.
    if (offset == end_)
        return true;
    std::optional<FrameHeader> next = offset + 4 <= end_ ? HeaderAt(offset) : std::nullopt;
    return next && SameStream(header, *next);
}

bool StreamWalker::TurnsMode(const FrameHeader& header)
{
    // With the mode made equal, any difference that remains means another stream.
    FrameHeader other = reference_;
    other.modeCode = header.modeCode;
    if (!SameStream(header, other))
        return false;
    // A stream may change between one and two channels from one frame to the next,
    // for a single frame as well: the frame is the stream's when the header after it
    // goes on with either.
    const std::int64_t after =
        position_ + (header.FreeFormat() ? header.LengthWithoutPadding(freeUnpadded_) : header.Length());
    if (after > end_)
        return false;
    // The new mode is tried first and becomes the reference. If only the old mode goes on, this
    // was a single frame and the reference stays, so the next frame matches directly.
    if (ConfirmedBy(after, header)) {
        reference_ = header;
        return true;
    }
    return ConfirmedBy(after, reference_);
}

bool StreamWalker::Next(WalkedFrame& frame)
{
    for (;;) {
        if (synced_) {
            std::optional<FrameHeader> header = HeaderAt(position_);
            if (header && (SameStream(*header, reference_) || TurnsMode(*header))) {
                int length = header->FreeFormat() ? header->LengthWithoutPadding(freeUnpadded_) : header->Length();
                // A frame cut off by the end is not handed out; sync is dropped and its bytes go
                // to the search.
                if (position_ + length <= end_) {
                    frame = {position_, length, *header};
                    position_ += length;
                    return true;
                }
            }
            // Checked before sync is dropped, since a header that could not be read says nothing
            // about the stream.
            if (reader_.Error() != 0 || reader_.Cancelled())
                return false;
            synced_ = false;
        }

        // Searches for the next header that the one after it confirms.
        std::int64_t at = position_;
        for (; at + 4 <= end_; ++at) {
            const std::uint8_t* byte = reader_.At(at, 4);
            if (!byte)
                break;
            if (byte[0] != 0xFF)
                continue;
            std::optional<FrameHeader> header = HeaderAt(at);
            if (!header)
                continue;
            int length = LengthAt(at, *header);
            if (length <= 0 || at + length > end_ || !ConfirmedBy(at + length, *header))
                continue;
            // `position_` stays where the search began until a frame is found, so each gap is
            // added once: from 5000 to a header at 5120 adds 120.
            skipped_ += at - position_;
            position_ = at;
            reference_ = *header;
            // Kept without padding because padding varies from frame to frame; each later
            // free-format length is worked out from this and the frame's own header.
            freeUnpadded_ = length - (header->padding ? header->SlotBytes() : 0);
            synced_ = true;
            break;
        }
        if (synced_)
            continue;
        if (reader_.Error() != 0 || reader_.Cancelled())
            return false;
        // Nothing more was found, so the rest counts as skipped. Moving to the end keeps a further
        // call from adding it again.
        skipped_ += end_ - position_;
        position_ = end_;
        return false;
    }
}

} // namespace korvane
