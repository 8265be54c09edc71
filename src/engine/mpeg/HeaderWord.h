// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The four bytes of an MPEG audio frame header as one 32-bit word, first byte
// highest, and the one place that knows where each field lies in it:
//
//   AAAAAAAA AAABBCCD EEEEFFGH IIJJKLMM
//
//   A  sync, eleven ones               I  channel mode: 0 stereo, 1 joint stereo,
//   B  version: 3 MPEG-1, 2 MPEG-2,       2 dual channel, 3 single channel
//      0 MPEG-2.5, 1 reserved          J  mode extension
//   C  layer: 3 Layer I, 2 Layer II,   K  copyright
//      1 Layer III, 0 reserved         L  original (1) or copy (0)
//   D  protection: 0 a 16-bit CRC      M  emphasis
//      follows the header, 1 none
//   E  bit-rate index: 0 free format, 1..14 a table entry, 15 forbidden
//   F  sampling index: 3 reserved
//   G  padding
//   H  private
//
// The accessors give each field as its bits hold it, reserved and forbidden values
// included; what a value means and which are refused is for the reader to decide.

#include <cstdint>

namespace korvane {

class HeaderWord {
public:
    constexpr HeaderWord() = default;
    constexpr explicit HeaderWord(std::uint32_t bits) : bits_(bits) {}
    constexpr HeaderWord(std::uint8_t first, std::uint8_t second, std::uint8_t third, std::uint8_t fourth)
        : bits_(std::uint32_t{first} << 24 | std::uint32_t{second} << 16 | std::uint32_t{third} << 8 |
                std::uint32_t{fourth})
    {}
    // The word of the four bytes from `bytes` on.
    static constexpr HeaderWord Of(const std::uint8_t* bytes) { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }

    constexpr std::uint32_t Bits() const { return bits_; }

    constexpr bool Sync() const { return Field(21, 11) == 0x7FF; } // A
    constexpr int VersionCode() const { return Field(19, 2); }     // B
    constexpr int LayerCode() const { return Field(17, 2); }       // C
    constexpr int ProtectionBit() const { return Field(16, 1); }   // D
    constexpr int BitrateIndex() const { return Field(12, 4); }    // E
    constexpr int SamplingIndex() const { return Field(10, 2); }   // F
    constexpr int PaddingBit() const { return Field(9, 1); }       // G
    constexpr int PrivateBit() const { return Field(8, 1); }       // H
    constexpr int ModeCode() const { return Field(6, 2); }         // I
    constexpr int ModeExtension() const { return Field(4, 2); }    // J
    constexpr int CopyrightBit() const { return Field(3, 1); }     // K
    constexpr int OriginalBit() const { return Field(2, 1); }      // L
    constexpr int Emphasis() const { return Field(0, 2); }         // M

    constexpr bool HasCrc() const { return ProtectionBit() == 0; }
    constexpr bool Mono() const { return ModeCode() == 3; }
    constexpr bool Mpeg1() const { return VersionCode() == 3; }

private:
    constexpr int Field(int shift, int width) const { return static_cast<int>((bits_ >> shift) & ((1u << width) - 1)); }

    std::uint32_t bits_ = 0;
};

} // namespace korvane
