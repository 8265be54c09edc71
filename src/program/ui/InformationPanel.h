// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The information panel: the background bitmap and, with a source open, its name,
// size, frame count and header fields at fixed points inside the bitmap's boxes.

#include "engine/mpeg/HeaderInfo.h"
#include "platform/Windows.h"
#include "program/document/Document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct PanelText {
    int x;
    int y;
    std::string text;
    // Drawn clipped to NameBoxInside: the source name, whose width has no bound.
    bool clipped = false;
    friend bool operator==(const PanelText&, const PanelText&) = default;
};

// The inside of the name box, within its one-pixel black border. The source name is
// the one text whose width has no bound: a long one is clipped here, so that it
// never runs over the box's frame.
inline constexpr platform::RECT NameBoxInside{12, 90, 387, 116};

// The source name as the panel shows it: whole up to 24 characters, otherwise the
// first two fields of the path, "/...", and the part from the last "/" on. A name
// without a "/" is shown whole.
std::string ShownSourceName(const std::string& sourceName);

// Every text the panel draws for an open source, in drawing order: the labels, then
// the values.
// With the first audio frame's header of the exact engine, the rates are that
// frame's own, so that MPEG-2 and 2.5 show theirs ("22.05 kHz"); for MPEG-1 they
// are the same texts as those of the codes.
std::vector<PanelText> PanelTexts(const std::string& sourceName, const HeaderInfo& header, std::int32_t frameCount,
                                  const std::optional<FrameHeader>& frame = std::nullopt);

// The rows the panel adds beyond the classic window, under the bitmap's boxes: the
// duration and the bit-rate mode (with a VBR file's average), the title and the
// artist of the source's tags.
inline constexpr int SummaryRowsHeight = 40;
inline constexpr platform::RECT TitleBox{120, 256, 226, 274};
inline constexpr platform::RECT ArtistBox{280, 256, 387, 274};
std::vector<PanelText> SummaryTexts(const std::optional<StreamSummary>& summary, const TagTexts& tags);

// Paints the panel: the background bitmap (when it loaded) and, with a source open,
// its texts. The texts keep the device context's defaults.
void PaintPanel(platform::HDC dc, platform::HBITMAP backgroundBitmap, const Document& document);

} // namespace korvane
