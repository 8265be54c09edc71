// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/transfer/SaveAs.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/RegularFile.h"
#include "engine/frames/SaveFile.h"
#include "program/transfer/FailureMessages.h"
#include "program/transfer/FileDialogSettings.h"

namespace korvane {

using namespace platform;

namespace {

// How `target` may be written for a save from `source`, after the user's word. The
// same file under another name (a link, another spelling of the path) is refused
// like the same name: replacing the target would lose the source. A target that
// can be opened for reading and writing exists, and is replaced only after the user
// said Yes. A pipe or a device is refused at once, without the question: it is
// never opened, so it can make the program wait for nothing.
Result<Placing> ConfirmTarget(HWND owner, const std::string& source, const std::string& target)
{
    if (source == target || SameFile(source, target)) {
        const Failure same = Fail(FailureKind::SameFile, 0, target, FileRole::Target);
        ShowFailure(owner, same, FailedWork::Save);
        return same;
    }
    OpenedFile existing = OpenRegular(target, OpenAccess::ReadWrite);
    if (existing.notRegular) {
        const Failure notRegular = Fail(FailureKind::NotRegular, 0, target, FileRole::Target);
        ShowFailure(owner, notRegular, FailedWork::Save);
        return notRegular;
    }
    if (!existing.Ok())
        return Placing::NewName;
    existing.file.Close();
    if (MessageBox(owner, "File " + target + " already exists. Overwrite ?", "Information",
                   MB_YESNO | MB_ICONQUESTION) == IDNO)
        return Fail(FailureKind::Exists, EEXIST, target, FileRole::Target);
    return Placing::Replace;
}

} // namespace

Done SaveAs(HWND owner, Document& document)
{
    if (!document.Selection.IsActive() && MessageBox(owner, "No source selection active. Saving whole file ?",
                                                     "Information", MB_YESNO | MB_ICONQUESTION) == IDNO)
        return Fail(FailureKind::Cancelled);

    // No flags: the file need not exist, and the program asks about replacing it.
    const std::string earlier = document.targetName;
    OPENFILENAME ofn = FileDialogSettings(owner, MpegSavePatternsOf(document), document.targetName, 0);
    UseSourceFolder(ofn, document);
    ofn.defExt = SaveExtensionOf(document);
    if (!GetSaveFileName(ofn))
        return Fail(FailureKind::Cancelled);

    // An edited document is written as its edits say, from the source.
    if (document.edits.Edited() && !document.Selection.IsActive()) {
        Done written = SaveEdited(owner, document, document.targetName);
        if (written.Failed(FailureKind::Cancelled)) {
            document.targetName = earlier;
            return written;
        }
        if (written) {
            document.edits.MarkSaved();
            return written;
        }
        MessageBeep(0);
        document.targetName.clear();
        return written;
    }

    // The selection work file by its full name, wherever the dialog has moved the
    // current directory to.
    const std::string copySource = document.Selection.IsActive() ? document.SelectionWorkFile : document.sourceName;
    // The whole source is what was analysed when it was opened: a source cut short
    // since is not saved in part, by either rule.
    const Document* analysed = !document.Selection.IsActive() ? &document : nullptr;
    Done copied = CopyWithConfirm(owner, copySource, document.targetName, analysed);
    if (copied.Failed(FailureKind::Cancelled)) {
        // The user stopped the copy: nothing was written, and the command leaves the
        // document as it found it.
        document.targetName = earlier;
        return copied;
    }
    if (copied) {
        // The whole document saved: its edits (none) are what the file holds.
        if (!document.Selection.IsActive())
            document.edits.MarkSaved();
        return copied;
    }
    MessageBeep(0);
    document.targetName.clear();
    return copied;
}

Done SaveEdited(HWND owner, const Document& document, const std::string& target)
{
    const Result<Placing> placing = ConfirmTarget(owner, document.sourceName, target);
    if (!placing)
        return placing.Error();
    Result<NewFile> file = NewFile::Beside(target, *placing);
    if (!file) {
        Failure failure = file.Error();
        failure.file = target;
        failure.role = FileRole::Target;
        ShowFailure(owner, failure, FailedWork::Save);
        return failure;
    }
    Result<Saved> saved = document.WriteDocument(*file, target);
    if (!saved) {
        ShowFailure(owner, saved.Error(), FailedWork::Save);
        return saved.Error();
    }
    ShowAttributesLost(owner, target, saved->attributesLost);
    return {};
}

Done CopyWithConfirm(HWND owner, const std::string& source, const std::string& target, const Document* analysed)
{
    const Result<Placing> confirmed = ConfirmTarget(owner, source, target);
    if (!confirmed)
        return confirmed.Error();
    const Placing placing = *confirmed;

    // The copy is written beside the target and takes its name only when whole, so
    // a full disk or a failed read leaves the old file as it was and no fragment.
    // A target that exists but could not be opened for writing is not replaced: it
    // fails as a target that cannot be created always did.
    const FrameFacts* facts = analysed ? &analysed->sourceFacts : nullptr;
    Result<Saved> saved = SaveCopy(source, target, placing, OpenAccess::ReadWrite, facts);
    if (!saved) {
        ShowFailure(owner, saved.Error(), FailedWork::Save);
        return saved.Error();
    }
    ShowAttributesLost(owner, target, saved->attributesLost);
    return {};
}

} // namespace korvane
