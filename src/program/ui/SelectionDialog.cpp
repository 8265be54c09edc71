// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/SelectionDialog.h"

#include "engine/support/ClockTimes.h"
#include "engine/support/MessageTexts.h"
#include "engine/support/TextRoutines.h"
#include "engine/support/TypedTimes.h"
#include "program/transfer/FailureMessages.h"
#include "program/ui/Player.h"
#include "resources/CommandNumbers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

namespace korvane {

using namespace platform;

namespace {

const std::array<CommandEntry<SelectionDialog>, 3> Commands{{
    {ID_SELECTION_OK, &SelectionDialog::Ok},
    {ID_SELECTION_CANCEL, &SelectionDialog::Cancel},
    {ID_PLAY_SELECTION, &SelectionDialog::PlaySelection},
}};

// The millisecond of a sample, rounded up or down to a whole one.
std::int64_t MillisecondUp(std::int64_t sample, int rate) { return (sample * 1000 + rate - 1) / rate; }
std::int64_t MillisecondDown(std::int64_t sample, int rate) { return sample * 1000 / rate; }

} // namespace

std::string SelectionWarningText(const std::string& warning)
{
    std::string text = warning;
    const std::string_view lead = "warning: ";
    if (text.compare(0, lead.size(), lead) == 0)
        text.erase(0, lead.size());
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + " !";
}

std::string SelectionTimesText(std::optional<std::int32_t> first, std::optional<std::int32_t> last,
                               std::int32_t frameCount, std::pair<int, int> clock, std::int64_t skip)
{
    const auto [samples, rate] = clock;
    auto inSource = [frameCount](std::optional<std::int32_t> frame) {
        return frame && 1 <= *frame && *frame <= frameCount;
    };
    const bool firstKnown = inSource(first), lastKnown = inSource(last);
    // The first and the last played sample of the frames, before moment 0 none.
    const std::int64_t from = firstKnown ? std::max<std::int64_t>(std::int64_t{*first - 1} * samples - skip, 0) : 0;
    const std::int64_t to = lastKnown ? std::int64_t{*last} * samples - 1 - skip : 0;
    const std::string start = firstKnown ? ClockText(MillisecondUp(from, rate)) : "?";
    const std::string end = lastKnown && to >= 0 ? ClockText(MillisecondDown(to, rate)) : "?";
    const std::string length = firstKnown && lastKnown && *first <= *last && to >= from
                                   ? ClockText(MillisecondDown(to - from + 1, rate))
                                   : "?";
    return start + " - " + end + " (" + length + ")";
}

std::string SampleTimeText(std::int64_t sample, int rate)
{
    return ClockText(rate > 0 ? (sample * 1000 + rate / 2) / rate : 0);
}

std::string SampleTimesText(SampleRange samples, int rate)
{
    return SampleTimeText(samples.begin, rate) + " - " + SampleTimeText(samples.end, rate) + " (" +
           SampleTimeText(samples.end - samples.begin, rate) + ")";
}

SelectionDialog::SelectionDialog(Window* parent, std::string templateName, Document& document)
    : Dialog(parent, std::move(templateName)), document_(document), clock_(document.Clock()), kept_(document.Selection),
      keptSamples_(document.SelectedSamples)
{
    // Beyond the classic window the dialog opens on the selection there is;
    // otherwise, and without one, on the whole source.
    const bool keeps = !document_.Classic() && kept_.IsActive();
    document_.Selection = keeps ? kept_ : FrameRange{document_.firstFrame, document_.lastFrame};
    if (!keeps)
        document_.SelectedSamples = {};
}

void SelectionDialog::SetupWindow()
{
    Dialog::SetupWindow();
    // A selection of samples is shown as the times it starts and ends at.
    if (clock_ && !document_.SelectedSamples.Empty()) {
        shownSamples_ = document_.SelectedSamples;
        shownFirst_ = SampleTimeText(shownSamples_.begin, clock_->rate);
        shownLast_ = SampleTimeText(shownSamples_.end, clock_->rate);
    } else {
        shownFirst_ = NumberToText(document_.Selection.first);
        shownLast_ = NumberToText(document_.Selection.last);
    }
    SetDlgItemText(this, ID_FIRST_FRAME, shownFirst_);
    SetDlgItemText(this, ID_LAST_FRAME, shownLast_);
    ShowTimes();
}

bool SelectionDialog::HandleNotification(int id, unsigned code)
{
    if (code == EN_CHANGE && (id == ID_FIRST_FRAME || id == ID_LAST_FRAME) && clock_) {
        ShowTimes();
        return true;
    }
    return Dialog::HandleNotification(id, code);
}

std::optional<std::int32_t> SelectionDialog::FieldFrame(int id)
{
    const std::string text = GetDlgItemText(this, id, 30);
    if (std::optional<std::int32_t> frame = TextToFrameNumber(text))
        return frame;
    if (!clock_)
        return std::nullopt;
    const std::optional<TypedTime> time = ParseTypedTime(text);
    if (!time)
        return std::nullopt;
    // A time names a sample of what a gapless decoder plays, after the stream's delay;
    // the frame that holds it is chosen. Frame k holds samples (k-1)*N .. k*N-1.
    const std::int64_t sample = SampleAtTime(*time, clock_->rate);
    const std::int64_t skip = clock_->skip;
    if (sample >= INT64_MAX - skip)
        return INT32_MAX;
    return static_cast<std::int32_t>(std::min<std::int64_t>((sample + skip) / clock_->frameSamples + 1, INT32_MAX));
}

std::optional<SampleRange> SelectionDialog::FieldSamples(bool& named)
{
    named = false;
    if (!clock_ || !document_.CutsAtSamples())
        return std::nullopt;
    // One end: the sample it was shown for, a frame's first sample (or for the end
    // the sample after its last), or the sample a time names.
    auto end = [&](int id, const std::string& shown, std::int64_t shownSample, bool isEnd) {
        const std::string text = GetDlgItemText(this, id, 30);
        if (!shownSamples_.Empty() && text == shown) {
            named = true;
            return std::optional<std::int64_t>(shownSample);
        }
        if (std::optional<std::int32_t> frame = TextToFrameNumber(text)) {
            if (*frame < 1 || *frame > document_.FrameCount)
                return std::optional<std::int64_t>();
            const SampleRange held = document_.SamplesOfFrames(*frame, *frame);
            return std::optional<std::int64_t>(isEnd ? held.end : held.begin);
        }
        const std::optional<TypedTime> time = ParseTypedTime(text);
        if (!time)
            return std::optional<std::int64_t>();
        named = true;
        const std::int64_t sample = SampleAtTime(*time, clock_->rate);
        return sample <= clock_->playable ? std::optional<std::int64_t>(sample) : std::nullopt;
    };
    const std::optional<std::int64_t> from = end(ID_FIRST_FRAME, shownFirst_, shownSamples_.begin, false);
    const std::optional<std::int64_t> to = end(ID_LAST_FRAME, shownLast_, shownSamples_.end, true);
    firstSample_ = from;
    lastSample_ = to;
    if (!from || !to || *to <= *from)
        return std::nullopt;
    return SampleRange{*from, *to};
}

void SelectionDialog::ShowTimes()
{
    if (!clock_)
        return;
    bool named = false;
    const std::optional<SampleRange> samples = FieldSamples(named);
    if (named) {
        // A time names a sample: the line shows the samples the fields name.
        const int rate = clock_->rate;
        const std::string start = firstSample_ ? SampleTimeText(*firstSample_, rate) : "?";
        const std::string end = lastSample_ ? SampleTimeText(*lastSample_, rate) : "?";
        const std::string length = samples ? SampleTimeText(samples->end - samples->begin, rate) : "?";
        SetDlgItemText(this, ID_SELECTION_TIMES, start + " - " + end + " (" + length + ")");
        return;
    }
    SetDlgItemText(this, ID_SELECTION_TIMES,
                   SelectionTimesText(FieldFrame(ID_FIRST_FRAME), FieldFrame(ID_LAST_FRAME), document_.FrameCount,
                                      {clock_->frameSamples, clock_->rate}, clock_->skip));
}

bool SelectionDialog::HandleCommand(int id)
{
    return DispatchCommand<SelectionDialog>(*this, Commands, id) || Dialog::HandleCommand(id);
}

bool SelectionDialog::ExtractTypedRange()
{
    // Frame numbers reach as far as the frame count does, however long the source.
    const FrameRange before = document_.Selection;
    const SampleRange beforeSamples = document_.SelectedSamples;
    // Fields left as they were shown leave the selection the work file holds as it
    // is: nothing is cut again, and a selection of samples keeps its samples.
    if (!document_.Classic() && kept_.IsActive() && before == kept_ &&
        GetDlgItemText(this, ID_FIRST_FRAME, 30) == shownFirst_ &&
        GetDlgItemText(this, ID_LAST_FRAME, 30) == shownLast_)
        return true;
    bool named = false;
    const std::optional<SampleRange> samples = FieldSamples(named);
    const std::optional<std::int32_t> first = FieldFrame(ID_FIRST_FRAME);
    const std::optional<std::int32_t> last = FieldFrame(ID_LAST_FRAME);
    FrameRange& selection = document_.Selection;
    selection = FrameRange{first.value_or(-1), last.value_or(-1)};
    const bool framesRight = first && last && 1 <= selection.first && selection.first <= selection.last &&
                             selection.last <= document_.FrameCount;
    if (named ? !samples : !framesRight) {
        MessageBox(Parent(), std::string(WrongFramesText), "Error", MB_ICONHAND);
        return false;
    }
    const Result<Saved> extracted = named ? document_.Select({}, *samples) : document_.Select(selection);
    if (extracted.Ok()) {
        kept_ = selection;
        keptSamples_ = document_.SelectedSamples;
        // The selection is whole; what its first frames will sound like is the user's
        // to know before playing or saving it.
        if (!extracted->warning.empty())
            MessageBox(Parent(), SelectionWarningText(extracted->warning), "Information", MB_ICONINFORMATION);
        return true;
    }
    if (extracted.Failed(FailureKind::Cancelled)) {
        // A cancel is the user's own choice, not a failure: the work file and the
        // selection are as they were before Ok or Play selection, and nothing is told.
        selection = before;
        document_.SelectedSamples = beforeSamples;
        return false;
    }
    // The work file keeps what it held, but no selection stands for it any more, so
    // Save as and Append to take the whole source (after their question) and Play
    // selection plays nothing.
    document_.ClearSelection();
    kept_ = FrameRange{};
    keptSamples_ = {};
    ShowFailure(Parent(), extracted.Error(), FailedWork::Selection, document_.SelectionWorkFile);
    return false;
}

void SelectionDialog::Ok()
{
    if (ExtractTypedRange())
        EndDialog(0);
}

void SelectionDialog::PlaySelection()
{
    if (ExtractTypedRange())
        StartPlayer(Parent(), document_, document_.SelectionWorkFile);
}

void SelectionDialog::Cancel()
{
    // Beyond the classic window Cancel keeps the selection that the work file
    // holds: the one the dialog opened on, or the last one Play selection wrote.
    document_.Selection = document_.Classic() ? FrameRange{} : kept_;
    document_.SelectedSamples = document_.Classic() ? SampleRange{} : keptSamples_;
    EndDialog(0);
}

void RunSelectionDialog(Window* owner, Document& document)
{
    Application* app = Application::Current();
    if (!app)
        return;
    // A dialog that could not be made leaves no selection: no work file was
    // written for the range its constructor set.
    // Where times can be typed the dialog has the line that shows them.
    const char* templateName = document.Clock() ? "SELECTION_EXACT" : "SELECTION";
    const FrameRange before = document.Selection;
    const SampleRange beforeSamples = document.SelectedSamples;
    if (app->ExecDialog(std::make_unique<SelectionDialog>(owner, templateName, document)) < 0) {
        document.Selection = document.Classic() ? FrameRange{} : before;
        document.SelectedSamples = document.Classic() ? SampleRange{} : beforeSamples;
    }
}

} // namespace korvane
