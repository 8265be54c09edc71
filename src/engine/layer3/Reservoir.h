// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The warm-up of a Layer III cut. A decoder that starts at frame FIRST of a Layer III
// stream lacks two things: the two granules before FIRST that its filters overlap
// with FIRST's first granule, and the audio data that the cut's first frames keep in
// earlier frames (the bit reservoir). A cut therefore begins with the frames that
// hold those two granules (FIRST-1 in MPEG-1, FIRST-2 and FIRST-1 in MPEG-2 and 2.5),
// and before them, when they or later frames draw on bytes from further back, with a
// silent frame made for the cut that carries exactly those bytes. The encoder delay
// of the cut's LAME extension then makes the decoder drop the samples of all of them.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane {

// One frame's part in the byte stream of audio data.
struct LayerThreeFrameData {
    std::uint32_t mainDataBytes = 0; // the frame's bytes after its side information
    std::uint16_t mainDataBegin = 0; // how far back in that stream its own data begins
};

// The largest encoder delay or padding the 12-bit fields hold.
inline constexpr int LargestEncoderDelay = 4095;

// The furthest back a frame's audio data may begin: the 9 bits of MPEG-1's
// main_data_begin, the 8 bits of MPEG-2 and 2.5's.
constexpr int LongestReach(bool lowSamplingFrequency) { return lowSamplingFrequency ? 255 : 511; }

// The frames before FIRST that hold the two granules before it.
constexpr int GranuleFrames(bool lowSamplingFrequency) { return lowSamplingFrequency ? 2 : 1; }

// How many bytes of audio data from before the first of `frames` the frames draw on.
// `frames` begin with the cut's first source frame and go on as far as a frame may
// still reach back before it (or to the cut's end).
std::int64_t ReservoirBytesNeeded(std::span<const LayerThreeFrameData> frames);

} // namespace korvane
