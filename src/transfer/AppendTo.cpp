// Append to: the selection, or the whole source when there is none, added to the end
// of another MPEG-1 audio file. The target is rebuilt in the append work file and
// takes the work file's bytes only when they are whole, so that no failure on the
// way leaves the target shortened or gone.

#include "app/EditorWindow.h"

#include "app/ProgramValues.h"
#include "support/BusyCursor.h"
#include "transfer/TransferMessages.h"
#include "transfer/engine/CopyBlocks.h"
#include "transfer/engine/FileDescriptor.h"
#include "transfer/engine/FileIdentity.h"
#include "transfer/engine/SafeReplace.h"

#include <unistd.h>
#include <vector>

namespace korvane {

using namespace platform;

namespace {

// The identities of the files that exist among the names.
std::vector<FileIdentity> IdentitiesOf(std::initializer_list<const std::string*> names)
{
    std::vector<FileIdentity> identities;
    for (const std::string* name : names)
        if (std::optional<FileIdentity> identity = IdentityOf(*name))
            identities.push_back(*identity);
    return identities;
}

void RemoveWorkFile() { ::unlink(AppendWorkFile.c_str()); }

} // namespace

void EditorWindow::AppendTo()
{
    OPENFILENAME ofn = FileDialogSettings(this, "*.m1a;*.mpa;*.mp2", targetName, OFN_FILEMUSTEXIST);
    if (!GetOpenFileName(ofn))
        return;

    HMENU menu = GetMenu(this);
    if (!ProbeHeader(targetName)) {
        MessageBeep(0);
        MessageBox(this, "This is not a MPEG-1 Audio file !", "Error", MB_ICONHAND);
        targetName.clear();
        EnableMenuItem(menu, 303, MF_BYCOMMAND | MF_GRAYED);
        Repaint();
        return;
    }
    EnableMenuItem(menu, 303, MF_BYCOMMAND | MF_ENABLED);
    Repaint();

    if (!Selection.IsActive() &&
        MessageBox(this, "No source selection active. Appending whole file ?", "Information",
                   MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;

    // The selection work file by its full name, wherever the dialog has moved the
    // current directory to.
    const std::string addition = Selection.IsActive() ? SelectionWorkFile : sourceName;

    // The target may be none of the files the append reads or writes through, under
    // any name: not the source, not the addition, and not the append work file,
    // which the first stage empties. Nor may the addition be the work file.
    if (sourceName == targetName || SameFile(sourceName, targetName) || SameFile(addition, targetName) ||
        SameFile(AppendWorkFile, targetName) || SameFile(addition, AppendWorkFile)) {
        ShowSameFile(this);
        return;
    }

    // First stage: the target into the work file.
    OpenedFile target = OpenExisting(targetName, OpenAccess::ReadWrite);
    if (!target.Ok()) {
        ShowCannotOpen(this, targetName);
        return;
    }
    CopyResult first;
    CreateResult work;
    {
        BusyScope busy;
        const std::vector<FileIdentity> spared = IdentitiesOf({&targetName, &addition});
        work = CreateSparing(AppendWorkFile, spared);
        if (work.opened.Ok())
            first = CopyBlocks(target.file.Get(), work.opened.file.Get());
        else
            first = {CopyEnd::ShortWrite, work.opened.error, 0};
    }
    target.file.Close();
    if (work.isSpared) {
        ShowSameFile(this);
        return;
    }
    if (!first.Complete()) {
        ShowCopyFailure(this, first, targetName);
        // What was written of the work file stays; the next append empties it.
        work.opened.file.Close();
        return;
    }

    // Second stage: the addition onto the work file, after the target's bytes.
    OpenedFile input = OpenExisting(addition, OpenAccess::ReadWrite);
    if (!input.Ok()) {
        ShowCannotOpen(this, addition);
        work.opened.file.Close();
        RemoveWorkFile();
        return;
    }
    CopyResult second;
    {
        BusyScope busy;
        second = CopyBlocks(input.file.Get(), work.opened.file.Get());
    }
    input.file.Close();
    int closeError = work.opened.file.Close();
    if (second.Complete() && closeError != 0)
        second = {CopyEnd::ShortWrite, closeError, second.bytesWritten};
    if (!second.Complete()) {
        ShowCopyFailure(this, second, addition);
        RemoveWorkFile();
        return;
    }

    // The work file takes the target's place in one step; the target's old bytes
    // stay until the new ones are whole beside them.
    if (!ReplaceFile(AppendWorkFile, targetName).Ok()) {
        MessageBeep(0);
        MessageBox(this, "Cannot replace file " + targetName + " !", "Error", MB_ICONHAND);
        RemoveWorkFile();
    }
}

} // namespace korvane
