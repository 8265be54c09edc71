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

SelectionDialog::SelectionDialog(Window* parent, std::string templateName, Document& document)
    : Dialog(parent, std::move(templateName)), document_(document), clock_(document.FrameClock()),
      kept_(document.Selection)
{
    // With the exact engine the dialog opens on the selection there is; otherwise,
    // and without one, on the whole source.
    const bool keeps = document_.frameMode == FrameMode::Exact && kept_.IsActive();
    document_.Selection = keeps ? kept_ : FrameRange{document_.firstFrame, document_.lastFrame};
}

void SelectionDialog::SetupWindow()
{
    Dialog::SetupWindow();
    SetDlgItemText(this, ID_FIRST_FRAME, NumberToText(document_.Selection.first));
    SetDlgItemText(this, ID_LAST_FRAME, NumberToText(document_.Selection.last));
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
    const auto [samples, rate] = *clock_;
    const std::int64_t sample = SampleAtTime(*time, rate);
    const std::int64_t skip = document_.sourceFacts.exact.LeadingSkip();
    if (sample >= INT64_MAX - skip)
        return INT32_MAX;
    return static_cast<std::int32_t>(std::min<std::int64_t>((sample + skip) / samples + 1, INT32_MAX));
}

void SelectionDialog::ShowTimes()
{
    if (clock_)
        SetDlgItemText(this, ID_SELECTION_TIMES,
                       SelectionTimesText(FieldFrame(ID_FIRST_FRAME), FieldFrame(ID_LAST_FRAME), document_.FrameCount,
                                          *clock_, document_.sourceFacts.exact.LeadingSkip()));
}

bool SelectionDialog::HandleCommand(int id)
{
    return DispatchCommand<SelectionDialog>(*this, Commands, id) || Dialog::HandleCommand(id);
}

bool SelectionDialog::ExtractTypedRange()
{
    // Frame numbers reach as far as the frame count does, however long the source.
    const FrameRange before = document_.Selection;
    const std::optional<std::int32_t> first = FieldFrame(ID_FIRST_FRAME);
    const std::optional<std::int32_t> last = FieldFrame(ID_LAST_FRAME);
    FrameRange& selection = document_.Selection;
    selection = FrameRange{first.value_or(-1), last.value_or(-1)};
    if (!first || !last ||
        !(1 <= selection.first && selection.first <= selection.last && selection.last <= document_.FrameCount)) {
        MessageBox(Parent(), std::string(WrongFramesText), "Error", MB_ICONHAND);
        return false;
    }
    const Result<Saved> extracted = document_.ExtractSelection(selection.first, selection.last);
    if (extracted.Ok()) {
        kept_ = selection;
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
        return false;
    }
    // The work file keeps what it held, but no selection stands for it any more, so
    // Save as and Append to take the whole source (after their question) and Play
    // selection plays nothing.
    selection = FrameRange{};
    kept_ = FrameRange{};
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
    // With the exact engine Cancel keeps the selection that the work file holds:
    // the one the dialog opened on, or the last one Play selection wrote.
    document_.Selection = document_.frameMode == FrameMode::Exact ? kept_ : FrameRange{};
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
    const char* templateName = document.FrameClock() ? "SELECTION_EXACT" : "SELECTION";
    const FrameRange before = document.Selection;
    if (app->ExecDialog(std::make_unique<SelectionDialog>(owner, templateName, document)) < 0)
        document.Selection = document.frameMode == FrameMode::Exact ? before : FrameRange{};
}

} // namespace korvane
