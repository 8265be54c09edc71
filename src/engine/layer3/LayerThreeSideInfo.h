// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The side information of a Layer III frame: where the frame's audio data (its
// "main data") begins in the byte stream and how many bits each granule of each
// channel takes there. A Layer III frame may keep its audio data up to 511 bytes
// before its own header, in the frames before it (the bit reservoir), so a cut that
// is to decode right has to know where every frame's data lies.
//
// Of the header (HeaderWord.h) it reads the version, the layer, the protection bit
// and the channel mode.
//
// Everything here is a pure function over the bytes of one frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvane {

struct LayerThreeLayout {
    bool lowSamplingFrequency = false; // MPEG-2 or MPEG-2.5: one granule a frame
    bool hasCrc = false;
    int channels = 0;               // 1 or 2
    std::size_t sideInfoOffset = 0; // 4, or 6 after a CRC
    std::size_t sideInfoSize = 0;   // 17 or 32 for MPEG-1, 9 or 17 otherwise

    int Granules() const { return lowSamplingFrequency ? 1 : 2; }
    // Where the frame's own share of the byte stream of audio data begins.
    std::size_t MainDataOffset() const { return sideInfoOffset + sideInfoSize; }
};

struct LayerThreeSideInfo {
    LayerThreeLayout layout;
    // How many bytes before the start of this frame's own main data its audio data
    // begins, counted over the main data of the frames before it (their headers and
    // side information are not counted).
    int mainDataBegin = 0;
    // The bits of scale factors and Huffman data of each granule and channel.
    std::array<std::array<std::uint16_t, 2>, 2> part23Length{};

    // All bits of audio data the frame uses, over its granules and channels.
    int MainDataBits() const;
};

// The layout of a Layer III frame from its first four bytes; nullopt when they are
// not the header of a Layer III frame (no sync, reserved version, another layer).
std::optional<LayerThreeLayout> LayerThreeLayoutOf(std::span<const std::uint8_t> header);

// The side information of a Layer III frame whose bytes begin at `frame`; nullopt
// when it is not a Layer III header or the bytes end before the side information.
std::optional<LayerThreeSideInfo> ReadLayerThreeSideInfo(std::span<const std::uint8_t> frame);

// The CRC-16 of MPEG audio (polynomial 0x8005, initial value 0xFFFF, highest bit
// first) over the given bytes, continuing from `crc`.
std::uint16_t MpegAudioCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

// The CRC a Layer III frame should carry: over the last two header bytes and the side
// information. nullopt when the frame is not Layer III or too short.
std::optional<std::uint16_t> LayerThreeCrcOf(std::span<const std::uint8_t> frame);

// Makes a Layer III frame decode to silence while leaving its bytes of audio data,
// which later frames may still draw on, as they are: the side information is set to
// zero (no audio data) but for `mainDataBegin`, and the CRC, when the frame has one,
// recomputed. A decoder keeps the bytes from where a frame's data begins for the
// frames after it and lets go of those before, so a silent frame that later frames
// draw through still points back as far as they need. False, the frame untouched,
// when it is not a whole Layer III header and side information.
bool SilenceLayerThreeFrame(std::span<std::uint8_t> frame, int mainDataBegin = 0);

} // namespace korvane
