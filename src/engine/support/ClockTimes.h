// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Moments of a recording as the user reads them: "m:ss.fff" and "h:mm:ss.fff", held
// as whole milliseconds. Typed times are read by TypedTimes.h.

#include <cstdint>
#include <string>

namespace korvane {

// Whether a clock text shows its hours below an hour.
enum class HourField {
    WhenNeeded, // "m:ss.fff" below an hour, as the window shows times
    Always,     // "h:mm:ss.fff", as korvane-cli lists them
};

// Whether a clock text ends in milliseconds or in whole seconds (rounded to the
// nearest), as "m:ss" for a short mention.
enum class ClockFraction { Milliseconds, None };

// A moment of `milliseconds` (none below 0) as a clock text.
std::string ClockText(std::int64_t milliseconds, HourField hours = HourField::WhenNeeded,
                      ClockFraction fraction = ClockFraction::Milliseconds);

// The same of a time in seconds, rounded to the nearest millisecond.
std::string SecondsClockText(double seconds, HourField hours, ClockFraction fraction = ClockFraction::Milliseconds);

// Seconds with three decimals, "90.500", as the JSON listings give them.
std::string SecondsText(double seconds);

} // namespace korvane
