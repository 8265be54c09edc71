// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/ClockTimes.h"

#include <cstdio>
#include <vector>

namespace korvane {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of a whole field; no value when it is empty or holds anything else.
// Longer fields than any recording needs are refused rather than overflowed.
std::optional<std::int64_t> Digits(std::string_view field)
{
    if (field.empty() || field.size() > 9)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : field) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<std::int64_t> ParseClockTime(std::string_view text, ClockForm form)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);

    std::int64_t fraction = 0;
    if (std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        std::string_view digits = text.substr(dot + 1);
        if (digits.empty() || digits.size() > 3)
            return std::nullopt;
        std::optional<std::int64_t> value = Digits(digits);
        if (!value)
            return std::nullopt;
        fraction = *value;
        for (std::size_t i = digits.size(); i < 3; ++i)
            fraction *= 10;
        text = text.substr(0, dot);
    }

    std::vector<std::string_view> fields;
    for (std::size_t colon; (colon = text.find(':')) != std::string_view::npos; text.remove_prefix(colon + 1))
        fields.push_back(text.substr(0, colon));
    fields.push_back(text);
    const std::size_t fewest = form == ClockForm::ClockOrSeconds ? 1 : 2;
    if (fields.size() < fewest || fields.size() > 3)
        return std::nullopt;

    std::int64_t seconds = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::optional<std::int64_t> value = Digits(fields[i]);
        // Every field after the first is two digits of a sixty.
        if (!value || (i > 0 && (fields[i].size() != 2 || *value >= 60)))
            return std::nullopt;
        seconds = seconds * 60 + *value;
    }
    return seconds * 1000 + fraction;
}

std::string ClockText(std::int64_t milliseconds)
{
    const long long ms = milliseconds < 0 ? 0 : static_cast<long long>(milliseconds);
    const long long hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, rest = ms % 1000;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", hours, minutes, seconds, rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", minutes, seconds, rest);
    return text;
}

} // namespace korvane
