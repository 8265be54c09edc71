// SPDX-License-Identifier: GPL-2.0-or-later
// Times as users type them: every form read to its exact value, the texts that are
// not times refused, and the sample a time names rounded without overflow.

#include "engine/support/TypedTimes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace korvane {
namespace {

TEST(ParseTypedTime, ReadsEveryFormExactly)
{
    struct Case {
        const char* text;
        std::uint64_t seconds;
        const char* fraction;
    } cases[] = {
        {"90", 90, ""},
        {"90.123456", 90, "123456"},
        {"0.000000000000000000000001", 0, "000000000000000000000001"},
        {"90.500", 90, "5"},
        {"90s", 90, ""},
        {"2.25s", 2, "25"},
        {"1500ms", 1, "5"},
        {"7ms", 0, "007"},
        {"1500.25ms", 1, "50025"},
        {"10m", 600, ""},
        {"1.5m", 90, ""},
        {"1h30m", 5400, ""},
        {"1h2m3.5s", 3723, "5"},
        {"1h250ms", 3600, "25"},
        {"0.1h", 360, ""},
        {"1:30", 90, ""},
        {"1:30.25", 90, "25"},
        {"1:02:03.5", 3723, "5"},
        {"125:00", 7500, ""},
        {" 1:30 ", 90, ""},
        // Far beyond any recording: held at the largest value, never wrapped.
        {"116192643:26:55.648", 116192643ull * 3600 + 26 * 60 + 55, "648"},
        {"99999999999999999999999", TypedTime::LargestSeconds, ""},
        {"99999999999999999999h", TypedTime::LargestSeconds, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto time = ParseTypedTime(c.text);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->seconds, c.seconds);
        EXPECT_EQ(time->fraction, c.fraction);
    }
}

TEST(ParseTypedTime, RefusesWhatIsNoTime)
{
    for (const char* text : {"",     " ",      "abc",  "-5",      "+5",      ".5",     "5.",  "1.2.3", "1:3",
                             "1:60", "1:30:",  ":30",  "1:2:3:4", "1:00:60", "1.5:30", "5x",  "1m1h",  "1s1m",
                             "1m1m", "1.5m3s", "1h m", "h",       "5 s",     "1:30s",  "10M", "1e3",   "1_000"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseTypedTime(text));
    }
}

TEST(SampleAtTime, RoundsHalvesUpAndSaturates)
{
    struct Case {
        const char* text;
        std::int64_t rate;
        std::int64_t sample;
    } cases[] = {
        {"90", 44100, 90 * 44100},
        {"1:30.25", 44100, 90 * 44100 + 11025},
        // 0.0000113378... seconds is half a sample at 44.1 kHz.
        {"0.00001133786848072562", 44100, 0},
        {"0.00001133786848072563", 44100, 1},
        {"0.5", 3, 2}, // 1.5 samples round up
        {"0.1", 11025, 1103},
        {"1500ms", 8000, 12000},
        {"116192643:26:55.648", 44100, (116192643ll * 3600 + 26 * 60 + 55) * 44100 + 28577},
        {"99999999999999999999999", 48000, std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SampleAtTime(*ParseTypedTime(c.text), c.rate), c.sample);
    }
    // Steps of an even split are exact multiples.
    EXPECT_EQ(SampleAtTime(TimesCount(*ParseTypedTime("0.7"), 3), 44100), 92610);
    EXPECT_EQ(TimesCount(*ParseTypedTime("0.35"), 4), (TypedTime{1, "4"}));
    EXPECT_EQ(SamplesDurationText(441000 + 22050, 44100), "0:00:10.500");
    EXPECT_EQ(SamplesDurationText(3723 * 8000 + 4, 8000), "1:02:03.001");
}

} // namespace
} // namespace korvane
