// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Frame headers of MPEG-1, MPEG-2 (the low sampling rates) and MPEG-2.5 audio,
// Layers I, II and III, decoded in full: what the exact engine needs to step from
// one frame to the next. The fields are those HeaderWord.h draws, the version bits
// among them, which the probe ignores.

#include "engine/mpeg/HeaderInfo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

enum class MpegVersion : std::uint8_t { Mpeg1, Mpeg2, Mpeg25 };

struct FrameHeader {
    std::uint32_t bits = 0; // the four bytes, first byte highest
    MpegVersion version = MpegVersion::Mpeg1;
    int layer = 0;        // 1, 2 or 3
    int bitrateIndex = 0; // 0 free format, 1..14
    int bitrateKbps = 0;  // 0 for free format
    int sampleRate = 0;   // in Hz
    bool padding = false;
    bool crc = false; // a 16-bit check word follows the header
    int modeCode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int samplesPerFrame = 0;

    bool FreeFormat() const { return bitrateIndex == 0; }
    bool Mono() const { return modeCode == 3; }
    // The bytes a padding slot adds: 4 in Layer I, 1 otherwise.
    int SlotBytes() const { return layer == 1 ? 4 : 1; }
    // The frame's length in bytes from its bit rate; 0 in free format, whose length
    // is only known from the distance to the next header.
    int Length() const;
    // The frame length a free-format frame of this header has when its frames are
    // `unpaddedLength` bytes long without padding.
    int LengthWithoutPadding(int unpaddedLength) const { return unpaddedLength + (padding ? SlotBytes() : 0); }
};

// The header in the four bytes, or nothing when they are not one: no sync, or a
// reserved version, layer, bit-rate index 15 or sampling index 3.
std::optional<FrameHeader> DecodeFrameHeader(const std::uint8_t* bytes);

// Whether two headers belong to one stream: the same version, layer, sampling rate,
// the same choice of free format, and both mono or both of two channels.
bool SameStream(const FrameHeader& one, const FrameHeader& other);

// The header's codes as the probe stores them, for the panel's texts.
HeaderInfo CodesOf(const FrameHeader& header);

// "1", "2" or "2.5".
std::string VersionText(MpegVersion version);
// The rate as the panel writes rates: "44.1 kHz", "22.05 kHz", "8 kHz".
std::string SampleRateText(int sampleRate);

} // namespace korvane
