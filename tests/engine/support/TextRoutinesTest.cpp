// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/TextRoutines.h"
#include "engine/support/PathParts.h"
#include "engine/support/TextEncodings.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>

namespace korvane {
namespace {

// The value is 64 bits wide because file sizes go through here too: 5000000000 would not fit in 32
// bits.
TEST(NumberToText, WritesPlainDecimal)
{
    struct Case {
        const char* name;
        std::int64_t value;
        const char* text;
    } cases[] = {
        {.name = "zero", .value = 0, .text = "0"},
        {.name = "minus one", .value = -1, .text = "-1"},
        {.name = "largest 32-bit", .value = 2147483647, .text = "2147483647"},
        {.name = "smallest 32-bit", .value = -2147483648LL, .text = "-2147483648"},
        {.name = "no grouping", .value = 1234567, .text = "1234567"},
        {.name = "file size beyond 4 GiB", .value = 5000000000LL, .text = "5000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumberToText(c.value), c.text);
    }
}

TEST(TextToNumber, ReadsValidNumbers)
{
    // Exactly 20 characters, the most that TextToNumber looks at. What a case appends behind them
    // must change nothing.
    const std::string nineteenZerosAndOne = std::string(19, '0') + "1";
    struct Case {
        const char* name;
        std::string text;
        // The result has 16 bits, so the accepted range runs from -32768 to 32767, in hexadecimal
        // as in decimal. The sign comes before the dollar: "-$8000" is -32768.
        std::int16_t value;
    } cases[] = {
        {.name = "leading blanks", .text = "  42", .value = 42},
        {.name = "plus sign", .text = "+7", .value = 7},
        {.name = "minus zero", .text = "-0", .value = 0},
        {.name = "hexadecimal", .text = "$1f", .value = 31},
        {.name = "hexadecimal upper case", .text = "$1F", .value = 31},
        {.name = "negative hexadecimal", .text = "-$10", .value = -16},
        {.name = "positive hexadecimal", .text = "+$a", .value = 10},
        {.name = "largest", .text = "32767", .value = 32767},
        {.name = "smallest", .text = "-32768", .value = -32768},
        {.name = "largest in hexadecimal", .text = "$7FFF", .value = 32767},
        {.name = "smallest in hexadecimal", .text = "-$8000", .value = -32768},
        {.name = "leading zeros", .text = "000123", .value = 123},
        {.name = "only 20 characters count", .text = nineteenZerosAndOne + "abcde", .value = 1},
        {.name = "blanks after the 20th character", .text = nineteenZerosAndOne + "     ", .value = 1},
        {.name = "digits after the 20th character", .text = std::string(19, '0') + "9" + "99999", .value = 9},
        {.name = "blanks among the 20", .text = std::string(17, ' ') + "-12" + "xyz", .value = -12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::int16_t> value = TextToNumber(c.text);
        // Stops this test before an empty optional is dereferenced in the next check.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.value);
    }
}

// The range is checked with the sign applied, so "32768" fails although "-32768" is read. "$FFFF"
// is refused rather than wrapped to -1. Twenty blanks use up the characters that count, which
// leaves the digit behind them unseen and the text without a number.
TEST(TextToNumber, RefusesInvalidTexts)
{
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"blanks only", "     "},
        {"plus alone", "+"},
        {"minus alone", "-"},
        {"dollar alone", "$"},
        {"sign and dollar alone", "-$"},
        {"blank after the digits", "42 "},
        {"blank between digits", "4 2"},
        {"letter after the digits", "12a"},
        {"one above the largest", "32768"},
        {"far above", "70000"},
        {"one below the smallest", "-32769"},
        {"hexadecimal too large", "$8000"},
        {"hexadecimal far too large", "$FFFF"},
        {"twenty digits", "99999999999999999999"},
        {"twenty blanks before the digit", std::string(20, ' ') + "1"},
        {"sign after the dollar", "$-1"},
        {"two signs", "+-1"},
        {"blank after the sign", "- 1"},
        {"blank after the dollar", "$ 1"},
        {"tab is no blank", "\t1"},
        {"not a hexadecimal digit", "$1g"},
        {"hexadecimal digits without dollar", "1f"},
        {"dollar after the digits", "1$"},
        {"decimal point", "1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest evaluates the streamed message just when the check fails, that is when there
        // is a value, so the dereference does not touch an empty optional.
        EXPECT_FALSE(TextToNumber(c.text).has_value()) << "got " << *TextToNumber(c.text);
    }
}

// Fields are numbered from 1, and a text with k separators has k + 1 of them. "/home/user/a.mp2"
// has three slashes and four fields, the first of them empty, so the file name is field 4.
TEST(NthField, CutsAtEverySeparator)
{
    struct Case {
        const char* name;
        const char* text;
        char separator;
        int n;
        // An empty field and a missing one differ: "a;" has the empty text as field 2, while field
        // 3 would be nullopt. Numbers below 1 give nullopt as well.
        std::optional<std::string> field;
    } cases[] = {
        {.name = "drive", .text = "C:\\DIR\\FILE.M1A", .separator = '\\', .n = 1, .field = "C:"},
        {.name = "folder", .text = "C:\\DIR\\FILE.M1A", .separator = '\\', .n = 2, .field = "DIR"},
        {.name = "file", .text = "C:\\DIR\\FILE.M1A", .separator = '\\', .n = 3, .field = "FILE.M1A"},
        {.name = "zero", .text = "C:\\DIR\\FILE.M1A", .separator = '\\', .n = 0, .field = std::nullopt},
        {.name = "beyond the last", .text = "C:\\DIR\\FILE.M1A", .separator = '\\', .n = 4, .field = std::nullopt},
        {.name = "negative", .text = "C:\\DIR\\FILE.M1A", .separator = '\\', .n = -1, .field = std::nullopt},
        {.name = "first of a;;b", .text = "a;;b", .separator = ';', .n = 1, .field = "a"},
        {.name = "empty between separators", .text = "a;;b", .separator = ';', .n = 2, .field = ""},
        {.name = "after the empty one", .text = "a;;b", .separator = ';', .n = 3, .field = "b"},
        {.name = "beyond a;;b", .text = "a;;b", .separator = ';', .n = 4, .field = std::nullopt},
        {.name = "empty after a separator at the end", .text = "a;", .separator = ';', .n = 2, .field = ""},
        {.name = "empty before a separator at the start", .text = ";a", .separator = ';', .n = 1, .field = ""},
        {.name = "whole text without separator", .text = "FILE.M1A", .separator = '\\', .n = 1, .field = "FILE.M1A"},
        {.name = "nothing beyond a text without separator",
         .text = "FILE.M1A",
         .separator = '\\',
         .n = 2,
         .field = std::nullopt},
        {.name = "empty text has one empty field", .text = "", .separator = ';', .n = 1, .field = ""},
        {.name = "slash as separator", .text = "/home/user/a.mp2", .separator = '/', .n = 4, .field = "a.mp2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NthField(c.text, c.separator, c.n), c.field);
    }
}

// Every byte of Windows-1252 as the C library's own converter reads it; the five
// bytes it leaves unassigned become the control characters of their number.
TEST(Windows1252ToUtf8, AgreesWithTheCLibraryOnEveryByte)
{
    // iconv_open takes the target encoding first and the source second.
    iconv_t converter = ::iconv_open("UTF-8", "WINDOWS-1252");
    // iconv_open reports failure as the value -1 cast to iconv_t, not as null. Without a converter
    // the loop would have nothing to compare with.
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    // Starts at 1, so the NUL byte is not part of the comparison.
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        char in = static_cast<char>(byte);
        char out[8] = {};
        // iconv moves both pointers and lowers both counts as it converts, so they are set up
        // afresh for each byte.
        char* from = &in;
        char* to = out;
        std::size_t left = 1, room = sizeof out;
        const std::string ours = Windows1252ToUtf8(std::string(1, in));
        EXPECT_TRUE(IsUtf8(ours));
        // A result of -1 means that iconv refused the byte. That is accepted for the five
        // unassigned bytes and fails the test for another one.
        if (::iconv(converter, &from, &left, &to, &room) == static_cast<std::size_t>(-1)) {
            EXPECT_TRUE(byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D);
            // Code points U+0080 to U+00BF are written in UTF-8 as 0xC2 followed by a byte equal
            // to their number, so 0x81 becomes 0xC2 0x81.
            EXPECT_EQ(ours, std::string({static_cast<char>(0xC2), in}));
            // iconv wrote no text for this byte, so there is nothing to compare below.
            continue;
        }
        // iconv left the pointer just past its last output byte, so the range holds exactly what
        // it wrote, whether one, two or three bytes.
        EXPECT_EQ(ours, std::string(out, to));
    }
    ::iconv_close(converter);
    // Here 0xE9 keeps its number as U+00E9, but 0x80 maps to the euro sign U+20AC, one of the
    // places where Windows-1252 differs from Latin-1.
    EXPECT_EQ(Windows1252ToUtf8("Caf\xe9 \x80"), "Caf\u00e9 \u20ac");
}

// Well-formed lead and continuation bytes are not enough. 0xC0 0xAF would decode to 0x2F, which
// has a one-byte form; 0xED 0xA0 0x80 would be U+D800, a surrogate; 0xF4 0x90 0x80 0x80 would be
// U+110000. 0xE2 0x82 lacks the third byte its lead announces.
TEST(IsUtf8, TellsValidSequencesFromOthers)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {.name = "ASCII", .bytes = "plain", .valid = true},
        {.name = "two, three and four bytes", .bytes = "\u00e9\u20ac\U0001F3B5", .valid = true},
        {.name = "a Latin-1 letter", .bytes = "Caf\xe9", .valid = false},
        {.name = "an overlong slash", .bytes = "\xc0\xaf", .valid = false},
        {.name = "a surrogate", .bytes = "\xed\xa0\x80", .valid = false},
        {.name = "beyond U+10FFFF", .bytes = "\xf4\x90\x80\x80", .valid = false},
        {.name = "a sequence cut short", .bytes = "\xe2\x82", .valid = false},
        {.name = "empty", .bytes = "", .valid = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUtf8(c.bytes), c.valid);
    }
}

// In these cases stem and extension joined give the base again. A dot counts just inside the base
// and not as its first character: "a.b/c" has no extension, and ".hidden" is all stem. A path
// without a slash has the folder ".", and one that ends in a slash has an empty base.
TEST(PathParts, SplitAtTheLastSlashAndTheLastDot)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* base;
        const char* stem;
        const char* extension;
    } cases[] = {
        {"song.mp3", ".", "song.mp3", "song", ".mp3"},
        {"/song.mp3", "/", "song.mp3", "song", ".mp3"},
        {"a/b/live.2024.mp2", "a/b", "live.2024.mp2", "live.2024", ".mp2"},
        {"music/.hidden", "music", ".hidden", ".hidden", ""},
        {"music/noext", "music", "noext", "noext", ""},
        {"folder/", "folder", "", "", ""},
        {"a.b/c", "a.b", "c", "c", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathFolder(c.path), c.folder);
        EXPECT_EQ(PathBase(c.path), c.base);
        EXPECT_EQ(PathStem(c.path), c.stem);
        EXPECT_EQ(PathExtension(c.path), c.extension);
    }
}

} // namespace
} // namespace korvane
