// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/tracks/NameTemplate.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace korvane {

namespace {

struct Field {
    std::string name;
    std::optional<int> width; // from ":02"
};

// The field inside a pair of braces, or nothing when it is not one.
std::optional<Field> ReadField(const std::string& inside)
{
    // Splits at the first colon: "n:02" gives the name "n" and the width 2. Without a colon,
    // substr takes the whole text as the name and the width stays unset.
    Field field;
    std::size_t colon = inside.find(':');
    field.name = inside.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string width = inside.substr(colon + 1);
        // At most two digits get through, so std::stoi below can neither throw nor overflow.
        if (width.empty() || width.size() > 2 || width.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        field.width = std::stoi(width);
    }
    static const char* const names[] = {"n", "track", "title", "artist", "album", "stem"};
    if (std::find(std::begin(names), std::end(names), field.name) == std::end(names))
        return std::nullopt;
    if (field.width && field.name != "n" && field.name != "track")
        return std::nullopt;
    return field;
}

// The number in decimal, filled with zeros in front to `width` digits (up to 99).
std::string Number(std::int64_t value, int width)
{
    // The sign is put on after the filling and does not count towards the width: -5 at width 2
    // gives "-05". A number that is already wider is never cut.
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

// True for a byte no name may hold on every file system a part may be copied to:
// '/' and NUL here, and what FAT, exFAT and NTFS refuse besides (the control
// characters and <>:"\|?*), so that the parts can be copied to a player's card.
bool Refused(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // NUL falls under the control characters. Bytes from 0x80 up pass, so UTF-8 letters stay
    // whole.
    return byte < 0x20 || byte == 0x7F || std::string_view("/<>:\"\\|?*").find(c) != std::string_view::npos;
}

} // namespace

bool EndsWithExtension(const std::string& pattern, const std::string& extension)
{
    // The size test keeps the subtraction below from reaching before the pattern's first
    // character.
    if (extension.empty() || pattern.size() < extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(), pattern.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](char a, char b) {
                          // std::tolower is undefined for a negative char, hence the casts to
                          // unsigned char.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

int DigitsOf(std::int64_t number)
{
    // Starts at one, so that 0 counts as one digit; 1000 is divided three times and gives 4.
    int digits = 1;
    for (; number >= 10; number /= 10)
        ++digits;
    return digits;
}

std::string CheckNameTemplate(const std::string& pattern)
{
    if (pattern.empty())
        return "an empty template makes no names";
    if (pattern.find('/') != std::string::npos)
        return "a template makes names in one folder and may hold no '/'; give the folder with --dir";
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '}')
            return "a '}' without its '{'";
        if (pattern[at] != '{')
            continue;
        std::size_t close = pattern.find('}', at);
        if (close == std::string::npos)
            return "a '{' without its '}'";
        const std::string inside = pattern.substr(at + 1, close - at - 1);
        if (!ReadField(inside))
            return "{" + inside +
                   "} is no field; the fields are {n}, {track}, {title}, {artist}, {album} and "
                   "{stem}, and {n} and {track} take a width ({n:02})";
        // Goes on from the closing brace, which the loop then steps over; otherwise it would be
        // taken for a '}' without its '{'.
        at = close;
    }
    return {};
}

std::string ExpandName(const std::string& pattern, const NameFields& fields, int minimumWidth)
{
    std::string name;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        // A '{' that is never closed is copied as it stands, and a closed field that ReadField
        // refuses adds nothing. CheckNameTemplate reports both beforehand.
        std::size_t close = pattern[at] == '{' ? pattern.find('}', at) : std::string::npos;
        if (close == std::string::npos) {
            name += pattern[at];
            continue;
        }
        std::optional<Field> field = ReadField(pattern.substr(at + 1, close - at - 1));
        at = close;
        if (!field)
            continue;
        // The minimum widens only a field that gives a width itself: with a minimum of 3, part 7
        // is "007" for {n:02} but "7" for {n}.
        const int width = field->width ? std::max(*field->width, minimumWidth) : 0;
        if (field->name == "n")
            name += Number(fields.n, width);
        else if (field->name == "track")
            name += Number(fields.track, width);
        else if (field->name == "title")
            name += fields.title;
        else if (field->name == "artist")
            name += fields.artist;
        else if (field->name == "album")
            name += fields.album;
        else
            name += fields.stem;
    }
    // Runs on the expanded name, because a title or an artist can bring in such bytes too: "Side
    // A/B" becomes "Side A_B".
    std::replace_if(name.begin(), name.end(), Refused, '_');
    // Comes last, since fields may have expanded to nothing or begin with a dot; a name left empty
    // becomes "_".
    if (name.empty() || name.front() == '.' || name.front() == '-')
        name.insert(name.begin(), '_');
    return name;
}

} // namespace korvane
