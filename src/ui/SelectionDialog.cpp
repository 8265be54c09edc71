/*
 * Lets the user type a frame range and has those frames of the source written to the selection
 * work file. Ok and PlaySelection both go through ExtractTypedRange; on success Ok ends the
 * dialog, while PlaySelection starts the player and leaves it open. The range is kept in the
 * document's Selection rather than in the dialog, so it is still there after the dialog ends.
 */
#include "ui/SelectionDialog.h"

#include "mpeg/FrameScanner.h"
#include "resources/CommandNumbers.h"
#include "support/MessageTexts.h"
#include "support/TextRoutines.h"
#include "transfer/engine/FileIdentity.h"
#include "ui/Player.h"

#include <array>
#include <cstdio>

namespace korvane {

using namespace platform;

namespace {

const std::array<CommandEntry<SelectionDialog>, 3> Commands{{
    {ID_SELECTION_OK, &SelectionDialog::Ok},
    {ID_SELECTION_CANCEL, &SelectionDialog::Cancel},
    {ID_PLAY_SELECTION, &SelectionDialog::PlaySelection},
}};

} // namespace

SelectionDialog::SelectionDialog(Window* parent, std::string templateName, Document& document)
    : Dialog(parent, std::move(templateName)), document_(document)
{
    // Set before the window is set up, because SetupWindow fills both fields from it.
    document_.Selection = FrameRange{document_.firstFrame, document_.lastFrame};
}

void SelectionDialog::SetupWindow()
{
    Dialog::SetupWindow();
    SetDlgItemText(this, ID_FIRST_FRAME, NumberToText(document_.Selection.first));
    SetDlgItemText(this, ID_LAST_FRAME, NumberToText(document_.Selection.last));
}

bool SelectionDialog::HandleCommand(int id)
{
    // The base dialog gets only the ids for which the table dispatch returns false.
    return DispatchCommand<SelectionDialog>(*this, Commands, id) || Dialog::HandleCommand(id);
}

bool SelectionDialog::ExtractTypedRange()
{
    auto first = TextToNumber(GetDlgItemText(this, ID_FIRST_FRAME, 30));
    auto last = TextToNumber(GetDlgItemText(this, ID_LAST_FRAME, 30));
    FrameRange& selection = document_.Selection;
    selection = FrameRange{first.value_or(-1), last.value_or(-1)};
    // Frames count from 1 and the two ends may be equal: with a FrameCount of 3, the ranges 1 to 3
    // and 2 to 2 pass, while 0 to 2, 3 to 2 and 2 to 4 are refused.
    if (!first || !last ||
        !(1 <= selection.first && selection.first <= selection.last && selection.last <= document_.FrameCount)) {
        MessageBox(Parent(), std::string(WrongFramesText), "Error", MB_ICONHAND);
        return false;
    }
    const std::string& work = document_.SelectionWorkFile;
    if (SameFile(document_.sourceName, work)) {
        // The source is the selection work file itself. Creating the work file would
        // empty the very file being read, so the range is written beside it first.
        const std::string fresh = work + ".new";
        ExtractFrames(document_.sourceName, fresh, selection.first, selection.last);
        std::rename(fresh.c_str(), work.c_str());
    } else {
        ExtractFrames(document_.sourceName, work, selection.first, selection.last);
    }
    return true;
}

void SelectionDialog::Ok()
{
    // After a refused range the dialog stays open, so the fields can be corrected.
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
    // This also drops a range that PlaySelection extracted earlier in the same dialog.
    document_.Selection = FrameRange{};
    EndDialog(0);
}

void RunSelectionDialog(Window* owner, Document& document)
{
    Application* app = Application::Current();
    if (!app)
        return;
    // A dialog that could not be made leaves no selection: no work file was
    // written for the range its constructor set.
    if (app->ExecDialog(std::make_unique<SelectionDialog>(owner, "SELECTION", document)) < 0)
        document.Selection = FrameRange{};
}

} // namespace korvane
