// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/InformationPanel.h"

#include "engine/mpeg/HeaderTexts.h"
#include "engine/support/ClockTimes.h"
#include "engine/support/TextRoutines.h"

namespace korvane {

using namespace platform;

// "music/albums/live/concert.mp3" has 29 characters and becomes "music/albums/.../concert.mp3".
// The last part is kept whole however long it is, so the result has no bound and still needs
// clipping when drawn.
std::string ShownSourceName(const std::string& sourceName)
{
    const char separator = '/';
    // A name without a folder has nothing to leave out and is shown whole.
    const std::size_t last = sourceName.rfind(separator);
    if (sourceName.size() <= 24 || last == std::string::npos)
        return sourceName;
    std::string shown = NthField(sourceName, separator, 1).value_or("");
    shown += separator;
    shown += NthField(sourceName, separator, 2).value_or("");
    shown += "/...";
    // The part taken here starts with the separator itself, so none is added after the dots.
    shown += sourceName.substr(last);
    return shown;
}

// The frame, when given, replaces only the two rates; layer, mode and the flag bits come from the
// header's codes either way.
std::vector<PanelText> PanelTexts(const std::string& sourceName, const HeaderInfo& header, std::int32_t frameCount,
                                  const std::optional<FrameHeader>& frame)
{
    // A free-format frame has no rate of its own: 0, as the codes' table gives it.
    const std::string sampling = frame ? SampleRateText(frame->sampleRate) : SamplingText(header.samplingIndex);
    // The frame holds kbit/s and the text is in bits/s: 128 becomes 128000.
    const std::string bitrate = frame ? NumberToText(std::int64_t{frame->bitrateKbps} * 1000) + " bits/s"
                                      : BitrateText(header.layerCode, header.bitrateIndex);
    // A value shares the y of its label, so moving a row means changing both entries.
    return {
        {23, 95, "Source:"},
        {120, 95, ShownSourceName(sourceName), true},
        {23, 135, "Bytes:"},
        {230, 135, "Frames:"},
        {23, 155, "Audio type:"},
        {23, 171, "Rates:"},
        {23, 193, "Protection:"},
        {23, 209, "Copyright:"},
        {120, 135, NumberToText(header.fileSize)},
        {300, 135, NumberToText(frameCount)},
        {120, 155, LayerText(header.layerCode)},
        {230, 155, ModeText(header.modeCode)},
        {120, 171, sampling},
        {230, 171, bitrate},
        {120, 193, ProtectionText(header.protectionBit)},
        {230, 193, PrivateText(header.privateBit)},
        {120, 209, CopyrightText(header.copyrightBit)},
        {230, 209, OriginalText(header.originalBit)},
    };
}

std::vector<PanelText> SummaryTexts(const std::optional<StreamSummary>& summary, const TagTexts& tags)
{
    std::vector<PanelText> texts{{23, 241, "Duration:"}, {23, 258, "Title:"}, {230, 258, "Artist:"}};
    if (summary) {
        texts.push_back({120, 241, ClockText(summary->milliseconds)});
        texts.push_back({230, 241, BitrateSummaryText(*summary)});
    }
    // PaintPanel picks the clipping box by comparing x with ArtistBox.left, so these two must
    // start exactly at their box's left edge. A tag that is missing may leave an empty text here,
    // which PaintPanel skips.
    texts.push_back({TitleBox.left, 258, tags.title, true});
    texts.push_back({ArtistBox.left, 258, tags.artist, true});
    return texts;
}

void PaintPanel(HDC dc, HBITMAP backgroundBitmap, const Document& document)
{
    // Without a bitmap only the background is left out; the texts are still drawn.
    if (backgroundBitmap != 0) {
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP previous = SelectObject(memory, backgroundBitmap);
        // With the same mapping mode in both contexts, the width and height given to BitBlt mean
        // the same size in each.
        SetMapMode(memory, GetMapMode(dc));
        BITMAP info;
        GetObject(backgroundBitmap, info);
        BitBlt(dc, 0, 0, info.width, info.height, memory, 0, 0, SRCCOPY);
        // A bitmap can be selected into only one device context at a time, so it is taken out
        // before the context is deleted and is free for the next paint.
        SelectObject(memory, previous);
        DeleteDC(memory);
    }

    // The texts keep the device context's defaults: the system font, black on an
    // opaque white background, which the bitmap's white boxes make invisible.
    if (!document.sourceName.empty())
        for (const auto& text :
             PanelTexts(document.sourceName, document.header, document.FrameCount, document.shownFrame)) {
            if (text.clipped)
                ExtTextOut(dc, text.x, text.y, ETO_CLIPPED, &NameBoxInside, text.text);
            else
                TextOut(dc, text.x, text.y, text.text);
        }
    // Beyond the classic window the rows under the boxes tell more of the source.
    if (!document.Classic() && !document.sourceName.empty())
        for (const auto& text : SummaryTexts(SummaryOf(document.sourceFacts), document.sourceTags)) {
            if (text.text.empty())
                continue;
            // The labels and the duration row fall to TitleBox too, which does no harm because the
            // box is used only for clipped texts, the title and the artist.
            const RECT& box = text.x == ArtistBox.left ? ArtistBox : TitleBox;
            if (text.clipped)
                ExtTextOut(dc, text.x, text.y, ETO_CLIPPED, &box, text.text);
            else
                TextOut(dc, text.x, text.y, text.text);
        }
}

} // namespace korvane
