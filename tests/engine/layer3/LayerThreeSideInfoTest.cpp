// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

using test::Bytes;

// Writes bit fields highest bit first, the way side information is laid out.
class BitWriter {
public:
    // Bits of `value` above `count` are dropped, so 0xFF with a count of 3 writes three ones.
    // Put(0x1A5, 9) on an empty writer gives 0xD2 and then a byte whose top bit is 1.
    void Put(unsigned value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            // `bit_` counts all bits written so far. At a multiple of 8 the last byte is full, or
            // there is none yet, so a zero byte is added before back() is used.
            if (bit_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (7 - bit_ % 8));
            ++bit_;
        }
    }
    // A last byte that is only partly filled comes back with zeros in its low bits.
    Bytes Take() { return bytes_; }

private:
    Bytes bytes_;
    std::size_t bit_ = 0;
};

struct Shape {
    const char* name;
    std::uint8_t versionBits; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    bool crc;
    bool mono;
};

// A Layer III frame whose side information carries `mainDataBegin` and the lengths
// 100 * (granule + 1) + channel, with every other field set to ones so that a field
// read one bit off shows at once; `extra` bytes of audio data follow.
Bytes BuildFrame(const Shape& shape, unsigned mainDataBegin, std::size_t extra = 20)
{
    const bool lsf = shape.versionBits != 3;
    const int channels = shape.mono ? 1 : 2;
    // The protection bit is inverted: 0 means that a CRC follows the header. MPEG-1 gives 0xFB
    // without a CRC and 0xFA with one. The top two bits of the fourth byte are the channel mode,
    // 11 for mono and 01 for joint stereo.
    Bytes frame = {0xFF, static_cast<std::uint8_t>(0xE0 | (shape.versionBits << 3) | (1 << 1) | (shape.crc ? 0 : 1)),
                   0x90, static_cast<std::uint8_t>(shape.mono ? 0xC4 : 0x44)};
    // A fixed value, not computed from the frame, so that the silencing test can tell when it has
    // been replaced.
    if (shape.crc) {
        frame.push_back(0xAB);
        frame.push_back(0xCD);
    }
    BitWriter bits;
    bits.Put(mainDataBegin, lsf ? 8 : 9);
    // The private bits, whose number depends on version and channels, then for MPEG-1 alone the
    // four scfsi bits of each channel.
    bits.Put(0xFF, lsf ? (shape.mono ? 1 : 2) : (shape.mono ? 5 : 3));
    if (!lsf)
        bits.Put(0xFF, 4 * channels);
    // One channel of a granule takes 59 bits in MPEG-1 and 63 in the low sampling frequency
    // versions. With the fields before them that makes 32 bytes for MPEG-1 stereo, 17 for mono,
    // and 17 and 9 for the others, so the audio data starts on a whole byte.
    for (int gr = 0; gr < (lsf ? 1 : 2); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            // The lengths 100, 101, 200 and 201 all differ, so granules or channels read in the
            // wrong order show up.
            bits.Put(static_cast<unsigned>(100 * (gr + 1) + ch), 12);
            bits.Put(0x1FF, 9);
            bits.Put(0xFF, 8);
            bits.Put(0x1FF, lsf ? 9 : 4);
            bits.Put(1, 1);
            bits.Put(0x3FFFFF, 22);
            bits.Put(0x7, lsf ? 2 : 3);
        }
    }
    const Bytes side = bits.Take();
    frame.insert(frame.end(), side.begin(), side.end());
    // A rising run from 0x5A, never zero, so audio data that was moved or cleared would not
    // compare equal.
    for (std::size_t i = 0; i < extra; ++i)
        frame.push_back(static_cast<std::uint8_t>(0x5A + i));
    return frame;
}

// RefusesWhatIsNoLayerThreeFrame takes the first entry and counts on its being MPEG-1 stereo
// without CRC; keep it first.
const Shape Shapes[] = {
    {.name = "MPEG-1 stereo", .versionBits = 3, .crc = false, .mono = false},
    {.name = "MPEG-1 mono", .versionBits = 3, .crc = false, .mono = true},
    {.name = "MPEG-1 stereo with CRC", .versionBits = 3, .crc = true, .mono = false},
    {.name = "MPEG-1 mono with CRC", .versionBits = 3, .crc = true, .mono = true},
    {.name = "MPEG-2 stereo", .versionBits = 2, .crc = false, .mono = false},
    {.name = "MPEG-2 mono with CRC", .versionBits = 2, .crc = true, .mono = true},
    {.name = "MPEG-2.5 stereo with CRC", .versionBits = 0, .crc = true, .mono = false},
    {.name = "MPEG-2.5 mono", .versionBits = 0, .crc = false, .mono = true},
};

TEST(LayerThreeSideInfo, ReadsWhereTheAudioDataLies)
{
    for (const Shape& shape : Shapes) {
        SCOPED_TRACE(shape.name);
        const bool lsf = shape.versionBits != 3;
        // 0x1A5 needs all nine bits of the MPEG-1 field, while 0xA5 fits the eight bits of the
        // other versions.
        const unsigned mainDataBegin = lsf ? 0xA5 : 0x1A5;
        const Bytes frame = BuildFrame(shape, mainDataBegin);
        const auto info = ReadLayerThreeSideInfo(frame);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->layout.lowSamplingFrequency, lsf);
        EXPECT_EQ(info->layout.hasCrc, shape.crc);
        EXPECT_EQ(info->layout.channels, shape.mono ? 1 : 2);
        // The 20 is BuildFrame's default for `extra`; the two must change together.
        EXPECT_EQ(info->layout.MainDataOffset(), frame.size() - 20);
        EXPECT_EQ(info->mainDataBegin, static_cast<int>(mainDataBegin));
        int bits = 0;
        for (int gr = 0; gr < info->layout.Granules(); ++gr) {
            for (int ch = 0; ch < info->layout.channels; ++ch) {
                const auto length = info->part23Length[static_cast<std::size_t>(gr)][static_cast<std::size_t>(ch)];
                EXPECT_EQ(length, 100 * (gr + 1) + ch) << "granule " << gr << ", channel " << ch;
                bits += length;
            }
        }
        EXPECT_EQ(info->MainDataBits(), bits);
    }
}

TEST(LayerThreeSideInfo, RefusesWhatIsNoLayerThreeFrame)
{
    // The header's 4 bytes and 32 of side information make 36, the length on which the cuts at 35
    // and 36 below rest.
    const Bytes good = BuildFrame(Shapes[0], 3);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes layerTwo = good;
    // Layer bits 10 in place of 01, with version and protection as before.
    layerTwo[1] = 0xFD;
    Bytes reservedVersion = good;
    // Version bits 01, which no MPEG version uses; the layer still reads as III.
    reservedVersion[1] = 0xEB;
    Bytes noSync = good;
    // Clears the three sync bits in this byte and leaves version, layer and protection alone.
    noSync[1] = 0x1B;
    const Case cases[] = {
        {"Layer II", layerTwo},
        {"reserved version", reservedVersion},
        {"no sync", noSync},
        {"ends inside the side information", Bytes(good.begin(), good.begin() + 35)},
        {"header only", Bytes(good.begin(), good.begin() + 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ReadLayerThreeSideInfo(c.bytes));
        // A refused frame must come back unchanged, so the silencing works on a copy that is then
        // compared.
        Bytes copy = c.bytes;
        EXPECT_FALSE(SilenceLayerThreeFrame(copy));
        EXPECT_EQ(copy, c.bytes);
    }
    // Complete side information is enough; no audio data has to follow it.
    EXPECT_TRUE(ReadLayerThreeSideInfo(Bytes(good.begin(), good.begin() + 36)));
}

TEST(LayerThreeSideInfo, CrcOfMpegAudio)
{
    // The check value of this CRC (polynomial 0x8005, initial 0xFFFF, no reflection,
    // no final exclusive or) over the nine digits "123456789".
    const std::string digits = "123456789";
    const Bytes bytes(digits.begin(), digits.end());
    EXPECT_EQ(MpegAudioCrc(bytes), 0xAEE7);
    // Computed in two runs it is the same.
    EXPECT_EQ(MpegAudioCrc(std::span(bytes).subspan(4), MpegAudioCrc(std::span(bytes).first(4))), 0xAEE7);
}

TEST(LayerThreeSideInfo, SilencingKeepsTheAudioDataAndTheCrcRight)
{
    for (const Shape& shape : Shapes) {
        for (int pointsBack : {0, shape.versionBits == 3 ? 0x1A5 : 0xA5}) {
            SCOPED_TRACE(std::string(shape.name) + ", pointing back " + std::to_string(pointsBack));
            // Starts from 7, which is neither of the values asked for, so the field has to be
            // rewritten in both rounds.
            const Bytes frame = BuildFrame(shape, 7);
            Bytes silent = frame;
            ASSERT_TRUE(SilenceLayerThreeFrame(silent, pointsBack));
            const auto info = ReadLayerThreeSideInfo(silent);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->mainDataBegin, pointsBack);
            EXPECT_EQ(info->MainDataBits(), 0);
            const std::size_t data = info->layout.MainDataOffset();
            // A nine-bit reach spills into the second byte, 0x1A5 being stored as 0xD2 0x80, so
            // two bytes are left out of the zero check. The reach itself is checked through
            // `mainDataBegin`.
            const std::size_t fieldBytes = pointsBack == 0 ? 0 : 2;
            for (std::size_t i = info->layout.sideInfoOffset + fieldBytes; i < data; ++i)
                EXPECT_EQ(silent[i], 0) << "side information byte " << i;
            EXPECT_EQ(Bytes(silent.begin(), silent.begin() + 4), Bytes(frame.begin(), frame.begin() + 4));
            EXPECT_EQ(Bytes(silent.begin() + static_cast<long>(data), silent.end()),
                      Bytes(frame.begin() + static_cast<long>(data), frame.end()));
            if (shape.crc) {
                const std::uint16_t stored = static_cast<std::uint16_t>(silent[4] << 8 | silent[5]);
                EXPECT_EQ(stored, *LayerThreeCrcOf(silent));
                EXPECT_NE(stored, 0xABCD);
            } else {
                EXPECT_EQ(silent.size(), frame.size());
            }
        }
    }
}

// Frames of the given shares of audio data and reservoir reaches.
std::vector<LayerThreeFrameData> Frames(std::initializer_list<std::pair<std::uint32_t, std::uint16_t>> list)
{
    std::vector<LayerThreeFrameData> frames;
    for (auto [bytes, begin] : list)
        frames.push_back({bytes, begin});
    return frames;
}

// A frame needs its reach less the bytes of the frames before it in the cut, and the largest such
// need counts, never below 0. In the third case the frame reaching back 350 has 200 bytes before
// it, which leaves 150.
TEST(LayerThreeWarmUp, CarriesExactlyTheReservoirBytesTheCutDrawsOn)
{
    struct Case {
        const char* name;
        std::vector<LayerThreeFrameData> frames; // from the cut's first source frame on
        std::int64_t bytes;
    } cases[] = {
        {.name = "no reservoir", .frames = Frames({{400, 0}, {400, 0}, {400, 0}}), .bytes = 0},
        {.name = "the first frame reaches back", .frames = Frames({{400, 450}, {400, 10}}), .bytes = 450},
        // A later frame reaches past the first frame's share.
        {.name = "a later frame reaches furthest",
         .frames = Frames({{100, 0}, {100, 50}, {100, 350}, {100, 0}}),
         .bytes = 150},
        {.name = "a later frame ends inside the cut", .frames = Frames({{100, 0}, {100, 150}, {100, 0}}), .bytes = 50},
        {.name = "data beginning on the cut's start", .frames = Frames({{100, 100}, {100, 200}}), .bytes = 100},
        {.name = "nothing given", .frames = Frames({}), .bytes = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReservoirBytesNeeded(c.frames), c.bytes);
    }
}

} // namespace
} // namespace korvane
