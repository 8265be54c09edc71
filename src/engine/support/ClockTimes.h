// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Moments of a recording as the user reads and types them: "m:ss", "m:ss.fff" and
// "h:mm:ss.fff", held as whole milliseconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// What a moment may be typed as besides a clock time.
enum class ClockForm {
    Clock,          // "m:ss" and the forms below only, as the selection dialog takes them
    ClockOrSeconds, // also seconds alone, "90" or "90.5", as korvane-cli takes them
};

// Reads "m:ss", "m:ss.fff", "h:mm:ss" or "h:mm:ss.fff" after optional leading
// blanks, with nothing after it: minutes (or hours) of one or more digits, then
// seconds (and minutes after hours) of exactly two digits below 60, and a fraction
// of one to three digits. With ClockOrSeconds, also seconds alone ("ss" or "ss.fff",
// of one or more digits). No value for any other text.
std::optional<std::int64_t> ParseClockTime(std::string_view text, ClockForm form = ClockForm::Clock);

// "m:ss.fff" below an hour, "h:mm:ss.fff" from an hour on.
std::string ClockText(std::int64_t milliseconds);

} // namespace korvane
