// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/FrameHeader.h"

#include "engine/mpeg/BitrateTables.h"
#include "engine/mpeg/HeaderWord.h"

namespace korvane {

namespace {

// Turns the four header bytes into a FrameHeader and answers questions from it. DecodeFrameHeader
// refuses the reserved codes first, so the table lookups after that stay in range. The other
// functions work on the decoded fields or on the raw bits kept beside them, so code that changes a
// header must keep the two in step. The rows here follow the order of MpegVersion, whose value is
// the index.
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
    // For MPEG-1 Layer III at 128 kbps and 44.1 kHz, 144 * 128000 / 44100 rounds down to 417, and
    // padding makes it 418.
    return factor * bitsPerSecond / sampleRate + (padding ? 1 : 0);
}

std::optional<FrameHeader> DecodeFrameHeader(const std::uint8_t* bytes)
{
    const HeaderWord word = HeaderWord::Of(bytes);
    if (!word.Sync())
        return std::nullopt;
    const int versionCode = word.VersionCode();
    const int layerCode = word.LayerCode();
    const int bitrateIndex = word.BitrateIndex();
    const int samplingIndex = word.SamplingIndex();
    if (versionCode == 1 || layerCode == 0 || bitrateIndex == 15 || samplingIndex == 3)
        return std::nullopt;

    FrameHeader header;
    header.bits = word.Bits();
    header.version = versionCode == 3   ? MpegVersion::Mpeg1
                     : versionCode == 2 ? MpegVersion::Mpeg2
                                        : MpegVersion::Mpeg25;
    // The layer codes run backwards: 3 is Layer I, 1 is Layer III.
    header.layer = 4 - layerCode;
    header.bitrateIndex = bitrateIndex;
    header.bitrateKbps = (*BitrateTableFor(versionCode, layerCode))[static_cast<std::size_t>(bitrateIndex)];
    header.sampleRate = SampleRates[static_cast<int>(header.version)][samplingIndex];
    header.padding = word.PaddingBit() != 0;
    header.crc = word.HasCrc();
    header.modeCode = word.ModeCode();
    header.samplesPerFrame = header.layer == 1                                           ? 384
                             : header.layer == 3 && header.version != MpegVersion::Mpeg1 ? 576
                                                                                         : 1152;
    return header;
}

bool SameStream(const FrameHeader& one, const FrameHeader& other)
{
    // The bit-rate index matters only as free format or not.
    const HeaderWord a(one.bits), b(other.bits);
    return a.VersionCode() == b.VersionCode() && a.LayerCode() == b.LayerCode() &&
           a.SamplingIndex() == b.SamplingIndex() && one.FreeFormat() == other.FreeFormat() &&
           one.Mono() == other.Mono();
}

HeaderInfo CodesOf(const FrameHeader& header)
{
    HeaderInfo info;
    StoreCodes(HeaderWord(header.bits), info);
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
        // Adding 1000 keeps leading zeros: for 22050 the rest 50 becomes "1050", then "050", then
        // "05". The rest is not zero here, so the loop stops at a digit.
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text + " kHz";
}

} // namespace korvane
