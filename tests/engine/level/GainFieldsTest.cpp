// SPDX-License-Identifier: GPL-2.0-or-later
// The level room's pure parts on bytes made here: the gain fields of a Layer III
// frame and their CRC, the limits of a change, mp3gain's undo record and the APEv2
// tag that holds it, and where that tag goes among the trailing tags.

#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/level/ApeTag.h"
#include "engine/level/FrameGain.h"
#include "engine/level/GainPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

// A Layer III frame of 417 bytes (MPEG-1, 128 kbit/s, 44.1 kHz, joint stereo),
// protected or not, its side information all zero.
std::vector<std::uint8_t> LayerThreeFrame(bool crc)
{
    std::vector<std::uint8_t> frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = crc ? 0xFA : 0xFB;
    frame[2] = 0x90;
    frame[3] = 0x44;
    return frame;
}

TEST(GainFields, LayerThreeShiftsEveryGranuleAndKeepsItsCrc)
{
    for (bool crc : {false, true}) {
        SCOPED_TRACE(crc ? "protected" : "unprotected");
        std::vector<std::uint8_t> frame = LayerThreeFrame(crc);
        const FrameHeader header = *DecodeFrameHeader(frame.data());
        ASSERT_TRUE(ShiftGain(frame, header, 200));
        std::optional<GainFields> fields = ReadGainFields(frame, header);
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->lowest, 200);
        EXPECT_EQ(fields->highest, 200);
        // The first granule only: its two channels up, the second granule's not.
        const int steps[] = {40, 0};
        ASSERT_TRUE(ShiftGain(frame, header, steps));
        fields = ReadGainFields(frame, header);
        EXPECT_EQ(fields->lowest, 200);
        EXPECT_EQ(fields->highest, 240);
        // A field is held in its range rather than wrapped.
        ASSERT_TRUE(ShiftGain(frame, header, 100));
        EXPECT_EQ(ReadGainFields(frame, header)->highest, 255);
        EXPECT_EQ(LimitsOf(*ReadGainFields(frame, header), 3).loudest, 0);
        // Nothing but global_gain moved: the side information's other bits are 0.
        const std::optional<LayerThreeSideInfo> side = ReadLayerThreeSideInfo(frame);
        ASSERT_TRUE(side);
        EXPECT_EQ(side->mainDataBegin, 0);
        EXPECT_EQ(side->MainDataBits(), 0);
        if (crc) {
            EXPECT_EQ((frame[4] << 8) | frame[5], *LayerThreeCrcOf(frame));
        }
    }
}

// A Layer I frame (MPEG-1, 448 kbit/s, 44.1 kHz, mono, no CRC) whose first
// subbands have bits allocated, with these scalefactor indices; no encoder at hand
// writes Layer I, so it is made here.
std::vector<std::uint8_t> LayerOneFrame(const std::vector<int>& scalefactors)
{
    std::vector<std::uint8_t> frame(484, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFF;
    frame[2] = 0xE0;
    frame[3] = 0xC0;
    // 4 bits of allocation a subband, then 6 bits of scalefactor for each subband
    // with bits.
    std::size_t bit = 32;
    auto put = [&](unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i, ++bit)
            if ((value >> i) & 1u)
                frame[bit / 8] = static_cast<std::uint8_t>(frame[bit / 8] | (0x80u >> (bit % 8)));
    };
    for (std::size_t sb = 0; sb < 32; ++sb)
        put(sb < scalefactors.size() ? 3u : 0u, 4);
    for (int index : scalefactors)
        put(static_cast<unsigned>(index), 6);
    return frame;
}

TEST(GainFields, LayerOneShiftsTheScalefactorsOfSubbandsWithBits)
{
    std::vector<std::uint8_t> frame = LayerOneFrame({10, 20, 30, 62, 63});
    const FrameHeader header = *DecodeFrameHeader(frame.data());
    ASSERT_EQ(header.layer, 1);
    std::optional<GainFields> fields = ReadGainFields(frame, header);
    ASSERT_TRUE(fields);
    // 63 is no scalefactor and has no range to keep.
    EXPECT_EQ(fields->lowest, 10);
    EXPECT_EQ(fields->highest, 62);
    const StepLimits limits = LimitsOf(*fields, 1);
    EXPECT_EQ(limits.loudest, 10);
    EXPECT_EQ(limits.quietest, 0);
    // Louder by 4 steps is 4 indices less; the 63 stays.
    ASSERT_TRUE(ShiftGain(frame, header, 4));
    EXPECT_EQ(frame, LayerOneFrame({6, 16, 26, 58, 63}));
    ASSERT_TRUE(ShiftGain(frame, header, -10));
    EXPECT_EQ(frame, LayerOneFrame({16, 26, 36, 62, 63}));
    EXPECT_NEAR(GainStepDecibels(1), 2.007, 0.001);
}

TEST(GainFields, LimitsAreTheLargestChangeThatFitsEveryField)
{
    struct Case {
        int layer, lowest, highest, quietest, loudest;
    };
    for (const Case& c :
         {Case{3, 120, 210, -120, 45}, Case{3, 0, 255, 0, 0}, Case{2, 3, 40, -22, 3}, Case{1, 0, 62, 0, 0}}) {
        SCOPED_TRACE(c.layer * 1000 + c.lowest);
        GainFields fields;
        fields.Take(c.lowest);
        fields.Take(c.highest);
        const StepLimits limits = LimitsOf(fields, c.layer);
        EXPECT_EQ(limits.quietest, c.quietest);
        EXPECT_EQ(limits.loudest, c.loudest);
        EXPECT_EQ(limits.Clamp(1000), c.loudest);
        EXPECT_EQ(limits.Clamp(-1000), c.quietest);
    }
}

TEST(GainFields, UndoRecordsReadAndWriteAsMp3gainDoes)
{
    struct Case {
        const char* text;
        std::optional<GainUndo> undo;
    };
    const std::vector<Case> cases = {
        {"-002,-002,N", GainUndo{-2, -2, false}},
        {"+010,+004,W", GainUndo{10, 4, true}},
        {"+000,+000,N", GainUndo{0, 0, false}},
        {"", std::nullopt},
        {"-002,-002", std::nullopt},
        {"-002,-002,X", std::nullopt},
        {"-002,-002,N more", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<GainUndo> undo = ParseGainUndo(c.text);
        ASSERT_EQ(undo.has_value(), c.undo.has_value());
        if (!undo)
            continue;
        EXPECT_EQ(undo->left, c.undo->left);
        EXPECT_EQ(undo->right, c.undo->right);
        EXPECT_EQ(undo->wrapped, c.undo->wrapped);
        EXPECT_EQ(GainUndoText(*undo), c.text);
    }
    EXPECT_EQ(MinMaxText(7, 214), "007,214");
}

TEST(GainFields, ApeTagsRoundTripAndRefuseWhatIsCut)
{
    ApeTag tag;
    tag.Set(UndoKey, "-002,-002,N");
    tag.Set("REPLAYGAIN_TRACK_GAIN", "-3.10 dB");
    tag.Set("mp3gain_undo", "+004,+004,N"); // the same key in another case
    ASSERT_EQ(tag.items.size(), 2u);
    const std::vector<std::uint8_t> bytes = RenderApeTag(tag);
    // Header and footer of 32 bytes each, items of 8 bytes, key, NUL and value.
    EXPECT_EQ(bytes.size(), 32 + (8 + 12 + 1 + 11) + (8 + 21 + 1 + 8) + 32u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "APETAGEX");
    const std::optional<ApeTag> read = ParseApeTag(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Text(UndoKey), "+004,+004,N");
    EXPECT_EQ(read->Text("replaygain_track_gain"), "-3.10 dB");
    // The items are found from the footer, so a tag whose header is cut off still
    // reads; one cut into its items, or whose footer is cut, does not.
    auto from = [&](std::size_t cut) {
        return ParseApeTag(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end()));
    };
    ASSERT_TRUE(from(20));
    EXPECT_EQ(from(20)->items.size(), 2u);
    EXPECT_FALSE(from(40));
    EXPECT_FALSE(ParseApeTag(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1)));
}

TEST(GainFields, TheUndoRecordGoesBeforeAnId3v1TagAndAnEmptyOneGoes)
{
    TrailingTags trailing;
    const std::vector<std::uint8_t> id3v1(128, 'T');
    trailing.tags.push_back({TagKind::Id3v1, id3v1});
    GainChoice choice;
    choice.steps = -2;
    choice.fields.Take(130);
    choice.fields.Take(210);
    RecordGain(trailing, choice, 3, false);
    const std::vector<std::uint8_t> bytes = trailing.Render();
    ASSERT_GT(bytes.size(), 128u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 128, bytes.end()), id3v1);
    const std::optional<ApeTag> ape = ParseApeTag(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 128));
    ASSERT_TRUE(ape);
    EXPECT_EQ(ape->Text(UndoKey), "+002,+002,N");
    EXPECT_EQ(ape->Text(MinMaxKey), "128,208");
    // Undone, the record goes, and with it the tag that held nothing else.
    RecordGain(trailing, choice, 3, true);
    EXPECT_EQ(trailing.Render(), id3v1);
}

} // namespace
} // namespace korvane
