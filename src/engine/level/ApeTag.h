// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// APEv2 tags, for the undo record of a gain change in the form mp3gain keeps it:
// the items MP3GAIN_UNDO ("+002,+002,N": the steps that undo the change in the left
// and the right channel, and whether a field wrapped) and MP3GAIN_MINMAX ("133,214":
// the lowest and highest global_gain of the file as it is now). Tags are rendered
// as mp3gain writes them: version 2000, a header and a footer, items of text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct ApeItem {
    std::string key;
    std::vector<std::uint8_t> value;
    std::uint32_t flags = 0; // 0: UTF-8 text
};

struct ApeTag {
    std::vector<ApeItem> items;

    // The item of that key (keys are matched without regard to case), or nullptr.
    const ApeItem* Find(std::string_view key) const;
    std::optional<std::string> Text(std::string_view key) const;
    // Sets an item of text, in the place of one of the same key when there is one.
    void Set(std::string_view key, std::string_view text);
    void Remove(std::string_view key);
};

// The tag in `bytes`, which end with its footer (a header in front is skipped);
// nothing when they are not an APEv2 tag.
std::optional<ApeTag> ParseApeTag(std::span<const std::uint8_t> bytes);
// The tag with a header and a footer.
std::vector<std::uint8_t> RenderApeTag(const ApeTag& tag);

inline constexpr std::string_view UndoKey = "MP3GAIN_UNDO";
inline constexpr std::string_view MinMaxKey = "MP3GAIN_MINMAX";

// An undo record: the steps that undo the change, a channel each.
struct GainUndo {
    int left = 0, right = 0;
    bool wrapped = false;
};
std::optional<GainUndo> ParseGainUndo(std::string_view text);
std::string GainUndoText(const GainUndo& undo);
std::string MinMaxText(int lowest, int highest);

} // namespace korvane
