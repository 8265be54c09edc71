// SPDX-License-Identifier: GPL-2.0-or-later
// Typed frame numbers of the selection dialog beyond 16 bits, and shown times.

#include "engine/support/ClockTimes.h"
#include "engine/support/TextRoutines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

// Frame numbers follow the rules of TextToNumber with a 32-bit range: "$9C40" is 9 * 4096 + 12 *
// 256 + 4 * 16 = 40000. Reading ends after 20 characters, which is why "xyz" behind twenty digits
// does no harm while a blank after "40000" is refused.
TEST(TextToFrameNumber, KeepsTheRulesOfTypedNumbersOverTheFrameRange)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {.name = "past 16 bits", .text = "40000", .value = 40000},
        {.name = "the largest frame number", .text = "2147483647", .value = 2147483647},
        {.name = "the smallest", .text = "-2147483648", .value = -2147483647 - 1},
        {.name = "one past the largest", .text = "2147483648", .value = std::nullopt},
        {.name = "blanks and a sign", .text = "  +70000", .value = 70000},
        {.name = "hexadecimal", .text = "$9C40", .value = 40000},
        {.name = "twenty digits of a small value, then anything", .text = "00000000000000040000xyz", .value = 40000},
        {.name = "twenty digits of a huge value", .text = "99999999999999999999", .value = std::nullopt},
        {.name = "a blank after the digits", .text = "40000 ", .value = std::nullopt},
        {.name = "empty", .text = "", .value = std::nullopt},
        {.name = "a sign alone", .text = "-", .value = std::nullopt},
        {.name = "a dollar alone", .text = "$", .value = std::nullopt},
        {.name = "a time", .text = "1:00", .value = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextToFrameNumber(c.text), c.value);
    }
    // The 16-bit reading stays as it was.
    EXPECT_FALSE(TextToNumber("40000"));
}

TEST(ClockText, ShowsHoursOnlyFromAnHourOn)
{
    EXPECT_EQ(ClockText(0), "0:00.000");
    EXPECT_EQ(ClockText(65432), "1:05.432");
    EXPECT_EQ(ClockText(3599999), "59:59.999");
    // 3723004 ms is one hour, 2 minutes and 3.004 seconds; once hours are shown, the minutes are
    // padded to two digits.
    EXPECT_EQ(ClockText(3723004), "1:02:03.004");
    // A negative time is shown as zero, without a sign.
    EXPECT_EQ(ClockText(-5), "0:00.000");
    EXPECT_EQ(ClockText(std::int64_t{65432}, HourField::Always), "0:01:05.432");
    // The half millisecond in 65.4325 rounds up to 65.433.
    EXPECT_EQ(SecondsClockText(65.4325, HourField::Always), "0:01:05.433");
    EXPECT_EQ(SecondsText(90.5), "90.500");
    EXPECT_EQ(ClockText(std::int64_t{65500}, HourField::WhenNeeded, ClockFraction::None), "1:06");
    // Rounding comes before the choice of fields: 3599600 ms becomes 3600 seconds, so the hour
    // appears instead of "60:00".
    EXPECT_EQ(ClockText(std::int64_t{3599600}, HourField::WhenNeeded, ClockFraction::None), "1:00:00");
}

} // namespace
} // namespace korvane
