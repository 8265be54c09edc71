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

// Checks the conversions between typed text and numbers: frame numbers over the signed 32-bit
// range, clock times read into milliseconds, and milliseconds shown as clock text. The parsing
// tests walk tables of named cases in which an empty optional means that the text must be refused,
// so a refusal can't be confused with a value of 0. The last test compares fixed strings, then
// feeds shown times back through the parser, which ties the two directions together. The tests
// share no state and can run in any order.
TEST(TextToFrameNumber, KeepsTheRulesOfTypedNumbersOverTheFrameRange)
{
    // Twenty digits are a limit of the reading: after them "xyz" is not looked at, while a single
    // blank after the five digits of "40000 " refuses the text. The smallest value is spelled
    // -2147483647 - 1 because 2147483648 does not fit an int. "$9C40" is 9*4096 + 12*256 + 4*16 =
    // 40000.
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
        // The expectations don't stop the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextToFrameNumber(c.text), c.value);
    }
    // The 16-bit reading stays as it was.
    EXPECT_FALSE(TextToNumber("40000"));
}

TEST(ParseClockTime, ReadsMinutesAndHoursWithAFraction)
{
    // Only the leading field is free of the limit of 59: "125:00" gives 125 * 60000 = 7500000, but
    // "1:60:00" is refused. Fraction digits count by place, so ".5" is 500 ms and ".004" is 4 ms,
    // with three digits at most. Blanks may lead but not follow.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> milliseconds;
    } cases[] = {
        {.name = "m:ss", .text = "1:05", .milliseconds = 65000},
        {.name = "many minutes", .text = "125:00", .milliseconds = 7500000},
        {.name = "m:ss.fff", .text = "0:00.500", .milliseconds = 500},
        {.name = "a fraction of one digit is tenths", .text = "0:01.5", .milliseconds = 1500},
        {.name = "h:mm:ss", .text = "1:02:03", .milliseconds = 3723000},
        {.name = "h:mm:ss.fff", .text = "1:02:03.004", .milliseconds = 3723004},
        {.name = "leading blanks", .text = "  0:01", .milliseconds = 1000},
        {.name = "seconds alone", .text = "5", .milliseconds = std::nullopt},
        {.name = "one-digit seconds", .text = "1:5", .milliseconds = std::nullopt},
        {.name = "sixty seconds", .text = "0:60", .milliseconds = std::nullopt},
        {.name = "sixty minutes after hours", .text = "1:60:00", .milliseconds = std::nullopt},
        {.name = "four fields", .text = "1:00:00:00", .milliseconds = std::nullopt},
        {.name = "four fraction digits", .text = "0:00.1234", .milliseconds = std::nullopt},
        {.name = "an empty fraction", .text = "0:01.", .milliseconds = std::nullopt},
        {.name = "a blank after", .text = "0:01 ", .milliseconds = std::nullopt},
        {.name = "a sign", .text = "-0:01", .milliseconds = std::nullopt},
        {.name = "empty", .text = "", .milliseconds = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseClockTime(c.text), c.milliseconds);
    }
}

// korvane-cli reads its times with the same parser, which takes seconds alone too.
TEST(ParseClockTime, TakesSecondsAloneOnlyWhenAsked)
{
    // Each text is read in both forms. Without a colon the seconds have no upper limit, so "4000"
    // gives 4000000 ms; with one, the clock rules hold in either form and "1:5" stays refused.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> clock, clockOrSeconds;
    } cases[] = {
        {.name = "seconds with a fraction", .text = "90.5", .clock = std::nullopt, .clockOrSeconds = 90500},
        {.name = "whole seconds", .text = "90", .clock = std::nullopt, .clockOrSeconds = 90000},
        {.name = "seconds beyond a minute stay seconds",
         .text = "4000",
         .clock = std::nullopt,
         .clockOrSeconds = 4000000},
        {.name = "a clock time alike in both", .text = "1:02:03.004", .clock = 3723004, .clockOrSeconds = 3723004},
        {.name = "one-digit seconds after minutes",
         .text = "1:5",
         .clock = std::nullopt,
         .clockOrSeconds = std::nullopt},
        {.name = "an exponent", .text = "5e1", .clock = std::nullopt, .clockOrSeconds = std::nullopt},
        {.name = "an empty fraction", .text = "90.", .clock = std::nullopt, .clockOrSeconds = std::nullopt},
        {.name = "a sign", .text = "-5", .clock = std::nullopt, .clockOrSeconds = std::nullopt},
        {.name = "empty", .text = "", .clock = std::nullopt, .clockOrSeconds = std::nullopt},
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
    // The last millisecond before the hours field appears, at 3600000.
    EXPECT_EQ(ClockText(3599999), "59:59.999");
    EXPECT_EQ(ClockText(3723004), "1:02:03.004");
    // The round trip holds because the shown text keeps all three fraction digits; dropping them
    // would turn 65432 into 65000.
    for (std::int64_t ms : {0, 65432, 3723004})
        EXPECT_EQ(ParseClockTime(ClockText(ms)), ms);
}

} // namespace
} // namespace korvane
