// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/ClockTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvane {

std::string ClockText(std::int64_t milliseconds, HourField field)
{
    const long long ms = milliseconds < 0 ? 0 : static_cast<long long>(milliseconds);
    const long long hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, rest = ms % 1000;
    char text[48];
    if (hours > 0 || field == HourField::Always)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", hours, minutes, seconds, rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", minutes, seconds, rest);
    return text;
}

std::string SecondsClockText(double seconds, HourField hours)
{
    return ClockText(static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000)), hours);
}

std::string SecondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace korvane
