#include "transfer/AppendTo.h"

#include "support/MessageTexts.h"
#include "support/WorkHook.h"
#include "transfer/FileDialogSettings.h"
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

} // namespace

TargetChoice ChooseAppendTarget(HWND owner, Document& document)
{
    OPENFILENAME ofn = FileDialogSettings(owner, MpegOpenPatterns, document.targetName, OFN_FILEMUSTEXIST);
    if (!GetOpenFileName(ofn))
        return TargetChoice::Cancelled;
    if (document.ProbeTarget())
        return TargetChoice::Chosen;
    MessageBeep(0);
    MessageBox(owner, std::string(NotMpegText), "Error", MB_ICONHAND);
    return TargetChoice::NotMpeg;
}

void AppendToTarget(HWND owner, Document& document)
{
    const FrameRange& selection = document.Selection;
    const std::string& sourceName = document.sourceName;
    const std::string& targetName = document.targetName;
    const std::string& workFile = document.AppendWorkFile;
    auto RemoveWorkFile = [&workFile] { ::unlink(workFile.c_str()); };

    if (!selection.IsActive() &&
        MessageBox(owner, "No source selection active. Appending whole file ?", "Information",
                   MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;

    // The selection work file by its full name, wherever the dialog has moved the
    // current directory to.
    const std::string addition = selection.IsActive() ? document.SelectionWorkFile : sourceName;

    // The target may be none of the files the append reads or writes through, under
    // any name: not the source, not the addition, and not the append work file,
    // which the first stage empties. Nor may the addition be the work file.
    if (sourceName == targetName || SameFile(sourceName, targetName) || SameFile(addition, targetName) ||
        SameFile(workFile, targetName) || SameFile(addition, workFile)) {
        ShowSameFile(owner);
        return;
    }

    // First stage: the target into the work file.
    OpenedFile target = OpenExisting(targetName, OpenAccess::ReadWrite);
    if (!target.Ok()) {
        ShowCannotOpen(owner, targetName);
        return;
    }
    CopyResult first;
    CreateResult work;
    {
        WorkScope copying("Copying", 0);
        const std::vector<FileIdentity> spared = IdentitiesOf({&targetName, &addition});
        work = CreateSparing(workFile, spared);
        if (work.opened.Ok())
            first = CopyBlocks(target.file.Get(), work.opened.file.Get());
        else
            first = {CopyEnd::ShortWrite, work.opened.error, 0};
    }
    target.file.Close();
    if (work.isSpared) {
        ShowSameFile(owner);
        return;
    }
    if (!first.Complete()) {
        ShowCopyFailure(owner, first, targetName);
        // What was written of the work file stays; the next append empties it.
        work.opened.file.Close();
        return;
    }

    // Second stage: the addition onto the work file, after the target's bytes.
    OpenedFile input = OpenExisting(addition, OpenAccess::ReadWrite);
    if (!input.Ok()) {
        ShowCannotOpen(owner, addition);
        work.opened.file.Close();
        RemoveWorkFile();
        return;
    }
    CopyResult second;
    {
        WorkScope copying("Copying", 0);
        second = CopyBlocks(input.file.Get(), work.opened.file.Get());
    }
    input.file.Close();
    int closeError = work.opened.file.Close();
    if (second.Complete() && closeError != 0)
        second = {CopyEnd::ShortWrite, closeError, second.bytesWritten};
    if (!second.Complete()) {
        ShowCopyFailure(owner, second, addition);
        RemoveWorkFile();
        return;
    }

    // The work file takes the target's place in one step; the target's old bytes
    // stay until the new ones are whole beside them.
    if (!ReplaceFile(workFile, targetName).Ok()) {
        MessageBeep(0);
        MessageBox(owner, CannotReplaceText(targetName), "Error", MB_ICONHAND);
        RemoveWorkFile();
    }
}

} // namespace korvane
