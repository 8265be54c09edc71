// SPDX-License-Identifier: GPL-2.0-or-later
// ParseTypedTime and SampleAtTime on arbitrary texts, against a model made another
// way: regular expressions decide the form, and the value is counted in 10^-21
// seconds in 128-bit integers. The two must agree on which texts are times, and on
// every time small enough for the model, on its exact value and the sample it names
// at the usual rates. Any time, however large, names a sample without overflowing.

#include "FuzzSupport.h"

#include "engine/support/TypedTimes.h"

#include <array>
#include <limits>
#include <optional>
#include <regex>
#include <string>

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr Wide Pow10(int n)
{
    Wide value = 1;
    for (int i = 0; i < n; ++i)
        value *= 10;
    return value;
}

// Ticks of 10^-21 seconds.
constexpr int TickDigits = 21;
constexpr Wide TicksPerSecond = Pow10(TickDigits);

struct Model {
    bool time = false;
    bool small = true; // the model's value is exact
    Wide ticks = 0;
};

// Adds a number typed as WHOLE.FRACTION of a unit of `unitTicks` to the model.
void AddNumber(Model& model, const std::string& whole, const std::string& fraction, Wide unitTicks, int unitDigits)
{
    if (whole.size() > 8 || static_cast<int>(fraction.size()) > unitDigits) {
        model.small = false;
        return;
    }
    model.ticks += static_cast<Wide>(std::stoull(whole)) * unitTicks;
    Wide digits = 0;
    for (char c : fraction)
        digits = digits * 10 + static_cast<Wide>(c - '0');
    model.ticks += digits * (unitTicks / Pow10(static_cast<int>(fraction.size())));
}

Model ModelReading(const std::string& text)
{
    static const std::regex seconds(R"(^ *([0-9]+)(?:\.([0-9]+))? *$)");
    static const std::regex clock(R"(^ *([0-9]+):([0-5][0-9])(?::([0-5][0-9]))?(?:\.([0-9]+))? *$)");
    static const std::regex units(R"(^ *(?:([0-9]+)(?:\.([0-9]+))?h)?(?:([0-9]+)(?:\.([0-9]+))?m)?)"
                                  R"((?:([0-9]+)(?:\.([0-9]+))?s)?(?:([0-9]+)(?:\.([0-9]+))?ms)? *$)");
    Model model;
    std::smatch m;
    if (std::regex_match(text, m, seconds)) {
        model.time = true;
        AddNumber(model, m[1], m[2], TicksPerSecond, TickDigits);
    } else if (std::regex_match(text, m, clock)) {
        model.time = true;
        const bool hours = m[3].matched;
        AddNumber(model, m[1], "", TicksPerSecond * (hours ? 3600 : 60), TickDigits);
        AddNumber(model, m[2], hours ? "" : m[4].str(), TicksPerSecond * (hours ? 60 : 1), TickDigits);
        if (hours)
            AddNumber(model, m[3], m[4], TicksPerSecond, TickDigits);
    } else if (std::regex_match(text, m, units)) {
        // At least one unit, and a fraction only on the last one given.
        const std::array<Wide, 4> unitTicks{TicksPerSecond * 3600, TicksPerSecond * 60, TicksPerSecond,
                                            TicksPerSecond / 1000};
        int last = -1;
        for (int u = 0; u < 4; ++u)
            if (m[1 + 2 * u].matched)
                last = u;
        if (last < 0)
            return model;
        for (int u = 0; u < last; ++u)
            if (m[2 + 2 * u].matched)
                return model;
        model.time = true;
        for (int u = 0; u <= last; ++u)
            if (m[1 + 2 * u].matched)
                AddNumber(model, m[1 + 2 * u], m[2 + 2 * u], unitTicks[static_cast<std::size_t>(u)],
                          u == 3 ? TickDigits - 3 : TickDigits);
    }
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<korvane::TypedTime> read = korvane::ParseTypedTime(text);
    for (std::int64_t rate : {1, 3, 8000, 11025, 44100, 48000, 96000})
        if (read)
            FUZZ_CHECK(korvane::SampleAtTime(*read, rate) >= 0);
    // Regular expressions of the standard library recurse over long texts.
    if (size > 200)
        return 0;
    const Model model = ModelReading(text);
    FUZZ_CHECK(read.has_value() == model.time);
    if (!read || !model.small)
        return 0;
    FUZZ_CHECK(read->seconds == static_cast<std::uint64_t>(model.ticks / TicksPerSecond));
    std::string fraction;
    Wide rest = model.ticks % TicksPerSecond;
    for (int i = 0; i < TickDigits; ++i) {
        rest *= 10;
        fraction += static_cast<char>('0' + static_cast<int>(rest / TicksPerSecond));
        rest %= TicksPerSecond;
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    FUZZ_CHECK(read->fraction == fraction);
    for (std::int64_t rate : {1, 3, 8000, 11025, 44100, 48000}) {
        const Wide sample = (2 * model.ticks * static_cast<Wide>(rate) + TicksPerSecond) / (2 * TicksPerSecond);
        FUZZ_CHECK(korvane::SampleAtTime(*read, rate) == static_cast<std::int64_t>(sample));
    }
    return 0;
}
