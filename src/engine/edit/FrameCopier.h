// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The copies the exact engine's cuts and appends are made of: a run of a source's
// bytes, and a range of its audio frames, onto an output buffer.

#include "engine/edit/OutputBuffer.h"
#include "engine/edit/SeekTablePositions.h"
#include "engine/exact/ExactStream.h"
#include "engine/exact/StreamWalker.h"
#include "engine/support/Failure.h"

#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

class WorkScope;
struct MadeFrame;
struct HeldFrame;

// A failed write onto the output, and a failed read of an input (EIO when the
// system gave no reason).
Failure WriteFailure(int error);
Failure ReadFailure(int error);

// Writes what the output buffer still holds.
Done Flushed(OutputBuffer& out);

// Copies bytes [from, to) of the source onto the output. A source that ends before
// `to` ended early after its frame `reached`.
Done CopyRange(int source, std::int64_t from, std::int64_t to, OutputBuffer& out, std::int64_t reached);

// The audio frames written onto an output, as its header frame tells them.
struct FrameCopy {
    std::int64_t frames = 0;
    std::int64_t bytes = 0;
    bool constant = true;
    int bitrateIndex = -1;

    // Counts a frame of `length` bytes with `header`.
    void Count(const FrameHeader& header, int length);
};

// What a copy writes in front of the first frame it writes, knowing that frame's
// header; false for a write that failed.
class BeforeFirstFrame {
public:
    virtual bool Place(const FrameHeader& first, OutputBuffer& out) = 0;

protected:
    ~BeforeFirstFrame() = default;
};

// What a copy does to every frame before it writes it: `frame` is a copy the hook
// may change in place (but not lengthen or shorten); `sourceFrame` is the frame's
// number in the source, 0 for a frame made for the output.
class FrameEditHook {
public:
    virtual void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, std::int64_t sourceFrame) = 0;

protected:
    ~FrameEditHook() = default;
};

// Copies audio frames of a source (never its header frame) onto the output, counted
// in `copy` and, when given, in the seek table's positions. Frames that follow each
// other in the reader's buffer are written from there in one piece, before the
// reader fills the buffer anew.
class FrameCopier {
public:
    FrameCopier(int source, const StreamFacts& facts, OutputBuffer& out, SeekTablePositions* table, FrameCopy& copy,
                WorkScope& scope);
    ~FrameCopier();
    FrameCopier(const FrameCopier&) = delete;
    FrameCopier& operator=(const FrameCopier&) = delete;

    // Copies frames first..last. A Layer III cut's `made` frames go in front of
    // FIRST, and what `before` writes in front of the first frame written. A source
    // that ends before frame LAST ended early after the last frame it holds whole.
    Done Copy(std::int64_t first, std::int64_t last, std::span<const MadeFrame> made = {},
              BeforeFirstFrame* before = nullptr);

    // Passes every frame written from now on through `hook` (none: as they are).
    void SetEdit(FrameEditHook* hook) { edit_ = hook; }
    // Keeps the frames from number `from` on in `held`, in order, rather than writing
    // them; a negative `from` keeps none.
    void SetHold(std::int64_t from, std::vector<HeldFrame>* held)
    {
        holdFrom_ = from;
        held_ = held;
    }
    // Writes one frame that is not the source's as read (a frame held and rewritten),
    // counted and edited as the frames copied are.
    Done Write(const FrameHeader& header, std::span<const std::uint8_t> bytes, std::int64_t sourceFrame);

private:
    void ResumeBefore(std::int64_t first);
    bool Put(const FrameHeader& header, const std::uint8_t* bytes, std::size_t length, std::int64_t sourceFrame);
    bool WriteRun();
    Failure Stopped();

    StreamWalker walker_;
    const StreamFacts& facts_;
    OutputBuffer& out_;
    SeekTablePositions* table_;
    FrameCopy& copy_;
    BeforeFirstFrame* before_ = nullptr;
    FrameEditHook* edit_ = nullptr;
    std::vector<std::uint8_t> edited_; // the copy of a frame the hook edits
    std::int64_t holdFrom_ = -1;
    std::vector<HeldFrame>* held_ = nullptr;
    std::int64_t number_ = 0; // the frames walked, the header frame not counted
    const std::uint8_t* run_ = nullptr;
    std::size_t runBytes_ = 0;
    bool writeFailed_ = false;
};

} // namespace korvane
