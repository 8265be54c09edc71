// SPDX-License-Identifier: GPL-2.0-or-later
// The background bitmap and the two icons, read back from the committed files:
// the panel's texts land in the bitmap's white boxes, so their places, the
// palette and the pixel format are part of the program, not just artwork.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The background bitmap and the icons are read as raw bytes from the resources folder fixed at
// build time and checked field by field, without an image library. The bitmap is loaded once for
// its whole suite and shared by its tests. They look either at header bytes directly or at single
// pixels through one lookup that turns panel coordinates into a palette index. Tables of boxes and
// points hold the expected coordinates, so a layout change means changing bitmap and tables
// together. The icon test stands apart and reads its two PNG files itself.
const std::string Resources = KORVANE_RESOURCES_DIR;

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index into it.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads with unchecked indexing: the caller must know that at + 3 lies inside the data. The bytes
// 90 01 00 00 give 0x190, which is 400.
std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    // The top byte is made unsigned before its shift, as a value of 0x80 or more would otherwise
    // reach the sign bit of int.
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

std::uint16_t Le16(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

// PNG stores its numbers with the highest byte first, unlike BMP: 00 00 00 20 gives 32.
std::uint32_t Be32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return static_cast<std::uint32_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// Palette indices of the standard 16-colour palette.
enum Colour : int { Black = 0, LightGray = 7, Gray = 8, White = 15 };

struct Rgb {
    const char* name;
    std::uint8_t r, g, b;
};

// The standard VGA palette, in the order Windows keeps it.
constexpr std::array<Rgb, 16> StandardPalette{{
    {.name = "black", .r = 0x00, .g = 0x00, .b = 0x00},
    {.name = "dark red", .r = 0x80, .g = 0x00, .b = 0x00},
    {.name = "dark green", .r = 0x00, .g = 0x80, .b = 0x00},
    {.name = "olive", .r = 0x80, .g = 0x80, .b = 0x00},
    {.name = "navy", .r = 0x00, .g = 0x00, .b = 0x80},
    {.name = "purple", .r = 0x80, .g = 0x00, .b = 0x80},
    {.name = "teal", .r = 0x00, .g = 0x80, .b = 0x80},
    {.name = "light gray", .r = 0xC0, .g = 0xC0, .b = 0xC0},
    {.name = "gray", .r = 0x80, .g = 0x80, .b = 0x80},
    {.name = "red", .r = 0xFF, .g = 0x00, .b = 0x00},
    {.name = "green", .r = 0x00, .g = 0xFF, .b = 0x00},
    {.name = "yellow", .r = 0xFF, .g = 0xFF, .b = 0x00},
    {.name = "blue", .r = 0x00, .g = 0x00, .b = 0xFF},
    {.name = "magenta", .r = 0xFF, .g = 0x00, .b = 0xFF},
    {.name = "cyan", .r = 0x00, .g = 0xFF, .b = 0xFF},
    {.name = "white", .r = 0xFF, .g = 0xFF, .b = 0xFF},
}};

class BackgroundBitmap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { file = ReadFile(Resources + "/BACKGROUND.bmp"); }

    // 54 bytes of headers and 64 of palette. A fatal failure here keeps the test body from
    // running, so the bodies may index the first 118 bytes without a check of their own.
    void SetUp() override { ASSERT_GE(file.size(), 54u + 64u) << "BACKGROUND.bmp missing or short"; }

    // Palette index at (x, y), y counted from the top as the panel counts it.
    static int Pixel(int x, int y)
    {
        // Rows are stored bottom-up, two pixels to a byte. Pixel(11, 89) is in stored row 280 - 1
        // - 89 = 190, at byte 118 + 190 * 200 + 5 = 38123.
        const std::uint32_t offset = Le32(file, 10);
        const int height = static_cast<int>(Le32(file, 22));
        const std::size_t stride = 200; // 400 pixels at 4 bits, already a multiple of 4
        const std::size_t at =
            offset + static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x / 2);
        // The left pixel of a pair is in the high four bits, so an even x takes those and an odd x
        // the low four. at() throws on a truncated file, which fails the test instead of reading
        // past the end.
        return x % 2 == 0 ? file.at(at) >> 4 : file.at(at) & 0x0F;
    }

    static inline std::vector<std::uint8_t> file;
};

TEST_F(BackgroundBitmap, HeaderIsA400By280FourBitBottomUpBitmap)
{
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(file, 2), file.size()) << "file size field";
    EXPECT_EQ(Le32(file, 10), 14u + 40u + 16u * 4u) << "pixels follow the 16-entry palette";
    EXPECT_EQ(Le32(file, 14), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(static_cast<std::int32_t>(Le32(file, 18)), 400);
    EXPECT_EQ(static_cast<std::int32_t>(Le32(file, 22)), 280) << "positive height: bottom-up rows";
    EXPECT_EQ(Le16(file, 26), 1) << "planes";
    EXPECT_EQ(Le16(file, 28), 4) << "bits per pixel";
    EXPECT_EQ(Le32(file, 30), 0u) << "uncompressed";
    // In this header 0 stands for the full palette of the bit depth, 16 entries at 4 bits, so both
    // values mean the same.
    const std::uint32_t used = Le32(file, 46);
    EXPECT_TRUE(used == 0 || used == 16) << "colours used: " << used;
    // 118 + 56000 = 56118 bytes: nothing may be missing or follow the last row.
    EXPECT_EQ(file.size(), 14u + 40u + 64u + 200u * 280u);
}

TEST_F(BackgroundBitmap, PaletteIsTheStandardSixteenColours)
{
    for (std::size_t i = 0; i < StandardPalette.size(); ++i) {
        const Rgb& want = StandardPalette[i];
        SCOPED_TRACE(std::to_string(i) + " " + want.name);
        const std::size_t at = 54 + i * 4; // stored blue, green, red, reserved
        EXPECT_EQ(file[at + 2], want.r);
        EXPECT_EQ(file[at + 1], want.g);
        EXPECT_EQ(file[at + 0], want.b);
        EXPECT_EQ(file[at + 3], 0);
    }
}

// The corners are inclusive and name the black border pixels themselves. The name box is thus 377
// by 28 pixels, with 375 by 26 of white inside.
struct Box {
    const char* name;
    int x0, y0, x1, y1;
};

// Where the panel writes: the source's name, and the size and header fields.
constexpr std::array<Box, 2> WhiteBoxes{{
    {.name = "name box", .x0 = 11, .y0 = 89, .x1 = 387, .y1 = 116},
    {.name = "details box", .x0 = 11, .y0 = 124, .x1 = 387, .y1 = 235},
}};

TEST_F(BackgroundBitmap, WhiteBoxesHaveABlackBorderOnTheirCoordinatesAndAWhiteInside)
{
    for (const Box& box : WhiteBoxes) {
        SCOPED_TRACE(box.name);
        for (int x = box.x0; x <= box.x1; ++x) {
            SCOPED_TRACE("x " + std::to_string(x));
            EXPECT_EQ(Pixel(x, box.y0), Black);
            EXPECT_EQ(Pixel(x, box.y1), Black);
        }
        for (int y = box.y0; y <= box.y1; ++y) {
            SCOPED_TRACE("y " + std::to_string(y));
            EXPECT_EQ(Pixel(box.x0, y), Black);
            EXPECT_EQ(Pixel(box.x1, y), Black);
        }
        // Counted first and checked once, so a spoilt inside gives one failure with a number, not
        // one for each of thousands of pixels.
        int notWhite = 0;
        for (int y = box.y0 + 1; y < box.y1; ++y)
            for (int x = box.x0 + 1; x < box.x1; ++x)
                if (Pixel(x, y) != White)
                    ++notWhite;
        EXPECT_EQ(notWhite, 0) << "pixels inside the box that are not white";
    }
}

TEST_F(BackgroundBitmap, BoxesEndAtTheirBorders)
{
    // Just outside each border lies the light gray field inside the frame.
    for (const Box& box : WhiteBoxes) {
        SCOPED_TRACE(box.name);
        // Starts one pixel before the box and ends one after it, so the outer corners are covered
        // here and the loop over y can keep to the box's own rows.
        for (int x = box.x0 - 1; x <= box.x1 + 1; ++x) {
            EXPECT_EQ(Pixel(x, box.y0 - 1), LightGray) << "above, x " << x;
            EXPECT_EQ(Pixel(x, box.y1 + 1), LightGray) << "below, x " << x;
        }
        for (int y = box.y0; y <= box.y1; ++y) {
            EXPECT_EQ(Pixel(box.x0 - 1, y), LightGray) << "left, y " << y;
            EXPECT_EQ(Pixel(box.x1 + 1, y), LightGray) << "right, y " << y;
        }
    }
}

struct Point {
    const char* name;
    int x, y;
    int colour;
};

// The etched frame from (4,79) to (395,245): a gray line and, one pixel below
// and to the right of it, a white one.
constexpr std::array<Point, 12> FrameCorners{{
    {.name = "gray top left", .x = 4, .y = 79, .colour = Gray},
    {.name = "gray top right", .x = 394, .y = 79, .colour = Gray},
    {.name = "gray bottom left", .x = 4, .y = 244, .colour = Gray},
    {.name = "gray bottom right", .x = 394, .y = 244, .colour = Gray},
    {.name = "white top left", .x = 5, .y = 80, .colour = White},
    {.name = "white top right", .x = 395, .y = 80, .colour = White},
    {.name = "white bottom left", .x = 5, .y = 245, .colour = White},
    {.name = "white bottom right", .x = 395, .y = 245, .colour = White},
    {.name = "outside, above the top left", .x = 4, .y = 78, .colour = LightGray},
    {.name = "outside, left of the top left", .x = 3, .y = 79, .colour = LightGray},
    {.name = "outside, below the bottom right", .x = 395, .y = 246, .colour = LightGray},
    {.name = "outside, right of the bottom right", .x = 396, .y = 245, .colour = LightGray},
}};

TEST_F(BackgroundBitmap, EtchedFrameAtItsCorners)
{
    for (const Point& p : FrameCorners) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Pixel(p.x, p.y), p.colour);
    }
}

TEST_F(BackgroundBitmap, EtchedFrameLinesRunWholeAlongEachSide)
{
    for (int x = 4; x <= 394; ++x) {
        EXPECT_EQ(Pixel(x, 79), Gray) << "gray top, x " << x;
        EXPECT_EQ(Pixel(x, 244), Gray) << "gray bottom, x " << x;
    }
    for (int y = 79; y <= 244; ++y) {
        EXPECT_EQ(Pixel(4, y), Gray) << "gray left, y " << y;
        EXPECT_EQ(Pixel(394, y), Gray) << "gray right, y " << y;
    }
    // The white line runs beside the gray one; where the two cross, gray lies on top.
    for (int x = 5; x <= 395; ++x) {
        // At (394, 80) the gray right side crosses the white top line, so that pixel is gray.
        if (x != 394) {
            EXPECT_EQ(Pixel(x, 80), White) << "white top, x " << x;
        }
        EXPECT_EQ(Pixel(x, 245), White) << "white bottom, x " << x;
    }
    for (int y = 80; y <= 245; ++y) {
        // At (5, 244) the gray bottom line crosses the white left side. The white bottom and right
        // lines lie outside the gray rectangle and need no such gap.
        if (y != 244) {
            EXPECT_EQ(Pixel(5, y), White) << "white left, y " << y;
        }
        EXPECT_EQ(Pixel(395, y), White) << "white right, y " << y;
    }
}

constexpr std::array<Point, 5> FieldPoints{{
    {.name = "inside the frame, left of the boxes", .x = 8, .y = 150, .colour = LightGray},
    {.name = "between the two boxes", .x = 200, .y = 120, .colour = LightGray},
    {.name = "below the boxes", .x = 200, .y = 240, .colour = LightGray},
    {.name = "below the frame, left corner", .x = 1, .y = 278, .colour = LightGray},
    {.name = "top right corner", .x = 398, .y = 1, .colour = LightGray},
}};

TEST_F(BackgroundBitmap, FieldIsLightGray)
{
    for (const Point& p : FieldPoints) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Pixel(p.x, p.y), p.colour);
    }
}

TEST_F(BackgroundBitmap, TitleBandCarriesArtwork)
{
    // The title and the logo: a good part of the band above the frame is drawn,
    // in several colours.
    std::set<int> colours;
    int drawn = 0;
    // Stops at row 78, just above the gray top line of the frame, which would otherwise count as
    // artwork.
    for (int y = 0; y < 79; ++y)
        for (int x = 0; x < 400; ++x) {
            colours.insert(Pixel(x, y));
            if (Pixel(x, y) != LightGray)
                ++drawn;
        }
    // The light gray background counts as one of the six.
    EXPECT_GE(colours.size(), 6u);
    // More than 3160 of the band's 31600 pixels.
    EXPECT_GT(drawn, 400 * 79 / 10);
}

struct Icon {
    const char* file;
};

constexpr std::array<Icon, 2> Icons{{{"ICON.png"}, {"QUILLAN.png"}}};

TEST(Icons, Are32By32PngsWithAnAlphaChannel)
{
    const std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Icon& icon : Icons) {
        SCOPED_TRACE(icon.file);
        const std::vector<std::uint8_t> png = ReadFile(Resources + "/" + icon.file);
        // The signature, an IHDR chunk of 4 + 4 + 13 + 4 bytes and an empty IEND chunk of 12: the
        // fixed offsets below stay within these 45 bytes. A short file ends the whole test, so
        // icons after it are not looked at.
        ASSERT_GE(png.size(), 8u + 25u + 12u) << "missing or short";
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
        EXPECT_EQ(Be32(png, 8), 13u) << "IHDR length";
        EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
        EXPECT_EQ(Be32(png, 16), 32u) << "width";
        EXPECT_EQ(Be32(png, 20), 32u) << "height";
        // IHDR's data starts at byte 16: width, height, the bit depth at 24, then the colour type.
        const int colourType = png[25];
        // 4 is gray with alpha and 6 is RGB with alpha. A palette image, type 3, fails even if it
        // has transparent entries.
        EXPECT_TRUE(colourType == 4 || colourType == 6) << "colour type " << colourType;
        // The last chunk ends with its name and a 4-byte checksum, so the name is found here only
        // if nothing follows the chunk.
        EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
    }
}

} // namespace
