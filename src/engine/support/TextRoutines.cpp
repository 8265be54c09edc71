// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/TextRoutines.h"

#include <charconv>

namespace korvane {

std::string NumberToText(std::int64_t value)
{
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error; // 24 characters hold every 64-bit value
    return std::string(digits, end);
}

namespace {

// The value of one digit in the given base, or -1 when the character is none.
int DigitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    return value < base ? value : -1;
}

} // namespace

namespace {

// The rules of a typed number, within -limit-1..limit: within the first 20
// characters, leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, and nothing after them.
std::optional<std::int64_t> TypedNumber(std::string_view text, std::int64_t limit)
{
    // Only the first 20 characters count; whatever follows them is ignored.
    constexpr std::size_t examined = 20;
    text = text.substr(0, examined);

    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;

    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }

    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    }

    // The magnitude stops growing once it is past every value in range, so twenty
    // digits cannot overflow it.
    const std::int64_t beyond = limit + 2;
    std::int64_t magnitude = 0;
    std::size_t digitCount = 0;
    for (; at < text.size(); ++at, ++digitCount) {
        int digit = DigitValue(text[at], base);
        if (digit < 0)
            return std::nullopt; // anything after the digits, a blank included
        magnitude = magnitude * base + digit;
        if (magnitude > beyond)
            magnitude = beyond;
    }
    if (digitCount == 0)
        return std::nullopt;

    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < -limit - 1 || value > limit)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int16_t> TextToNumber(std::string_view text)
{
    if (std::optional<std::int64_t> value = TypedNumber(text, INT16_MAX))
        return static_cast<std::int16_t>(*value);
    return std::nullopt;
}

std::optional<std::int32_t> TextToFrameNumber(std::string_view text)
{
    if (std::optional<std::int64_t> value = TypedNumber(text, INT32_MAX))
        return static_cast<std::int32_t>(*value);
    return std::nullopt;
}

std::optional<std::string> NthField(std::string_view text, char separator, int n)
{
    if (n < 1)
        return std::nullopt;
    std::size_t begin = 0;
    for (int field = 1; field < n; ++field) {
        std::size_t next = text.find(separator, begin);
        if (next == std::string_view::npos)
            return std::nullopt;
        begin = next + 1;
    }
    std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos)
        end = text.size();
    return std::string(text.substr(begin, end - begin));
}

} // namespace korvane
