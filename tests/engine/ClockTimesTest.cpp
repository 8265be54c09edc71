// SPDX-License-Identifier: GPL-2.0-or-later
// Typed frame numbers of the selection dialog beyond 16 bits, and typed and shown
// times.

#include "engine/support/ClockTimes.h"
#include "engine/support/TextRoutines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

TEST(TextToFrameNumber, KeepsTheRulesOfTypedNumbersOverTheFrameRange)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"past 16 bits", "40000", 40000},
        {"the largest frame number", "2147483647", 2147483647},
        {"the smallest", "-2147483648", -2147483647 - 1},
        {"one past the largest", "2147483648", std::nullopt},
        {"blanks and a sign", "  +70000", 70000},
        {"hexadecimal", "$9C40", 40000},
        {"twenty digits of a small value, then anything", "00000000000000040000xyz", 40000},
        {"twenty digits of a huge value", "99999999999999999999", std::nullopt},
        {"a blank after the digits", "40000 ", std::nullopt},
        {"empty", "", std::nullopt},
        {"a sign alone", "-", std::nullopt},
        {"a dollar alone", "$", std::nullopt},
        {"a time", "1:00", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextToFrameNumber(c.text), c.value);
    }
    // The 16-bit reading stays as it was.
    EXPECT_FALSE(TextToNumber("40000"));
}

TEST(ParseClockTime, ReadsMinutesAndHoursWithAFraction)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> milliseconds;
    } cases[] = {
        {"m:ss", "1:05", 65000},
        {"many minutes", "125:00", 7500000},
        {"m:ss.fff", "0:00.500", 500},
        {"a fraction of one digit is tenths", "0:01.5", 1500},
        {"h:mm:ss", "1:02:03", 3723000},
        {"h:mm:ss.fff", "1:02:03.004", 3723004},
        {"leading blanks", "  0:01", 1000},
        {"seconds alone", "5", std::nullopt},
        {"one-digit seconds", "1:5", std::nullopt},
        {"sixty seconds", "0:60", std::nullopt},
        {"sixty minutes after hours", "1:60:00", std::nullopt},
        {"four fields", "1:00:00:00", std::nullopt},
        {"four fraction digits", "0:00.1234", std::nullopt},
        {"an empty fraction", "0:01.", std::nullopt},
        {"a blank after", "0:01 ", std::nullopt},
        {"a sign", "-0:01", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseClockTime(c.text), c.milliseconds);
    }
}

// korvane-cli reads its times with the same parser, which takes seconds alone too.
TEST(ParseClockTime, TakesSecondsAloneOnlyWhenAsked)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> clock, clockOrSeconds;
    } cases[] = {
        {"seconds with a fraction", "90.5", std::nullopt, 90500},
        {"whole seconds", "90", std::nullopt, 90000},
        {"seconds beyond a minute stay seconds", "4000", std::nullopt, 4000000},
        {"a clock time alike in both", "1:02:03.004", 3723004, 3723004},
        {"one-digit seconds after minutes", "1:5", std::nullopt, std::nullopt},
        {"an exponent", "5e1", std::nullopt, std::nullopt},
        {"an empty fraction", "90.", std::nullopt, std::nullopt},
        {"a sign", "-5", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseClockTime(c.text, ClockForm::Clock), c.clock);
        EXPECT_EQ(ParseClockTime(c.text, ClockForm::ClockOrSeconds), c.clockOrSeconds);
    }
}

TEST(ClockText, ShowsHoursOnlyFromAnHourOn)
{
    EXPECT_EQ(ClockText(0), "0:00.000");
    EXPECT_EQ(ClockText(65432), "1:05.432");
    EXPECT_EQ(ClockText(3599999), "59:59.999");
    EXPECT_EQ(ClockText(3723004), "1:02:03.004");
    for (std::int64_t ms : {0, 65432, 3723004})
        EXPECT_EQ(ParseClockTime(ClockText(ms)), ms);
}

} // namespace
} // namespace korvane
