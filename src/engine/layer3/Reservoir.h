// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The warm-up of a Layer III cut. A decoder that starts at frame FIRST of a Layer III
// stream lacks two things: the audio data that FIRST and the frames just before it
// keep in earlier frames (the bit reservoir), and the two granules before FIRST that
// its filters overlap with FIRST's first granule. A cut therefore begins with as few
// frames before FIRST as hold all the audio data of those two granules and of FIRST,
// and tells the decoder, as encoder delay, to drop the samples of those frames.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

// One frame's part in the byte stream of audio data.
struct LayerThreeFrameData {
    std::uint32_t mainDataBytes = 0; // the frame's bytes after its side information
    std::uint16_t mainDataBegin = 0; // how far back in that stream its own data begins
};

// The samples a decoder adds in front of every Layer III stream by itself; the
// encoder delay field of the LAME extension counts the samples beyond them.
inline constexpr int DecoderDelaySamples = 529;
// The largest encoder delay the 12-bit field holds.
inline constexpr int LargestEncoderDelay = 4095;

// The most warm-up frames whose samples the delay field can make a decoder drop:
// 4 in MPEG-1 (1152 samples a frame), 8 in MPEG-2 and 2.5 (576).
constexpr int MostWarmUpFrames(int samplesPerFrame)
{
    return (LargestEncoderDelay + DecoderDelaySamples) / samplesPerFrame;
}

// The encoder delay that makes a decoder drop exactly `warmUpFrames` frames.
constexpr int WarmUpEncoderDelay(int warmUpFrames, int samplesPerFrame)
{
    return warmUpFrames * samplesPerFrame - DecoderDelaySamples;
}

struct WarmUpPlan {
    // Frames to put in front of FIRST.
    std::size_t warmUpFrames = 0;
    // True when the audio data FIRST needs lies further back than the delay field can
    // make a decoder skip; the cut then holds the most warm-up frames it can, and its
    // first frames do not decode as in the whole file.
    bool limited = false;
    // The frames of the cut whose own audio data begins before the cut: they are to be
    // made silent, since a decoder would otherwise decode whatever bytes it has, or
    // complain. Each still points back (`mainDataBegin`) to where the next frame's
    // data begins, within the cut, since a decoder lets go of the bytes before the
    // place a frame points to.
    struct Silenced {
        std::size_t index = 0; // counted from 0 at the cut's first frame
        int mainDataBegin = 0;
        friend bool operator==(const Silenced&, const Silenced&) = default;
    };
    std::vector<Silenced> silenced;
};

// Plans the warm-up of a cut that begins at the last frame of `frames`. `frames` are
// the frames that end with FIRST, in order: at least MostWarmUpFrames + 1 of them, or
// all frames from the start of the stream when `startsStream` is true.
// `lowSamplingFrequency` is true for MPEG-2 and 2.5, where a frame holds one granule.
WarmUpPlan PlanWarmUp(std::span<const LayerThreeFrameData> frames, bool lowSamplingFrequency, int samplesPerFrame,
                      bool startsStream);

} // namespace korvane
