// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The header frame (Xing or Info) of a plan's output: made anew for the
// output's frames, whose count, bytes and seek table are known only once they are
// written, so a stand-in of its length goes first and the true frame over it last.

#include "engine/edit/FrameCopier.h"
#include "engine/edit/OutputBuffer.h"
#include "engine/edit/SeekTablePositions.h"
#include "engine/exact/ExactStream.h"
#include "engine/exact/InfoFrame.h"
#include "engine/support/Failure.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane {

// The new header frame of an output whose source's frame was `old`: the Info/Xing
// choice kept, a VBRI frame written as Xing, and Info turned to Xing when the
// output's bit rate does not stay the same.
InfoFrame NewInfoFrame(const InfoFrame& old, bool constant, std::uint32_t frames);

// The place of an output's header frame: a stand-in of the frame's length written
// where the frame goes, and the true frame written over it.
class HeaderFrameSlot {
public:
    // Writes the stand-in of `length` bytes after what `out` holds.
    bool Reserve(OutputBuffer& out, std::size_t length);
    // The stand-in's length; 0 while none is written.
    std::size_t Length() const { return length_; }
    // Where the stand-in begins, counted from the output's first byte.
    std::int64_t At() const { return at_; }
    // Where the bytes after the stand-in begin, counted from the output's first.
    std::int64_t End() const { return at_ + static_cast<std::int64_t>(length_); }
    // Writes what `out` still holds, then `frame` over the stand-in, every seek and
    // write checked.
    Done Fill(OutputBuffer& out, const std::vector<std::uint8_t>& frame) const;
    // Gives a LAME extension the music check word of the `audioBytes` bytes written
    // right after the stand-in: the output's own frames, whatever the source's word was.
    Done SetMusicCrc(OutputBuffer& out, std::int64_t audioBytes, std::optional<LameExtension>& lame) const;

private:
    std::int64_t at_ = 0;
    std::size_t length_ = 0;
};

// The header frame of a plan's output: the first source's, made anew for the
// output's frames, or for a Layer III output that drops samples from a source that
// has none, an Info frame that carries the output's LAME extension. It goes in front
// of the first frame written.
class PlanHeaderFrame final : public BeforeFirstFrame {
public:
    // An output of `frames` frames whose header frame is made from that of the
    // stream `facts` tell. A Layer III output (`ownLame`) carries the extension
    // `lame`, any other the source's own.
    PlanHeaderFrame(const StreamFacts& facts, bool ownLame, const std::optional<LameExtension>& lame,
                    std::uint32_t frames);

    // The positions of the seek table, when the cut has a header frame.
    SeekTablePositions* Table() { return source_ ? &table_ : nullptr; }

    // Writes the stand-in in front of the first frame written, whose sampling rate,
    // version and channels it takes where the stream changes them on the way: a
    // reader takes it for a frame of the stream it stands before.
    bool Place(const FrameHeader& first, OutputBuffer& out) override;

    // Writes what `out` still holds and, when the stand-in was placed, the true
    // frame over it, for the frames `copy` wrote.
    Done Finish(OutputBuffer& out, const FrameCopy& copy) const;

    // Reads the music check word back only at the end, and only when Finish still
    // wants it: for an output whose header frame another is likely to replace whole.
    void DeferMusicCrc() { followMusicCrc_ = false; }
    // Whether the stand-in lies at `at` (from the output's first byte) and is
    // `length` bytes long: a frame of that length written there replaces it whole.
    bool Occupies(std::int64_t at, std::size_t length) const
    {
        return placed_ && slot_.At() == at && slot_.Length() == length;
    }
    // Writes what `out` still holds, then `frame` over the stand-in it Occupies.
    Done FinishWith(OutputBuffer& out, const std::vector<std::uint8_t>& frame) const { return slot_.Fill(out, frame); }

private:
    InfoFrame Content(bool constant, std::uint32_t count) const;

    const StreamFacts& facts_;
    bool ownLame_;
    std::optional<LameExtension> lame_;
    std::uint32_t frames_;
    std::optional<InfoFrame> source_; // the header frame the cut's is made from
    FrameHeader header_;
    SeekTablePositions table_;
    HeaderFrameSlot slot_;
    bool placed_ = false;
    bool followMusicCrc_ = true;
};

} // namespace korvane
