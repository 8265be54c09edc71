// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Moments of a recording as the user reads them: "m:ss.fff" and "h:mm:ss.fff", held
// as whole milliseconds. Typed times are read by TypedTimes.h.

#include <cstdint>
#include <string>

namespace korvane {

// "m:ss.fff" below an hour, "h:mm:ss.fff" from an hour on.
std::string ClockText(std::int64_t milliseconds);

} // namespace korvane
