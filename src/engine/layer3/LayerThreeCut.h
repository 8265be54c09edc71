// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A cut of Layer III audio at any sample: whole frames FIRST..LAST, the warm-up
// frames FIRST needs in front of them (see Reservoir.h), and a LAME extension whose
// encoder delay and padding make a gapless decoder play exactly the asked samples:
// the delay drops the warm-up frames' samples and those of FIRST before the first
// asked one, the padding those of LAST after the last asked one.

#include "engine/exact/ExactStream.h"
#include "engine/exact/InfoFrame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

// Where a cut lies in its source's frames.
struct StreamCut {
    std::int64_t first = 1;
    std::int64_t last = 1;
    // The samples of the stream from FIRST's first one to the first asked one; more
    // than a frame's when the source's own delay reaches past FIRST.
    std::int64_t startOffset = 0;
    // The samples of LAST after the last asked one.
    std::int64_t endRest = 0;
    // The cut ends where the source's playable samples end.
    bool toEnd = false;
};

// The cut of frames first..last: their samples, but for those the source's own delay
// and padding keep from being played.
StreamCut FramesCut(const StreamFacts& facts, std::int64_t first, std::int64_t last);
// The cut of samples [from, to) of what a gapless decoder plays of the source.
StreamCut SamplesCut(const StreamFacts& facts, std::int64_t from, std::int64_t to);

// A frame made for a cut: silent, its side information zero, its audio data area
// holding the reservoir bytes the frames after it draw on, at its end.
struct MadeFrame {
    FrameHeader header;
    std::vector<std::uint8_t> bytes;
};

struct LayerThreeCutPlan {
    std::int64_t sourceWarmUp = 0; // source frames written before FIRST
    std::vector<MadeFrame> made;   // written before those
    std::int64_t reservoirBytes = 0;

    std::int64_t WarmUpFrames() const { return sourceWarmUp + static_cast<std::int64_t>(made.size()); }
};

// Plans the warm-up of `cut`, walking the source from the checkpoint before it to
// the last frame that may still reach back before the warm-up frames. A failed read
// is the result; a source that ends before FIRST ended early.
Done PlanLayerThreeCut(int source, const StreamFacts& facts, const StreamCut& cut, LayerThreeCutPlan& plan);

// The silent frames that carry `reservoir` for the frames after them, in order: one
// frame of `like`'s stream, at `like`'s bit rate when its audio data area holds the
// bytes and at the lowest that does otherwise; in free format (`freeLength` the
// stream's frame length without padding) as many frames as the bytes need. An empty
// `reservoir` gives one frame at `like`'s rate.
std::vector<MadeFrame> MakeSilentFrames(const FrameHeader& like, int freeLength,
                                        std::span<const std::uint8_t> reservoir);

// The LAME extension of a cut's Info frame: the source's own when it has one (its
// encoder string kept: some decoders apply the delay only for strings they know),
// else one of CutEncoderString, with the cut's delay and padding. Nothing for a cut
// of a source without an extension that drops no sample at either end: decoders
// play that source whole, and so they play the cut.
std::optional<LameExtension> CutLameExtension(const std::optional<InfoFrame>& source, const StreamCut& cut,
                                              std::int64_t warmUpFrames, int samplesPerFrame);

// The encoder string of an extension the cut writes where the source had none.
// Decoders honour the delay and padding fields only under a string of the LAME family.
inline constexpr const char* CutEncoderString = "LAME";

} // namespace korvane
