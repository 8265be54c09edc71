// SPDX-License-Identifier: GPL-2.0-or-later
// Times as users type them: every form read to its exact value, the texts that are
// not times refused, and the sample a time names rounded without overflow.

#include "engine/support/TypedTimes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace korvane {
namespace {

// Units are turned into whole seconds plus decimal digits without passing through floating point.
// "1500.25ms" is 1.50025 s, so seconds is 1 and the fraction "50025"; "0.1h" comes out as exactly
// 360 seconds.
TEST(ParseTypedTime, ReadsEveryFormExactly)
{
    struct Case {
        const char* text;
        std::uint64_t seconds;
        // The digits after the decimal point, as text. Leading zeros carry value, so "7ms" gives
        // "007"; trailing zeros are dropped, so "90.500" gives "5" and equal times compare equal.
        const char* fraction;
    } cases[] = {
        {.text = "90", .seconds = 90, .fraction = ""},
        {.text = "90.123456", .seconds = 90, .fraction = "123456"},
        {.text = "0.000000000000000000000001", .seconds = 0, .fraction = "000000000000000000000001"},
        {.text = "90.500", .seconds = 90, .fraction = "5"},
        {.text = "90s", .seconds = 90, .fraction = ""},
        {.text = "2.25s", .seconds = 2, .fraction = "25"},
        {.text = "1500ms", .seconds = 1, .fraction = "5"},
        {.text = "7ms", .seconds = 0, .fraction = "007"},
        {.text = "1500.25ms", .seconds = 1, .fraction = "50025"},
        {.text = "10m", .seconds = 600, .fraction = ""},
        {.text = "1.5m", .seconds = 90, .fraction = ""},
        {.text = "1h30m", .seconds = 5400, .fraction = ""},
        {.text = "1h2m3.5s", .seconds = 3723, .fraction = "5"},
        {.text = "1h250ms", .seconds = 3600, .fraction = "25"},
        {.text = "0.1h", .seconds = 360, .fraction = ""},
        {.text = "1:30", .seconds = 90, .fraction = ""},
        {.text = "1:30.25", .seconds = 90, .fraction = "25"},
        {.text = "1:02:03.5", .seconds = 3723, .fraction = "5"},
        {.text = "125:00", .seconds = 7500, .fraction = ""},
        {.text = " 1:30 ", .seconds = 90, .fraction = ""},
        // Far beyond any recording: held at the largest value, never wrapped.
        {.text = "116192643:26:55.648", .seconds = 116192643ull * 3600 + 26 * 60 + 55, .fraction = "648"},
        {.text = "99999999999999999999999", .seconds = TypedTime::LargestSeconds, .fraction = ""},
        {.text = "99999999999999999999h", .seconds = TypedTime::LargestSeconds, .fraction = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto time = ParseTypedTime(c.text);
        // The checks below dereference the result, so a refused text must end the test here.
        ASSERT_TRUE(time);
        EXPECT_EQ(time->seconds, c.seconds);
        EXPECT_EQ(time->fraction, c.fraction);
    }
}

// Units go from large to small, each at most once, and just the last number may have a fraction.
// After a colon come two digits below 60. Blanks are allowed around a time but not inside it,
// signs not at all, and units must be in lower case.
TEST(ParseTypedTime, RefusesWhatIsNoTime)
{
    for (const char* text : {"",     " ",      "abc",  "-5",      "+5",      ".5",     "5.",  "1.2.3", "1:3",
                             "1:60", "1:30:",  ":30",  "1:2:3:4", "1:00:60", "1.5:30", "5x",  "1m1h",  "1s1m",
                             "1m1m", "1.5m3s", "1h m", "h",       "5 s",     "1:30s",  "10M", "1e3",   "1_000"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseTypedTime(text));
    }
}

// The sample is time * rate with halves rounded up: 0.1 s at 11025 Hz is 1102.5, so 1103. The time
// 116192643:26:55.648 is 418293516415648 ms, and that times 44100 is just past 2^64, so a 64-bit
// product in milliseconds would wrap. The sample itself, about 1.8 * 10^16, fits easily.
TEST(SampleAtTime, RoundsHalvesUpAndSaturates)
{
    struct Case {
        const char* text;
        std::int64_t rate;
        std::int64_t sample;
    } cases[] = {
        {.text = "90", .rate = 44100, .sample = 90 * 44100},
        {.text = "1:30.25", .rate = 44100, .sample = 90 * 44100 + 11025},
        // 0.0000113378... seconds is half a sample at 44.1 kHz.
        {.text = "0.00001133786848072562", .rate = 44100, .sample = 0},
        {.text = "0.00001133786848072563", .rate = 44100, .sample = 1},
        {.text = "0.5", .rate = 3, .sample = 2}, // 1.5 samples round up
        {.text = "0.1", .rate = 11025, .sample = 1103},
        {.text = "1500ms", .rate = 8000, .sample = 12000},
        {.text = "116192643:26:55.648", .rate = 44100, .sample = (116192643ll * 3600 + 26 * 60 + 55) * 44100 + 28577},
        {.text = "99999999999999999999999", .rate = 48000, .sample = std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SampleAtTime(*ParseTypedTime(c.text), c.rate), c.sample);
    }
    // Steps of an even split are exact multiples.
    EXPECT_EQ(SampleAtTime(TimesCount(*ParseTypedTime("0.7"), 3), 44100), 92610);
    // 4 * 0.35 is 1.40: the carry goes into the seconds, and the trailing zero is dropped from the
    // fraction.
    EXPECT_EQ(TimesCount(*ParseTypedTime("0.35"), 4), (TypedTime{1, "4"}));
    // 441000 samples are 10 seconds at 44100 Hz and 22050 are half a second. The hour is shown
    // even when it is 0.
    EXPECT_EQ(SamplesDurationText(441000 + 22050, 44100), "0:00:10.500");
    // The 4 extra samples at 8000 Hz last 0.5 ms, which rounds up to .001.
    EXPECT_EQ(SamplesDurationText(3723 * 8000 + 4, 8000), "1:02:03.001");
}

} // namespace
} // namespace korvane
