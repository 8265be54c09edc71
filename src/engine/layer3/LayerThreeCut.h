// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A cut of Layer III frames FIRST..LAST that decodes to exactly the samples these
// frames stand for in the whole file. The cut begins with the warm-up frames the bit
// reservoir and the decoder's overlap need (see Reservoir.h), the first of them made
// silent when its own audio data lies before the cut, and its Info frame carries a
// LAME extension whose encoder delay makes the decoder drop the warm-up frames'
// samples, and whose padding is the source's own when the cut ends with the file.

#include "engine/exact/InfoFrame.h"
#include "engine/exact/StreamWalker.h"
#include "engine/layer3/Reservoir.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// The frames the walker passed last, up to the most a cut may put in front of FIRST.
class WarmUpWindow {
public:
    explicit WarmUpWindow(int samplesPerFrame)
        : capacity_(static_cast<std::size_t>(MostWarmUpFrames(samplesPerFrame)) + 1)
    {}

    void Add(const WalkedFrame& frame)
    {
        if (frames_.size() == capacity_)
            frames_.pop_front();
        frames_.push_back(frame);
        ++seen_;
    }
    const std::deque<WalkedFrame>& Frames() const { return frames_; }
    std::int64_t Capacity() const { return static_cast<std::int64_t>(capacity_); }
    // Whether the window still holds the stream's first frame (the walk began there,
    // or at most the window's capacity of frames before FIRST).
    bool StartsStream() const { return seen_ <= capacity_; }

private:
    std::size_t capacity_;
    std::deque<WalkedFrame> frames_;
    std::size_t seen_ = 0;
};

// A frame of the cut to be written with other bytes than the source's.
struct ReplacedFrame {
    std::int64_t offset = 0; // in the source
    std::vector<std::uint8_t> bytes;
};

struct LayerThreeCutPlan {
    std::int64_t firstOffset = 0; // the source offset of the cut's first frame
    std::int64_t warmUpFrames = 0;
    bool limited = false; // the reservoir reached further back than the delay expresses
    std::vector<ReplacedFrame> silenced;
};

// Puts the warm-up frames in front of FIRST while a Layer III extraction walks its
// source: the extraction shows it every frame before FIRST, then asks for the frames
// to write before FIRST.
class LayerThreeLeadIn {
public:
    explicit LayerThreeLeadIn(int samplesPerFrame) : window_(samplesPerFrame) {}

    void Pass(const WalkedFrame& frame) { window_.Add(frame); }
    // How many frames before FIRST the lead-in wants to be shown.
    std::int64_t FramesLookedAt() const { return window_.Capacity(); }

    // Plans the cut at FIRST, `first`. False when a read failed.
    bool Begin(BlockReader& reader, const WalkedFrame& first);
    // Hands each warm-up frame, with the bytes to write for it, to `put` (a callable
    // taking the frame and a pointer to its bytes, returning false to stop). False
    // when a read failed or `put` stopped.
    template <typename Put>
    bool PutWarmUp(BlockReader& reader, Put put) const;

    const LayerThreeCutPlan& Plan() const { return plan_; }

private:
    WarmUpWindow window_;
    LayerThreeCutPlan plan_;
};

// Plans the cut whose FIRST is the last frame of `window`, reading the side
// information of the window's frames through `reader`. Nothing when a read fails or
// a frame is not Layer III.
std::optional<LayerThreeCutPlan> PlanLayerThreeCut(BlockReader& reader, const WarmUpWindow& window);

template <typename Put>
bool LayerThreeLeadIn::PutWarmUp(BlockReader& reader, Put put) const
{
    const auto& frames = window_.Frames();
    std::size_t silenced = 0;
    for (std::size_t i = frames.size() - 1 - static_cast<std::size_t>(plan_.warmUpFrames); i + 1 < frames.size(); ++i) {
        const WalkedFrame& frame = frames[i];
        const std::uint8_t* bytes = nullptr;
        if (silenced < plan_.silenced.size() && plan_.silenced[silenced].offset == frame.offset)
            bytes = plan_.silenced[silenced++].bytes.data();
        else
            bytes = reader.At(frame.offset, static_cast<std::size_t>(frame.length));
        if (!bytes || !put(frame, bytes))
            return false;
    }
    return true;
}

// The bytes to write for FIRST itself: its silenced copy when the plan silences it
// (only when the reservoir reached beyond the warm-up), else nullptr.
const std::uint8_t* SilencedFirst(const LayerThreeCutPlan& plan, const WalkedFrame& first);

// Where a cut lies in its source: frames first..last of frameCount, the first
// `warmUpFrames` of them written before first.
struct CutPlace {
    std::int64_t first = 1;
    std::int64_t last = 1;
    std::int64_t frameCount = 1;
    std::int64_t warmUpFrames = 0;
    int samplesPerFrame = 1152;
};

// The LAME extension of a cut's Info frame: the source's own when it has one (its
// encoder string kept: some decoders apply the delay only for strings they know),
// with the delay that makes a decoder drop the warm-up frames' samples (more, when
// FIRST's own samples lie partly in the source's encoder delay), and the part of the
// source's end padding that lies in the cut's frames: all of it when the cut ends with
// the file, none when the padding lies wholly in the frames after it. Nothing for a
// cut without warm-up frames of a source without an extension: decoders drop nothing
// of that source, and so must they of the cut.
std::optional<LameExtension> CutLameExtension(const std::optional<InfoFrame>& source, const CutPlace& place);

// The encoder string of an extension the cut writes where the source had none.
// Decoders honour the delay and padding fields only under a string of the LAME family.
inline const std::string CutEncoderString = "LAME";

// The line the command line shows when a cut could not hold all the audio data its
// first frames need.
std::string LimitedWarmUpText(std::int64_t first, std::int64_t warmUpFrames);

} // namespace korvane
