// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/FrameHeader.h"

#include "engine/mpeg/BitrateTables.h"

namespace korvane {

namespace {

constexpr int SampleRates[3][3] = {
    {44100, 48000, 32000}, // MPEG-1
    {22050, 24000, 16000}, // MPEG-2
    {11025, 12000, 8000},  // MPEG-2.5
};

} // namespace

int FrameHeader::Length() const
{
    if (FreeFormat())
        return 0;
    const int bitsPerSecond = bitrateKbps * 1000;
    if (layer == 1)
        return (12 * bitsPerSecond / sampleRate + (padding ? 1 : 0)) * 4;
    // Layer III of the low rates has half the samples, so half the bytes a frame.
    const int factor = (layer == 3 && version != MpegVersion::Mpeg1) ? 72 : 144;
    return factor * bitsPerSecond / sampleRate + (padding ? 1 : 0);
}

std::optional<FrameHeader> DecodeFrameHeader(const std::uint8_t* bytes)
{
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionCode = (bytes[1] >> 3) & 0x3;
    const int layerCode = (bytes[1] >> 1) & 0x3;
    const int bitrateIndex = (bytes[2] >> 4) & 0xF;
    const int samplingIndex = (bytes[2] >> 2) & 0x3;
    if (versionCode == 1 || layerCode == 0 || bitrateIndex == 15 || samplingIndex == 3)
        return std::nullopt;

    FrameHeader header;
    header.bits = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
                  std::uint32_t{bytes[3]};
    header.version = versionCode == 3   ? MpegVersion::Mpeg1
                     : versionCode == 2 ? MpegVersion::Mpeg2
                                        : MpegVersion::Mpeg25;
    header.layer = 4 - layerCode;
    header.bitrateIndex = bitrateIndex;
    header.bitrateKbps = (*BitrateTableFor(versionCode, layerCode))[static_cast<std::size_t>(bitrateIndex)];
    header.sampleRate = SampleRates[static_cast<int>(header.version)][samplingIndex];
    header.padding = (bytes[2] >> 1) & 0x1;
    header.crc = (bytes[1] & 0x1) == 0;
    header.modeCode = (bytes[3] >> 6) & 0x3;
    header.samplesPerFrame = header.layer == 1                                           ? 384
                             : header.layer == 3 && header.version != MpegVersion::Mpeg1 ? 576
                                                                                         : 1152;
    return header;
}

bool SameStream(const FrameHeader& one, const FrameHeader& other)
{
    // Version, layer and sampling index: bits 19..10 but for the bit-rate index
    // (15..12); the bit-rate index matters only as free format or not.
    constexpr std::uint32_t fixed = 0x001E0C00;
    return (one.bits & fixed) == (other.bits & fixed) && one.FreeFormat() == other.FreeFormat() &&
           one.Mono() == other.Mono();
}

HeaderInfo CodesOf(const FrameHeader& header)
{
    const std::uint32_t b = header.bits;
    auto bits = [b](int shift, unsigned mask) { return static_cast<std::int16_t>((b >> shift) & mask); };
    HeaderInfo info;
    info.layerCode = bits(17, 0x3);
    info.protectionBit = bits(16, 0x1);
    info.bitrateIndex = bits(12, 0xF);
    info.samplingIndex = bits(10, 0x3);
    info.privateBit = bits(8, 0x1);
    info.modeCode = bits(6, 0x3);
    info.copyrightBit = bits(3, 0x1);
    info.originalBit = bits(2, 0x1);
    return info;
}

std::string VersionText(MpegVersion version)
{
    switch (version) {
    case MpegVersion::Mpeg1: return "1";
    case MpegVersion::Mpeg2: return "2";
    case MpegVersion::Mpeg25: return "2.5";
    }
    return "?";
}

std::string SampleRateText(int sampleRate)
{
    std::string text = std::to_string(sampleRate / 1000);
    int rest = sampleRate % 1000;
    if (rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text + " kHz";
}

} // namespace korvane
