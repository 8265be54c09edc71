// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/ClockTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvane {

std::string ClockText(std::int64_t milliseconds, HourField field, ClockFraction fraction)
{
    long long ms = milliseconds < 0 ? 0 : static_cast<long long>(milliseconds);
    // Rounding comes before the split into fields so that a carry reaches the minutes: 59500 ms
    // becomes 60000 and reads "1:00", where rounding the seconds alone would give "0:60".
    if (fraction == ClockFraction::None)
        ms = (ms + 500) / 1000 * 1000;
    const long long hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, rest = ms % 1000;
    char text[48];
    int length = 0;
    if (hours > 0 || field == HourField::Always)
        length = std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    else
        length = std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
    // Appended at `length`, over the terminating null of the text so far, so it follows either
    // form.
    if (fraction == ClockFraction::Milliseconds)
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%03lld", rest);
    return text;
}

std::string SecondsClockText(double seconds, HourField hours, ClockFraction fraction)
{
    // The order of the arguments matters for a NaN: std::max then returns its first one, and the
    // text shows zero.
    return ClockText(static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000)), hours, fraction);
}

std::string SecondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace korvane
