// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/TextRoutines.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// The rows sit at the 32-bit limits and beyond them, so a conversion that narrowed the value on
// the way would fail on the 5000000000 row.
TEST(NumberToText, WritesPlainDecimal)
{
    struct Case {
        const char* name;
        std::int64_t value;
        const char* text;
    } cases[] = {
        {"zero", 0, "0"},
        {"minus one", -1, "-1"},
        {"largest 32-bit", 2147483647, "2147483647"},
        {"smallest 32-bit", -2147483648LL, "-2147483648"},
        {"no grouping", 1234567, "1234567"},
        {"file size beyond 4 GiB", 5000000000LL, "5000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumberToText(c.value), c.text);
    }
}

// Accepted are leading blanks, one sign, then decimal digits or a dollar with hexadecimal digits
// of either case. Only the first 20 characters are read, and leading blanks use up that allowance:
// 17 blanks and "-12" fill it exactly, so the "xyz" behind them is ignored.
TEST(TextToNumber, ReadsValidNumbers)
{
    // Exactly 20 characters, so the 1 is the last one read and whatever a row appends must not
    // change the result.
    const std::string nineteenZerosAndOne = std::string(19, '0') + "1";
    struct Case {
        const char* name;
        // An owning string, because some rows are joined at run time and a plain pointer would
        // outlive the temporary it pointed into.
        std::string text;
        std::int16_t value;
    } cases[] = {
        {"leading blanks", "  42", 42},
        {"plus sign", "+7", 7},
        {"minus zero", "-0", 0},
        {"hexadecimal", "$1f", 31},
        {"hexadecimal upper case", "$1F", 31},
        {"negative hexadecimal", "-$10", -16},
        {"positive hexadecimal", "+$a", 10},
        {"largest", "32767", 32767},
        {"smallest", "-32768", -32768},
        {"largest in hexadecimal", "$7FFF", 32767},
        {"smallest in hexadecimal", "-$8000", -32768},
        {"leading zeros", "000123", 123},
        {"only 20 characters count", nineteenZerosAndOne + "abcde", 1},
        {"blanks after the 20th character", nineteenZerosAndOne + "     ", 1},
        {"digits after the 20th character", std::string(19, '0') + "9" + "99999", 9},
        {"blanks among the 20", std::string(17, ' ') + "-12" + "xyz", -12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::int16_t> value = TextToNumber(c.text);
        // Stops the test here when there is no value, as the next line dereferences the optional.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.value);
    }
}

// These texts must give no value, not a partial or wrapped one: "12a" is not 12 and "$FFFF" is not
// -1. A blank after the digits is refused here because it lies within the first 20 characters.
// With twenty blanks in front, the digit is the 21st character and is never seen, which leaves a
// text of blanks only.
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
        // The message is evaluated only when the expectation fails, that is when a value exists,
        // so the dereference never meets an empty optional.
        EXPECT_FALSE(TextToNumber(c.text).has_value()) << "got " << *TextToNumber(c.text);
    }
}

// Fields count from 1, and a text with k separators has k + 1 of them: "a;;b" has two separators
// and so three fields, the second empty. By the same rule "a;" ends in an empty field and an empty
// text has exactly one.
TEST(NthField, CutsAtEverySeparator)
{
    struct Case {
        const char* name;
        const char* text;
        char separator;
        int n;
        // An empty string means the field exists but holds nothing; nullopt means there is no
        // field of that number, as for 0, negatives and numbers past the last.
        std::optional<std::string> field;
    } cases[] = {
        {"drive", "C:\\DIR\\FILE.M1A", '\\', 1, "C:"},
        {"folder", "C:\\DIR\\FILE.M1A", '\\', 2, "DIR"},
        {"file", "C:\\DIR\\FILE.M1A", '\\', 3, "FILE.M1A"},
        {"zero", "C:\\DIR\\FILE.M1A", '\\', 0, std::nullopt},
        {"beyond the last", "C:\\DIR\\FILE.M1A", '\\', 4, std::nullopt},
        {"negative", "C:\\DIR\\FILE.M1A", '\\', -1, std::nullopt},
        {"first of a;;b", "a;;b", ';', 1, "a"},
        {"empty between separators", "a;;b", ';', 2, ""},
        {"after the empty one", "a;;b", ';', 3, "b"},
        {"beyond a;;b", "a;;b", ';', 4, std::nullopt},
        {"empty after a separator at the end", "a;", ';', 2, ""},
        {"empty before a separator at the start", ";a", ';', 1, ""},
        {"whole text without separator", "FILE.M1A", '\\', 1, "FILE.M1A"},
        {"nothing beyond a text without separator", "FILE.M1A", '\\', 2, std::nullopt},
        {"empty text has one empty field", "", ';', 1, ""},
        {"slash as separator", "/home/user/a.mp2", '/', 4, "a.mp2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the optionals themselves keeps an empty field and a missing one apart.
        EXPECT_EQ(NthField(c.text, c.separator, c.n), c.field);
    }
}

} // namespace
} // namespace korvane
