// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pattern/HeaderProbe.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::Bytes;
using test::Concat;
using test::Repeat;

// The codes of a header, in HeaderInfo's order.
struct Codes {
    std::int16_t layer, protection, bitrate, sampling, privateBit, mode, copyright, original;
};

// Builds a whole expected HeaderInfo, so that one comparison in a test covers the size and the
// eight codes together.
HeaderInfo WithCodes(std::int64_t size, Codes c)
{
    HeaderInfo h;
    h.fileSize = size;
    h.layerCode = c.layer;
    h.protectionBit = c.protection;
    h.bitrateIndex = c.bitrate;
    h.samplingIndex = c.sampling;
    h.privateBit = c.privateBit;
    h.modeCode = c.mode;
    h.copyrightBit = c.copyright;
    h.originalBit = c.original;
    return h;
}

// What an earlier probe left, to see that a refusal does not touch the codes.
const HeaderInfo Earlier = WithCodes(123, {2, 0, 8, 1, 1, 2, 1, 0});

TEST(ProbeHeader, AcceptsAndDecodes)
{
    // A header needs two more bytes after its second one. Zeros there make the last six codes 0,
    // so these cases are about the search, the layer and the protection bit.
    const Bytes tail = {0x00, 0x00};
    struct Case {
        const char* name;
        // Long inputs sit on the search limit: 2028 bytes passed over still lead to a header,
        // while 0xFF bytes use up none of that allowance. The 998 zeros put the header at offsets
        // 998 to 1001, across offset 1000.
        Bytes bytes;
        Codes codes;
    } cases[] = {
        {.name = "Layer III header", .bytes = {0xFF, 0xFB, 0x90, 0x64}, .codes = {1, 1, 9, 0, 0, 1, 0, 1}},
        {.name = "Layer II, no CRC", .bytes = {0xFF, 0xFD, 0x00, 0x00}, .codes = {2, 1, 0, 0, 0, 0, 0, 0}},
        {.name = "Layer II, protected", .bytes = {0xFF, 0xFC, 0x00, 0x00}, .codes = {2, 0, 0, 0, 0, 0, 0, 0}},
        {.name = "every field all ones", .bytes = {0xFF, 0xF7, 0xFF, 0xFF}, .codes = {3, 1, 15, 3, 1, 3, 1, 1}},
        {.name = "ignored bits only", .bytes = {0xFF, 0xF8, 0x02, 0x33}, .codes = {0, 0, 0, 0, 0, 0, 0, 0}},
        {.name = "ID bit 0 is not refused", .bytes = Concat({{0xFF, 0xF0}, tail}), .codes = {0, 0, 0, 0, 0, 0, 0, 0}},
        {.name = "2028 bytes passed over",
         .bytes = Concat({Repeat(0x00, 2028), {0xFF, 0xFC}, tail}),
         .codes = {2, 0, 0, 0, 0, 0, 0, 0}},
        {.name = "other bytes between the 0xFF and the second byte",
         .bytes = Concat({{0xFF, 0x00, 0xF3}, tail}),
         .codes = {1, 1, 0, 0, 0, 0, 0, 0}},
        {.name = "0xF3 before any 0xFF is passed over",
         .bytes = Concat({{0xF3, 0xFF, 0xFB}, tail}),
         .codes = {1, 1, 0, 0, 0, 0, 0, 0}},
        {.name = "0xFF 0xFF then the second byte",
         .bytes = Concat({{0xFF, 0xFF, 0xFB}, tail}),
         .codes = {1, 1, 0, 0, 0, 0, 0, 0}},
        {.name = "0xFF bytes are never counted",
         .bytes = Concat({Repeat(0xFF, 5000), {0xFB}, tail}),
         .codes = {1, 1, 0, 0, 0, 0, 0, 0}},
        {.name = "2028 counted bytes after the 0xFF",
         .bytes = Concat({{0xFF}, Repeat(0x10, 2028), {0xFD}, tail}),
         .codes = {2, 1, 0, 0, 0, 0, 0, 0}},
        {.name = "header across the buffer's edge",
         .bytes = Concat({Repeat(0x00, 998), {0xFF, 0xFB, 0x90, 0x64}}),
         .codes = {1, 1, 9, 0, 0, 1, 0, 1}},
        {.name = "only the first header counts",
         .bytes = {0xFF, 0xFB, 0x90, 0x64, 0xFF, 0xFD, 0x00, 0x00},
         .codes = {1, 1, 9, 0, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir.File("f"), c.bytes);
        // Starting from other codes shows a field that a successful probe forgot to set.
        HeaderInfo header = Earlier;
        EXPECT_TRUE(ProbeHeader(dir.File("f"), header));
        // The size is that of the whole file, not the position reached: 2028 zeros and a header
        // give 2032.
        EXPECT_EQ(header, WithCodes(static_cast<std::int64_t>(c.bytes.size()), c.codes));
    }
}

// The 2029th byte passed over ends the search, even with a header right behind it, and a header
// cut short of its fourth byte is refused too.
TEST(ProbeHeader, RefusesAndKeepsTheCodes)
{
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"a single 0xFF", {0xFF}},
        {"only 0xFF bytes", Repeat(0xFF, 3000)},
        {"2029 bytes passed over", Concat({Repeat(0x00, 2029), {0xFF, 0xFC, 0x00, 0x00}})},
        {"2029 bytes 0xF3 before any 0xFF", Concat({Repeat(0xF3, 2029), {0xFF, 0xFB, 0x00, 0x00}})},
        {"2029 counted bytes after the 0xFF", Concat({{0xFF}, Repeat(0x10, 2029), {0xFD, 0x00, 0x00}})},
        {"text", Repeat('a', 2100)},
        {"ends after the second header byte", {0xFF, 0xFB}},
        {"ends after the third header byte", {0xFF, 0xFB, 0x90}},
        {"second byte without a 0xFF", {0xFB, 0x90, 0x64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir.File("f"), c.bytes);
        HeaderInfo header = Earlier;
        EXPECT_FALSE(ProbeHeader(dir.File("f"), header));
        HeaderInfo expected = Earlier;
        // A refusal still reports the size of the file it could open, 0 for the empty one.
        expected.fileSize = static_cast<std::int64_t>(c.bytes.size());
        EXPECT_EQ(header, expected);
    }
}

TEST(ProbeHeader, FileThatCannotBeOpenedGivesSizeMinusOne)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing file", dir.File("missing.mp2")},
        {"a folder", dir.Path()},
        {"empty name", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderInfo header = Earlier;
        EXPECT_FALSE(ProbeHeader(c.path, header));
        HeaderInfo expected = Earlier;
        // Size -1 tells a file that could not be opened from an empty one, which gives 0.
        expected.fileSize = -1;
        EXPECT_EQ(header, expected);
    }
}

TEST(ProbeHeader, RefusalAfterSuccessKeepsTheFirstFilesCodes)
{
    test::TempDir dir;
    test::WriteFile(dir.File("good.mp3"), {0xFF, 0xFB, 0x90, 0x64, 0x11, 0x22});
    test::WriteFile(dir.File("bad.txt"), Repeat('z', 2500));
    HeaderInfo header;
    ASSERT_TRUE(ProbeHeader(dir.File("good.mp3"), header));
    EXPECT_FALSE(ProbeHeader(dir.File("bad.txt"), header));
    // The size comes from the second file and the codes from the first, so after a refusal the two
    // must not be read as one header.
    EXPECT_EQ(header, WithCodes(2500, {1, 1, 9, 0, 0, 1, 0, 1}));
    EXPECT_FALSE(ProbeHeader(dir.File("missing"), header));
    EXPECT_EQ(header, WithCodes(-1, {1, 1, 9, 0, 0, 1, 0, 1}));
}

} // namespace
} // namespace korvane
