// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The selection dialog: the user types the first and the last frame; Ok extracts
// that range into the selection work file and makes it the selection, Play
// selection extracts and plays it, Cancel leaves no selection (the classic window)
// or the one the work file holds. Where the source tells times, the fields also
// take times, and a line under them shows the selection's start, end and length as
// times. Where it cuts at samples, a time names that very sample, and a selection
// of samples (the overview's) is shown as its times and kept as it is when Ok finds
// the fields as they were shown.

#include "platform/Framework.h"
#include "program/document/Document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

class SelectionDialog : public platform::Dialog {
public:
    // Opens with the document's frame range as the selection.
    SelectionDialog(platform::Window* parent, std::string templateName, Document& document);

    void SetupWindow() override;
    bool HandleCommand(int id) override;
    bool HandleNotification(int id, unsigned code) override;

    void Ok() override;
    void PlaySelection();
    void Cancel() override;

private:
    // Reads and checks the two fields and extracts the range; false when the range
    // is wrong or the extraction failed (after the message, and with no selection
    // left), or when the user stopped it (quietly, with the selection as before).
    bool ExtractTypedRange();
    // The frame a field names: a frame number or, with a clock, the frame that holds
    // the moment typed.
    std::optional<std::int32_t> FieldFrame(int id);
    // Where the source cuts at samples and a field holds a time (or the text it was
    // shown with), the samples the two fields name; nothing when both are frame
    // numbers or one names no moment of the source.
    std::optional<SampleRange> FieldSamples(bool& named);
    // Shows the typed range as times on the times line.
    void ShowTimes();

    Document& document_;
    // The source's clock; none under the pattern rule.
    std::optional<SourceClock> clock_;
    // The range the selection work file holds as far as this dialog knows: the
    // selection it opened on, then each range it wrote.
    FrameRange kept_;
    SampleRange keptSamples_;
    // The texts the fields were shown with, and the samples they stand for, so that
    // a field left as it was names the very sample it was shown for.
    std::string shownFirst_, shownLast_;
    SampleRange shownSamples_;
    // The ends FieldSamples read last, each nothing when its field names no sample.
    std::optional<std::int64_t> firstSample_, lastSample_;
};

// The text of the times line for frames first..last of a source with `clock`,
// either of them nothing when its field names no frame of the source:
// "start - end (length)", "?" for what cannot be told. The start is the first
// moment of the first frame and the end the last moment of the last, each on a
// whole millisecond inside its frame, so that either typed back names its frame.
// Times are those of what a gapless decoder plays: `skip` samples of the stream
// (a Layer III encoder delay and the decoder's own) come before its moment 0.
std::string SelectionTimesText(std::optional<std::int32_t> first, std::optional<std::int32_t> last,
                               std::int32_t frameCount, std::pair<int, int> clock, std::int64_t skip = 0);

// The text of the times line for samples [begin, end) at `rate`, each to the
// nearest millisecond: "start - end (length)".
std::string SampleTimesText(SampleRange samples, int rate);
// A sample as a time to the nearest millisecond, as the fields and lines show it.
std::string SampleTimeText(std::int64_t sample, int rate);

// The box text for an extraction's warning, in the program's own style: "warning: the
// audio data ..." becomes "The audio data ... !".
std::string SelectionWarningText(const std::string& warning);

// Runs the selection dialog over `owner` on the document's source.
void RunSelectionDialog(platform::Window* owner, Document& document);

} // namespace korvane
