// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Where the gain of an MPEG audio frame lives, and changing it without decoding.
//
// Layer III: every granule of every channel has an 8-bit `global_gain` in the side
// information; one step more is 2^(1/4) louder in amplitude (1.5 dB). The CRC of a
// protected frame covers the side information, so it is recomputed.
//
// Layer I and II: every subband with bits allocated has 6-bit scalefactor indices;
// one index less is 2^(1/3) louder (about 2 dB), and 63 is no scalefactor. Their CRC
// covers the bit allocation (and the scfsi), not the scalefactors, so it stays.
//
// A gain step here is always "one step louder": +1 adds one to every global_gain, or
// takes one from every scalefactor index. Everything is a pure function over the
// bytes of one frame (header first).

#include "engine/exact/FrameHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvane {

// The dB of one gain step of a layer: 1.5 in Layer III, 20 log10 2^(1/3) otherwise.
double GainStepDecibels(int layer);

// The lowest and highest gain field of a frame (global_gain, or scalefactor index),
// over every granule and channel (every subband with bits allocated).
struct GainFields {
    int lowest = 0, highest = 0;
    bool any = false; // false for a Layer I or II frame with no bits allocated

    void Take(int value)
    {
        lowest = any ? std::min(lowest, value) : value;
        highest = any ? std::max(highest, value) : value;
        any = true;
    }
    void Take(const GainFields& other)
    {
        if (other.any) {
            Take(other.lowest);
            Take(other.highest);
        }
    }
};

// The gain fields of the frame, or nothing when its bytes are not a whole frame of
// a layer whose fields can be read (a Layer II frame in free format, whose
// allocation table depends on a bit rate its header does not give).
std::optional<GainFields> ReadGainFields(std::span<const std::uint8_t> frame, const FrameHeader& header);

// The steps by which every field of `fields` can be made louder (positive) or
// quieter (negative) without leaving its range: [lowest, highest] of steps.
struct StepLimits {
    int quietest = 0, loudest = 0;
    int Clamp(int steps) const { return steps < quietest ? quietest : steps > loudest ? loudest : steps; }
};
StepLimits LimitsOf(const GainFields& fields, int layer);

// Makes the frame louder by `steps[g]` steps in its granule g (Layer III: 2 granules
// in MPEG-1, 1 otherwise; Layer I and II: the three parts of 12 samples a
// scalefactor covers in Layer II, and the one of Layer I, which take steps[0]),
// each field held within its range, so that the frame stays valid; recomputes the
// CRC of a protected Layer III frame. False, the frame untouched, when its fields
// cannot be read.
bool ShiftGain(std::span<std::uint8_t> frame, const FrameHeader& header, std::span<const int> steps);

// The same steps in every part of the frame.
bool ShiftGain(std::span<std::uint8_t> frame, const FrameHeader& header, int steps);

// How many parts of a frame ShiftGain steps separately, and the samples of each.
int GainParts(const FrameHeader& header);

} // namespace korvane
