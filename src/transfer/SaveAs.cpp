// Save as: the selection, or the whole source when there is none, under a name the
// user gives, asking before a file is replaced and never emptying the file read.

#include "app/EditorWindow.h"

#include "app/ProgramValues.h"
#include "support/BusyCursor.h"
#include "transfer/TransferMessages.h"
#include "transfer/engine/CopyBlocks.h"
#include "transfer/engine/FileDescriptor.h"
#include "transfer/engine/FileIdentity.h"

namespace korvane {

using namespace platform;

void EditorWindow::SaveAs()
{
    if (!Selection.IsActive() &&
        MessageBox(this, "No source selection active. Saving whole file ?", "Information",
                   MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;

    // No flags: the file need not exist, and the program asks about replacing it.
    OPENFILENAME ofn = FileDialogSettings(this, "*.m1a", targetName, 0);
    if (!GetSaveFileName(ofn))
        return;

    // The selection work file by its full name, wherever the dialog has moved the
    // current directory to.
    const std::string copySource = Selection.IsActive() ? SelectionWorkFile : sourceName;
    HMENU menu = GetMenu(this);
    if (CopyWithConfirm(copySource, targetName)) {
        EnableMenuItem(menu, 303, MF_BYCOMMAND | MF_ENABLED);
    } else {
        MessageBeep(0);
        EnableMenuItem(menu, 303, MF_BYCOMMAND | MF_GRAYED);
        targetName.clear();
    }
    Repaint();
}

bool EditorWindow::CopyWithConfirm(const std::string& source, const std::string& target)
{
    // The same file under another name (a link, another spelling of the path) is
    // refused like the same name: creating the target would empty the source.
    if (source == target || SameFile(source, target)) {
        ShowSameFile(this);
        return false;
    }

    {
        OpenedFile existing = OpenExisting(target, OpenAccess::ReadWrite);
        if (existing.Ok()) {
            const std::string question = "File " + target + " already exists. Overwrite ?";
            existing.file.Close();
            if (MessageBox(this, question, "Information", MB_YESNO | MB_ICONQUESTION) == IDNO)
                return false;
        }
    }

    OpenedFile input = OpenExisting(source, OpenAccess::ReadWrite);
    std::optional<FileIdentity> sourceIdentity = input.Ok() ? IdentityOf(input.file.Get()) : std::nullopt;
    if (!sourceIdentity) {
        ShowCannotOpen(this, source);
        return false;
    }

    CopyResult copy;
    CreateResult output;
    {
        BusyScope busy;
        // The creation checks again, on the file it actually opens, that it is not
        // the source, and empties the target only then.
        output = CreateSparing(target, std::span(&*sourceIdentity, 1));
        if (output.opened.Ok())
            copy = CopyBlocks(input.file.Get(), output.opened.file.Get());
        else
            copy = {CopyEnd::ShortWrite, output.opened.error, 0};
    }
    input.file.Close();
    // A file system may tell of a lost write only when the file is closed.
    int closeError = output.opened.file.Close();
    if (copy.Complete() && closeError != 0)
        copy = {CopyEnd::ShortWrite, closeError, copy.bytesWritten};

    if (output.isSpared) {
        ShowSameFile(this);
        return false;
    }
    if (!copy.Complete()) {
        ShowCopyFailure(this, copy, source);
        return false;
    }
    return true;
}

} // namespace korvane
