// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Times as users type them, wherever a time is taken: seconds ("90", "90.123456"),
// a count of units ("90s", "1500ms", "10m", "1h30m") and clock times ("1:30",
// "1:30.25", "1:02:03.5"). A time is held exactly, as whole seconds and the decimal
// digits after the point, so that the sample it names is the one its text names
// however many digits it has and however large it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct TypedTime {
    // Whole seconds; a time too large for them is held as LargestSeconds, which lies
    // past the end of any recording.
    std::uint64_t seconds = 0;
    // The digits after the point, without trailing zeros.
    std::string fraction;

    static constexpr std::uint64_t LargestSeconds = std::uint64_t{1} << 62;
    friend bool operator==(const TypedTime&, const TypedTime&) = default;
};

// Reads a time in one of these forms, with blanks allowed around it:
// - seconds: digits, optionally a point and one or more digits ("90", "90.5");
// - units: numbers each followed by "h", "m", "s" or "ms", in that order, each unit
//   at most once, a fraction only on the last ("1h30m", "90s", "1500ms", "2m7.5s");
// - a clock: minutes, or hours and minutes, of any digits, then fields of exactly two
//   digits below 60 after colons, and a fraction on the seconds ("1:30.25").
// No value for any other text.
std::optional<TypedTime> ParseTypedTime(std::string_view text);

// The sample a time names at `rate` samples a second: round(time x rate), halves
// rounded up; the largest 64-bit value when it does not fit in one.
std::int64_t SampleAtTime(const TypedTime& time, std::int64_t rate);

// `count` times the time, exactly (the steps of an even split).
TypedTime TimesCount(const TypedTime& time, std::uint64_t count);

// A count of samples at `rate` as "h:mm:ss.fff", the way durations are shown.
std::string SamplesDurationText(std::int64_t samples, std::int64_t rate);

// The words a refused TIME is told with.
inline constexpr const char* TypedTimeFormsText =
    "a TIME is seconds (90, 90.5), units (90s, 1500ms, 10m, 1h30m) or a clock (1:30, 1:02:03.5)";

} // namespace korvane
