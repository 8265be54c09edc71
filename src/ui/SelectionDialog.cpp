#include "ui/SelectionDialog.h"

#include "app/ProgramValues.h"
#include "mpeg/FrameScanner.h"
#include "support/TextRoutines.h"
#include "transfer/engine/FileIdentity.h"
#include "ui/Player.h"

#include <array>
#include <cstdio>

namespace korvane {

using namespace platform;

namespace {

constexpr int FirstField = 401;
constexpr int LastField = 402;

const std::array<CommandEntry<SelectionDialog>, 3> Commands{{
    {403, &SelectionDialog::Ok},
    {404, &SelectionDialog::Cancel},
    {405, &SelectionDialog::PlaySelection},
}};

} // namespace

SelectionDialog::SelectionDialog(Window* parent, std::string templateName, const std::string& sourceName,
                                 std::int32_t firstFrame, std::int32_t lastFrame)
    : Dialog(parent, std::move(templateName)), sourceName_(sourceName)
{
    Selection = FrameRange{firstFrame, lastFrame};
}

void SelectionDialog::SetupWindow()
{
    Dialog::SetupWindow();
    SetDlgItemText(this, FirstField, NumberToText(Selection.first));
    SetDlgItemText(this, LastField, NumberToText(Selection.last));
}

bool SelectionDialog::HandleCommand(int id)
{
    return DispatchCommand<SelectionDialog>(*this, Commands, id) || Dialog::HandleCommand(id);
}

bool SelectionDialog::ExtractTypedRange()
{
    auto first = TextToNumber(GetDlgItemText(this, FirstField, 30));
    auto last = TextToNumber(GetDlgItemText(this, LastField, 30));
    Selection = FrameRange{first.value_or(-1), last.value_or(-1)};
    if (!first || !last || !(1 <= Selection.first && Selection.first <= Selection.last &&
                             Selection.last <= FrameCount)) {
        MessageBox(Parent(), "Wrong frame parameters !", "Error", MB_ICONHAND);
        return false;
    }
    if (SameFile(sourceName_, SelectionWorkFile)) {
        // The source is the selection work file itself. Creating the work file would
        // empty the very file being read, so the range is written beside it first.
        const std::string fresh = SelectionWorkFile + ".new";
        ExtractFrames(sourceName_, fresh, Selection.first, Selection.last);
        std::rename(fresh.c_str(), SelectionWorkFile.c_str());
    } else {
        ExtractFrames(sourceName_, SelectionWorkFile, Selection.first, Selection.last);
    }
    return true;
}

void SelectionDialog::Ok()
{
    if (ExtractTypedRange())
        EndDialog(0);
}

void SelectionDialog::PlaySelection()
{
    if (ExtractTypedRange())
        StartPlayer(Parent(), SelectionWorkFile);
}

void SelectionDialog::Cancel()
{
    Selection = FrameRange{};
    EndDialog(0);
}

} // namespace korvane
