// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/TypedTimes.h"

#include "engine/support/ClockTimes.h"

#include <array>
#include <limits>

namespace korvane {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t SaturatedAdd(std::uint64_t a, std::uint64_t b)
{
    return a > TypedTime::LargestSeconds - std::min(b, TypedTime::LargestSeconds) ? TypedTime::LargestSeconds : a + b;
}

std::uint64_t SaturatedTimes(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > TypedTime::LargestSeconds / a)
        return TypedTime::LargestSeconds;
    return a * b;
}

// The value of a run of digits, held at LargestSeconds when it is larger.
std::uint64_t DigitsValue(std::string_view digits)
{
    std::uint64_t value = 0;
    for (char c : digits)
        value = SaturatedAdd(SaturatedTimes(value, 10), static_cast<std::uint64_t>(c - '0'));
    return value;
}

// Multiplies the fraction 0.DIGITS by `factor` in place, digit by digit from the
// last: the digits become those of the product's fraction, and its whole part is
// returned. `factor` stays below 2^59, so no step overflows.
std::uint64_t MultiplyFraction(std::string& digits, std::uint64_t factor)
{
    std::uint64_t carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const std::uint64_t product = static_cast<std::uint64_t>(digits[i] - '0') * factor + carry;
        digits[i] = static_cast<char>('0' + product % 10);
        carry = product / 10;
    }
    return carry;
}

void TrimZeros(std::string& digits)
{
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

// A number as typed: its whole digits and those after the point, if any.
struct Number {
    std::string_view whole;
    std::string_view fraction;
    bool point = false;
};

// Reads digits, optionally a point and more digits, from the front of `text`.
std::optional<Number> TakeNumber(std::string_view& text)
{
    Number number;
    std::size_t i = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i == 0)
        return std::nullopt;
    number.whole = text.substr(0, i);
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && IsDigit(text[j]))
            ++j;
        if (j == i + 1)
            return std::nullopt;
        number.point = true;
        number.fraction = text.substr(i + 1, j - i - 1);
        i = j;
    }
    text.remove_prefix(i);
    return number;
}

// The time `number` x `unitSeconds` seconds, or `number` milliseconds when the unit
// is 0.
TypedTime TimeOf(const Number& number, std::uint64_t unitSeconds)
{
    TypedTime time;
    if (unitSeconds == 0) {
        // Milliseconds: the point moves three places to the left.
        std::string whole(number.whole);
        while (whole.size() < 4)
            whole.insert(whole.begin(), '0');
        time.seconds = DigitsValue(std::string_view(whole).substr(0, whole.size() - 3));
        time.fraction = whole.substr(whole.size() - 3) + std::string(number.fraction);
    } else {
        time.fraction = std::string(number.fraction);
        const std::uint64_t carry = MultiplyFraction(time.fraction, unitSeconds);
        time.seconds = SaturatedAdd(SaturatedTimes(DigitsValue(number.whole), unitSeconds), carry);
    }
    TrimZeros(time.fraction);
    return time;
}

std::optional<TypedTime> ParseUnits(std::string_view text)
{
    struct Unit {
        std::string_view name;
        std::uint64_t seconds; // 0: milliseconds
    };
    // In the order they must come.
    static constexpr std::array<Unit, 4> Units{{{"h", 3600}, {"m", 60}, {"s", 1}, {"ms", 0}}};
    TypedTime total;
    std::size_t next = 0; // the first unit still allowed
    while (!text.empty()) {
        std::optional<Number> number = TakeNumber(text);
        if (!number)
            return std::nullopt;
        // "ms" is looked for before "m".
        std::size_t unit = Units.size();
        if (text.substr(0, 2) == "ms")
            unit = 3;
        else if (!text.empty())
            for (std::size_t u = 0; u < 3; ++u)
                if (text.front() == Units[u].name.front())
                    unit = u;
        if (unit == Units.size() || unit < next)
            return std::nullopt;
        text.remove_prefix(Units[unit].name.size());
        // Only the last number may have a fraction.
        if (number->point && !text.empty())
            return std::nullopt;
        const TypedTime part = TimeOf(*number, Units[unit].seconds);
        total.seconds = SaturatedAdd(total.seconds, part.seconds);
        if (!part.fraction.empty())
            total.fraction = part.fraction;
        next = unit + 1;
    }
    return total;
}

std::optional<TypedTime> ParseClock(std::string_view text)
{
    std::optional<Number> first = TakeNumber(text);
    if (!first || first->point)
        return std::nullopt;
    std::uint64_t seconds = DigitsValue(first->whole);
    Number last;
    int fields = 1;
    while (!text.empty()) {
        if (text.front() != ':' || fields == 3)
            return std::nullopt;
        text.remove_prefix(1);
        std::optional<Number> field = TakeNumber(text);
        // Every field after the first is two digits of a sixty; only the last has a
        // fraction.
        if (!field || field->whole.size() != 2 || DigitsValue(field->whole) >= 60 || (field->point && !text.empty()))
            return std::nullopt;
        seconds = SaturatedAdd(SaturatedTimes(seconds, 60), DigitsValue(field->whole));
        last = *field;
        ++fields;
    }
    if (fields < 2)
        return std::nullopt;
    TypedTime time{seconds, std::string(last.fraction)};
    TrimZeros(time.fraction);
    return time;
}

} // namespace

std::optional<TypedTime> ParseTypedTime(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty() || !IsDigit(text.front()))
        return std::nullopt;
    const std::size_t end = text.find_first_not_of("0123456789.");
    if (end == std::string_view::npos) {
        std::string_view rest = text;
        std::optional<Number> number = TakeNumber(rest);
        if (!number || !rest.empty())
            return std::nullopt;
        return TimeOf(*number, 1);
    }
    return text[end] == ':' ? ParseClock(text) : ParseUnits(text);
}

std::int64_t SampleAtTime(const TypedTime& time, std::int64_t rate)
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (rate <= 0)
        return 0;
    const auto r = static_cast<std::uint64_t>(rate);
    if (time.seconds > (largest - r) / r)
        return std::numeric_limits<std::int64_t>::max();
    std::string digits = time.fraction;
    const std::uint64_t whole = MultiplyFraction(digits, r);
    // A half or more of a sample rounds up.
    const bool up = !digits.empty() && digits.front() >= '5';
    return static_cast<std::int64_t>(time.seconds * r + whole + (up ? 1 : 0));
}

TypedTime TimesCount(const TypedTime& time, std::uint64_t count)
{
    TypedTime product;
    product.fraction = time.fraction;
    std::uint64_t carry = 0;
    if (count >= TypedTime::LargestSeconds >> 4)
        product.seconds = TypedTime::LargestSeconds;
    else
        carry = MultiplyFraction(product.fraction, count);
    product.seconds = SaturatedAdd(SaturatedTimes(time.seconds, count), carry);
    TrimZeros(product.fraction);
    return product;
}

std::string SamplesDurationText(std::int64_t samples, std::int64_t rate)
{
    if (samples < 0 || rate <= 0)
        samples = 0, rate = 1;
    // Milliseconds rounded to the nearest, from whole seconds and the rest apart so
    // that nothing overflows.
    const std::int64_t whole = samples / rate;
    std::int64_t ms = ((samples % rate) * 1000 + rate / 2) / rate;
    std::int64_t seconds = whole;
    if (ms == 1000)
        ++seconds, ms = 0;
    return ClockText(seconds * 1000 + ms, HourField::Always);
}

} // namespace korvane
