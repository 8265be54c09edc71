// SPDX-License-Identifier: GPL-2.0-or-later
// NthField on arbitrary texts and separators. An input is the separator (a zero
// byte stands for ';', since no caller passes the zero character), four bytes of a
// field number n (little-endian, 32-bit signed), and the text. Checked on each input:
//
//   - there are exactly separators + 1 fields: fields 1..k+1 exist, k+2 does not,
//     and neither does 0 or any negative n;
//   - no field holds the separator, and joining all of them with it gives back the
//     text;
//   - field n, for the n of the input, is the field a plain split of the text gives.

#include "FuzzSupport.h"

#include "engine/support/TextRoutines.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

std::vector<std::string> PlainSplit(std::string_view text, char separator)
{
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const char separator = data[0] == 0 ? ';' : static_cast<char>(data[0]);
    std::uint32_t raw = static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
                        static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24;
    int n;
    std::memcpy(&n, &raw, sizeof n);
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::string kept(text);

    const std::vector<std::string> expected = PlainSplit(text, separator);
    const auto separators = static_cast<std::size_t>(std::count(text.begin(), text.end(), separator));
    FUZZ_CHECK(expected.size() == separators + 1);

    std::string joined;
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        std::optional<std::string> field = korvane::NthField(text, separator, static_cast<int>(i));
        FUZZ_CHECK(field.has_value());
        FUZZ_CHECK(field->find(separator) == std::string::npos);
        FUZZ_CHECK(*field == expected[i - 1]);
        if (i > 1)
            joined += separator;
        joined += *field;
    }
    FUZZ_CHECK(joined == text);
    FUZZ_CHECK(!korvane::NthField(text, separator, static_cast<int>(expected.size() + 1)));
    FUZZ_CHECK(!korvane::NthField(text, separator, 0));
    FUZZ_CHECK(!korvane::NthField(text, separator, -1));
    FUZZ_CHECK(!korvane::NthField(text, separator, INT_MIN));

    std::optional<std::string> chosen = korvane::NthField(text, separator, n);
    if (n >= 1 && static_cast<std::size_t>(n) <= expected.size())
        FUZZ_CHECK(chosen == expected[static_cast<std::size_t>(n) - 1]);
    else
        FUZZ_CHECK(!chosen);
    FUZZ_CHECK(text == kept);
    return 0;
}
