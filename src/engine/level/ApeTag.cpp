// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/level/ApeTag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace korvane {

namespace {

// Reads and writes a list of keyed items closed by a 32-byte footer, and turns gain records into
// short texts and back. Parsing starts from the footer at the end of the buffer, uses its size
// field to find the first item, and walks forward from there. Rendering lays the items out again
// between a header and a footer that differ only in one flag. Lookups and edits touch just the
// list in memory, so a change reaches the bytes only when the tag is rendered.
constexpr std::size_t HeaderSize = 32;
constexpr std::uint32_t Version = 2000;
constexpr std::uint32_t HasHeader = 1u << 31;
constexpr std::uint32_t IsHeader = 1u << 29;

std::uint32_t Little32(const std::uint8_t* bytes)
{
    // Each byte is widened to unsigned before the shift, so a high top byte cannot run into a sign
    // bit. The bytes D0 07 00 00 give 208 + 7 * 256 = 2000.
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

void PutLittle32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool SameKey(std::string_view a, std::string_view b)
{
    // The views need not end in a zero, so the compare is bounded by the length. Equal sizes are
    // required first, or a key would match its own prefix.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The 32 bytes of a header or footer.
void PutFrame(std::vector<std::uint8_t>& out, std::uint32_t size, std::uint32_t count, std::uint32_t flags)
{
    const char* preamble = "APETAGEX";
    out.insert(out.end(), preamble, preamble + 8);
    PutLittle32(out, Version);
    PutLittle32(out, size);
    PutLittle32(out, count);
    PutLittle32(out, flags);
    // Eight zero bytes fill the record up: 8 + 4 * 4 + 8 = 32.
    out.insert(out.end(), 8, 0);
}

} // namespace

// The first match wins. The pointer leads into the list, so adding or removing items can
// invalidate it.
const ApeItem* ApeTag::Find(std::string_view key) const
{
    for (const ApeItem& item : items)
        if (SameKey(item.key, key))
            return &item;
    return nullptr;
}

std::optional<std::string> ApeTag::Text(std::string_view key) const
{
    const ApeItem* item = Find(key);
    if (!item)
        return std::nullopt;
    return std::string(item->value.begin(), item->value.end());
}

void ApeTag::Set(std::string_view key, std::string_view text)
{
    for (ApeItem& item : items)
        if (SameKey(item.key, key)) {
            item.value.assign(text.begin(), text.end());
            // The new value is text, so flags left from the old one must not stay.
            item.flags = 0;
            return;
        }
    items.push_back({std::string(key), std::vector<std::uint8_t>(text.begin(), text.end()), 0});
}

void ApeTag::Remove(std::string_view key)
{
    // Every item of that key goes, while Set changes only the first.
    std::erase_if(items, [key](const ApeItem& item) { return SameKey(item.key, key); });
}

std::optional<ApeTag> ParseApeTag(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < HeaderSize)
        return std::nullopt;
    const std::uint8_t* footer = bytes.data() + bytes.size() - HeaderSize;
    if (std::memcmp(footer, "APETAGEX", 8) != 0)
        return std::nullopt;
    const std::uint32_t size = Little32(footer + 12), count = Little32(footer + 16);
    // The size counts the items and the footer but not the header. With 100 bytes and a size of
    // 60, the items run from 40 to 68. These bounds keep the start from wrapping below zero or
    // passing the end.
    if (size < HeaderSize || size > bytes.size())
        return std::nullopt;
    std::size_t at = bytes.size() - size;
    const std::size_t end = bytes.size() - HeaderSize;
    ApeTag tag;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The smallest item has four bytes of length, four of flags and the zero that ends its
        // key. The start never passes the end, so the subtraction cannot wrap.
        if (end - at < 9)
            return std::nullopt;
        const std::uint32_t length = Little32(bytes.data() + at), flags = Little32(bytes.data() + at + 4);
        at += 8;
        const auto keyEnd = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
        // The search stops at the footer, so a key without its closing zero is rejected instead of
        // running into it.
        if (keyEnd == bytes.begin() + static_cast<std::ptrdiff_t>(end))
            return std::nullopt;
        ApeItem item;
        item.key.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), keyEnd);
        at = static_cast<std::size_t>(keyEnd - bytes.begin()) + 1;
        // Comparing with the room left avoids adding an unchecked length to the position.
        if (length > end - at)
            return std::nullopt;
        item.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        item.flags = flags;
        at += length;
        tag.items.push_back(std::move(item));
    }
    return tag;
}

std::vector<std::uint8_t> RenderApeTag(const ApeTag& tag)
{
    std::vector<std::uint8_t> items;
    for (const ApeItem& item : tag.items) {
        PutLittle32(items, static_cast<std::uint32_t>(item.value.size()));
        PutLittle32(items, item.flags);
        items.insert(items.end(), item.key.begin(), item.key.end());
        items.push_back(0);
        items.insert(items.end(), item.value.begin(), item.value.end());
    }
    // One item with a 12-letter key and an 11-byte value takes 8 + 12 + 1 + 11 = 32 bytes, so the
    // size is 64 and the whole tag 96 bytes.
    const auto size = static_cast<std::uint32_t>(items.size() + HeaderSize);
    const auto count = static_cast<std::uint32_t>(tag.items.size());
    std::vector<std::uint8_t> out;
    PutFrame(out, size, count, HasHeader | IsHeader);
    out.insert(out.end(), items.begin(), items.end());
    PutFrame(out, size, count, HasHeader);
    return out;
}

std::optional<GainUndo> ParseGainUndo(std::string_view text)
{
    // sscanf needs a closing zero, which a view does not promise.
    const std::string copy(text);
    int left = 0, right = 0, used = 0;
    char wrap = 0;
    // The %n is not counted among the three conversions. It tells how far the match went, so
    // "+002,+002,Nx" fails with 11 of 12 characters used.
    if (std::sscanf(copy.c_str(), "%d,%d,%c%n", &left, &right, &wrap, &used) != 3 ||
        static_cast<std::size_t>(used) != copy.size() || (wrap != 'N' && wrap != 'W'))
        return std::nullopt;
    return GainUndo{left, right, wrap == 'W'};
}

std::string GainUndoText(const GainUndo& undo)
{
    char text[48];
    // The width of four includes the sign, so 2 becomes "+002" and -13 becomes "-013".
    std::snprintf(text, sizeof text, "%+04d,%+04d,%c", undo.left, undo.right, undo.wrapped ? 'W' : 'N');
    return text;
}

std::string MinMaxText(int lowest, int highest)
{
    char text[32];
    // Short numbers are padded to three digits: 7 and 214 give "007,214".
    std::snprintf(text, sizeof text, "%03d,%03d", lowest, highest);
    return text;
}

} // namespace korvane
