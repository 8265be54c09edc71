// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/LayerThreeSideInfo.h"

#include "engine/mpeg/HeaderWord.h"

namespace korvane {

namespace {

// Reads bit fields highest bit first from a run of bytes.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Nothing here checks the end of the span, so the caller must size it for every field it
    // reads. A field may straddle bytes, since the position counts bits.
    unsigned Read(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t byte = bytes_[position_ / 8];
            // At position 10, for example, this takes byte 1 and shifts it right by 5, which
            // yields that byte's third highest bit.
            value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1u);
            ++position_;
        }
        return value;
    }
    void Skip(int count) { position_ += static_cast<std::size_t>(count); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

} // namespace

// The sum is in bits, and a caller that wants whole bytes has to round up: 1001 bits take (1001 +
// 7) / 8 = 126 bytes.
int LayerThreeSideInfo::MainDataBits() const
{
    int bits = 0;
    for (int gr = 0; gr < layout.Granules(); ++gr)
        for (int ch = 0; ch < layout.channels; ++ch)
            bits += part23Length[static_cast<std::size_t>(gr)][static_cast<std::size_t>(ch)];
    return bits;
}

std::optional<LayerThreeLayout> LayerThreeLayoutOf(std::span<const std::uint8_t> header)
{
    if (header.size() < 4)
        return std::nullopt;
    const HeaderWord word = HeaderWord::Of(header.data());
    // In the header's two-bit codes, version 1 is the reserved one and layer code 1 means Layer
    // III.
    if (!word.Sync() || word.VersionCode() == 1 || word.LayerCode() != 1)
        return std::nullopt;
    LayerThreeLayout layout;
    layout.lowSamplingFrequency = !word.Mpeg1();
    layout.hasCrc = word.HasCrc();
    layout.channels = word.Mono() ? 1 : 2;
    // A CRC takes two bytes between the four header bytes and the side information.
    layout.sideInfoOffset = layout.hasCrc ? 6 : 4;
    if (layout.lowSamplingFrequency)
        layout.sideInfoSize = layout.channels == 1 ? 9 : 17;
    else
        layout.sideInfoSize = layout.channels == 1 ? 17 : 32;
    return layout;
}

std::optional<LayerThreeSideInfo> ReadLayerThreeSideInfo(std::span<const std::uint8_t> frame)
{
    const auto layout = LayerThreeLayoutOf(frame);
    // This guarantees that the subspan below exists in full and that the reader stays inside it.
    if (!layout || frame.size() < layout->MainDataOffset())
        return std::nullopt;
    LayerThreeSideInfo info;
    info.layout = *layout;
    BitReader bits(frame.subspan(layout->sideInfoOffset, layout->sideInfoSize));
    const bool lsf = layout->lowSamplingFrequency;
    const bool mono = layout->channels == 1;
    info.mainDataBegin = static_cast<int>(bits.Read(lsf ? 8 : 9));
    // Private bits, then (MPEG-1 only) the scale factor selection of each channel.
    bits.Skip(lsf ? (mono ? 1 : 2) : (mono ? 5 : 3));
    if (!lsf)
        bits.Skip(4 * layout->channels);
    // The fields fill the side information exactly. In MPEG-1 stereo each pass takes 12 + 47 = 59
    // bits, and 9 + 3 + 8 + 4 * 59 = 256 bits are the 32 bytes of the layout.
    for (int gr = 0; gr < layout->Granules(); ++gr) {
        for (int ch = 0; ch < layout->channels; ++ch) {
            info.part23Length[static_cast<std::size_t>(gr)][static_cast<std::size_t>(ch)] =
                static_cast<std::uint16_t>(bits.Read(12));
            // big_values 9, global_gain 8, scalefac_compress (4, or 9 in MPEG-2/2.5),
            // the window switching flag and the 22 bits that follow it either way,
            // then preflag (MPEG-1 only), scalefac_scale and count1table_select.
            bits.Skip(9 + 8 + (lsf ? 9 : 4) + 1 + 22 + (lsf ? 2 : 3));
        }
    }
    return info;
}

std::uint16_t MpegAudioCrc(std::span<const std::uint8_t> bytes, std::uint16_t crc)
{
    for (std::uint8_t byte : bytes) {
        // The byte enters at the top of the register, so its highest bit is the first to be
        // shifted out. The casts drop whatever moves past bit 15.
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

std::optional<std::uint16_t> LayerThreeCrcOf(std::span<const std::uint8_t> frame)
{
    const auto layout = LayerThreeLayoutOf(frame);
    if (!layout || frame.size() < layout->MainDataOffset())
        return std::nullopt;
    // Only header bytes 2 and 3 count, and the stored CRC at bytes 4 and 5 is left out, so the
    // result does not depend on what the frame holds there.
    const std::uint16_t crc = MpegAudioCrc(frame.subspan(2, 2));
    return MpegAudioCrc(frame.subspan(layout->sideInfoOffset, layout->sideInfoSize), crc);
}

bool SilenceLayerThreeFrame(std::span<std::uint8_t> frame, int mainDataBegin)
{
    // Every check comes before the first write, which is what leaves a rejected frame untouched.
    const auto layout = LayerThreeLayoutOf(frame);
    if (!layout || frame.size() < layout->MainDataOffset())
        return false;
    for (std::size_t i = 0; i < layout->sideInfoSize; ++i)
        frame[layout->sideInfoOffset + i] = 0;
    // The field's 9 bits in MPEG-1, 8 otherwise, from the first side-information byte on.
    std::uint8_t* side = frame.data() + layout->sideInfoOffset;
    if (layout->lowSamplingFrequency) {
        side[0] = static_cast<std::uint8_t>(mainDataBegin & 0xFF);
    } else {
        // The top eight of the nine bits go here and the lowest leads the next byte: 301 gives 150
        // and 0x80. That byte can be assigned whole because the loop above has cleared it.
        side[0] = static_cast<std::uint8_t>((mainDataBegin >> 1) & 0xFF);
        side[1] = static_cast<std::uint8_t>((mainDataBegin & 1) << 7);
    }
    if (layout->hasCrc) {
        // The CRC covers the side information, so it has to be computed after the last write to
        // it. The dereference holds because the same layout and size checks passed above.
        const std::uint16_t crc = *LayerThreeCrcOf(frame);
        frame[4] = static_cast<std::uint8_t>(crc >> 8);
        frame[5] = static_cast<std::uint8_t>(crc & 0xFF);
    }
    return true;
}

} // namespace korvane
