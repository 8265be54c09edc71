// SPDX-License-Identifier: GPL-2.0-or-later
// CheckNameTemplate and ExpandName on arbitrary templates and fields. The input is
// a byte for the least width, then the template, the title, the artist, the album
// and the stem, each ended by a newline, and the part's number in what follows.
// Every name a template makes is one name in one folder that FAT, exFAT and NTFS
// take too, never hidden, never an option; a template without fields gives its own
// text so made; a number field gives every digit of its width.

#include "FuzzSupport.h"

#include "engine/tracks/NameTemplate.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

bool Refused(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || std::string_view("/<>:\"\\|?*").find(c) != std::string_view::npos;
}

// The text as a name of one folder, made the plain way.
std::string OneName(std::string text)
{
    for (char& c : text)
        if (Refused(c))
            c = '_';
    if (text.empty() || text[0] == '.' || text[0] == '-')
        text.insert(text.begin(), '_');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korvane;
    if (size == 0)
        return 0;
    const int minimumWidth = data[0] % 24;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string pieces[5];
    for (std::string& piece : pieces) {
        const std::size_t end = rest.find('\n');
        piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    std::int64_t n = 0;
    for (char c : rest.substr(0, 6))
        n = n * 256 + static_cast<unsigned char>(c);
    const NameFields fields{n, n / 3, pieces[1], pieces[2], pieces[3], pieces[4]};
    const std::string& pattern = pieces[0];

    const std::string name = ExpandName(pattern, fields, minimumWidth);
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(std::none_of(name.begin(), name.end(), Refused));
    FUZZ_CHECK(name[0] != '.' && name[0] != '-');
    if (!CheckNameTemplate(pattern).empty())
        return 0;
    FUZZ_CHECK(pattern.find('/') == std::string::npos);
    if (pattern.find('{') == std::string::npos)
        FUZZ_CHECK(name == OneName(pattern));
    // A template of one number field gives the number, filled to its width.
    for (int width = 0; width < 100; width += 7) {
        const std::string wide = ExpandName("{n:" + std::to_string(width) + "}", fields, minimumWidth);
        std::string digits = std::to_string(n);
        const std::size_t want = static_cast<std::size_t>(std::max(width, minimumWidth));
        if (digits.size() < want)
            digits.insert(0, want - digits.size(), '0');
        FUZZ_CHECK(wide == OneName(digits));
    }
    // The extension is found at the end of the template in any case, and only there.
    const std::string extension = pieces[4].substr(0, 5);
    if (EndsWithExtension(pattern, extension)) {
        FUZZ_CHECK(!extension.empty() && pattern.size() >= extension.size());
        for (std::size_t i = 0; i < extension.size(); ++i)
            FUZZ_CHECK(std::tolower(static_cast<unsigned char>(pattern[pattern.size() - extension.size() + i])) ==
                       std::tolower(static_cast<unsigned char>(extension[i])));
    }
    return 0;
}
