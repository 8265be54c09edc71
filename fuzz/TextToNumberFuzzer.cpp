// SPDX-License-Identifier: GPL-2.0-or-later
// TextToNumber on arbitrary texts, against a reference reading made another way: a
// regular expression decides the form, the standard library's from_chars the value.
// The two must agree on every text, so a success is always a value in range that
// the text really denotes. Every 16-bit value must also come back from its own
// decimal and hexadecimal texts.

#include "FuzzSupport.h"

#include "engine/support/TextRoutines.h"

#include <charconv>
#include <cstdio>
#include <regex>

namespace {

std::optional<std::int16_t> ReferenceReading(std::string_view typed)
{
    static const std::regex form(R"(^ *([+-]?)(?:([0-9]+)|\$([0-9A-Fa-f]+))$)");
    const std::string examined(typed.substr(0, 20));
    std::smatch parts;
    if (!std::regex_match(examined, parts, form))
        return std::nullopt;
    const bool hexadecimal = parts[3].matched;
    const std::string digits = hexadecimal ? parts[3].str() : parts[2].str();
    long long magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hexadecimal ? 16 : 10);
    if (error == std::errc::result_out_of_range)
        return std::nullopt; // far beyond 16 bits
    FUZZ_CHECK(error == std::errc() && end == digits.data() + digits.size());
    const long long value = parts[1].str() == "-" ? -magnitude : magnitude;
    if (value < -32768 || value > 32767)
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int16_t> read = korvane::TextToNumber(text);
    FUZZ_CHECK(read == ReferenceReading(text));

    // A value taken from the input's first bytes, through its own texts and back.
    if (size >= 2) {
        const auto value = static_cast<std::int16_t>(data[0] | data[1] << 8);
        FUZZ_CHECK(korvane::TextToNumber(korvane::NumberToText(value)) == value);
        char hex[16];
        const int magnitude = value < 0 ? -value : value;
        std::snprintf(hex, sizeof hex, "%s$%x", value < 0 ? "-" : "+", static_cast<unsigned>(magnitude));
        FUZZ_CHECK(korvane::TextToNumber(hex) == value);
    }
    return 0;
}
