#pragma once

// A cut of Layer III frames FIRST..LAST that decodes to exactly the samples these
// frames stand for in the whole file. The cut begins with the warm-up frames the bit
// reservoir and the decoder's overlap need (see Reservoir.h), the first of them made
// silent when its own audio data lies before the cut, and its Info frame carries a
// LAME extension whose encoder delay makes the decoder drop the warm-up frames'
// samples, and whose padding is the source's own when the cut ends with the file.

#include "mpeg/InfoFrame.h"
#include "mpeg/StreamWalker.h"
#include "mpeg/exact/Reservoir.h"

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
    {
    }

    void Add(const WalkedFrame& frame)
    {
        if (frames_.size() == capacity_)
            frames_.pop_front();
        frames_.push_back(frame);
        ++seen_;
    }
    const std::deque<WalkedFrame>& Frames() const { return frames_; }
    // Whether the window still holds the stream's first frame.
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
    bool limited = false;         // the reservoir reached further back than the delay expresses
    std::vector<ReplacedFrame> silenced;
};

// Plans the cut whose FIRST is the last frame of `window`, reading the side
// information of the window's frames through `reader`. Nothing when a read fails or
// a frame is not Layer III.
std::optional<LayerThreeCutPlan> PlanLayerThreeCut(BlockReader& reader, const WarmUpWindow& window);

// The LAME extension of a cut's Info frame: the source's own when it has one (its
// encoder string kept: some decoders apply the delay only for strings they know),
// with the delay of `warmUpFrames`, or the source's delay when there are none; the
// source's end padding when the cut ends with the file's last frame, else none.
// Nothing for a cut without warm-up frames of a source without an extension: its
// decoders drop nothing, and so must the cut's.
std::optional<LameExtension> CutLameExtension(const std::optional<InfoFrame>& source, std::int64_t warmUpFrames,
                               int samplesPerFrame, bool endsWithFile);

// The encoder string of an extension the cut writes where the source had none.
// Decoders honour the delay and padding fields only under a string of the LAME family.
inline const std::string CutEncoderString = "LAME";

// The line the command line shows when a cut could not hold all the audio data its
// first frames need.
std::string LimitedWarmUpText(std::int64_t first, std::int64_t warmUpFrames);

} // namespace korvane
