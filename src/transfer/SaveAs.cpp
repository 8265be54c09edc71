#include "transfer/SaveAs.h"

#include "support/WorkHook.h"
#include "transfer/FileDialogSettings.h"
#include "transfer/TransferMessages.h"
#include "transfer/engine/CopyBlocks.h"
#include "transfer/engine/FileDescriptor.h"
#include "transfer/engine/FileIdentity.h"

namespace korvane {

using namespace platform;

TransferOutcome SaveAs(HWND owner, Document& document)
{
    if (!document.Selection.IsActive() &&
        MessageBox(owner, "No source selection active. Saving whole file ?", "Information",
                   MB_YESNO | MB_ICONQUESTION) == IDNO)
        return TransferOutcome::NotRun;

    // No flags: the file need not exist, and the program asks about replacing it.
    OPENFILENAME ofn = FileDialogSettings(owner, MpegSavePatternsOf(document.frameMode), document.targetName, 0);
    if (!GetSaveFileName(ofn))
        return TransferOutcome::NotRun;

    // The selection work file by its full name, wherever the dialog has moved the
    // current directory to.
    const std::string copySource =
        document.Selection.IsActive() ? document.SelectionWorkFile : document.sourceName;
    if (CopyWithConfirm(owner, copySource, document.targetName))
        return TransferOutcome::Done;
    MessageBeep(0);
    document.targetName.clear();
    return TransferOutcome::Failed;
}

bool CopyWithConfirm(HWND owner, const std::string& source, const std::string& target)
{
    // The same file under another name (a link, another spelling of the path) is
    // refused like the same name: creating the target would empty the source.
    if (source == target || SameFile(source, target)) {
        ShowSameFile(owner);
        return false;
    }

    {
        OpenedFile existing = OpenExisting(target, OpenAccess::ReadWrite);
        if (existing.Ok()) {
            const std::string question = "File " + target + " already exists. Overwrite ?";
            existing.file.Close();
            if (MessageBox(owner, question, "Information", MB_YESNO | MB_ICONQUESTION) == IDNO)
                return false;
        }
    }

    OpenedFile input = OpenExisting(source, OpenAccess::ReadWrite);
    std::optional<FileIdentity> sourceIdentity = input.Ok() ? IdentityOf(input.file.Get()) : std::nullopt;
    if (!sourceIdentity) {
        ShowCannotOpen(owner, source);
        return false;
    }

    CopyResult copy;
    CreateResult output;
    {
        WorkScope copying("Copying", 0);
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
        ShowSameFile(owner);
        return false;
    }
    if (!copy.Complete()) {
        ShowCopyFailure(owner, copy, source);
        return false;
    }
    return true;
}

} // namespace korvane
