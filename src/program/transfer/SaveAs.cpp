// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/transfer/SaveAs.h"

#include "engine/exact/ExactStream.h"
#include "engine/files/FileIdentity.h"
#include "engine/files/RegularFile.h"
#include "engine/frames/SaveFile.h"
#include "engine/support/WorkHook.h"
#include "program/transfer/FileDialogSettings.h"
#include "program/transfer/TransferMessages.h"

#include <sys/stat.h>

namespace korvane {

using namespace platform;

TransferOutcome SaveAs(HWND owner, Document& document)
{
    if (!document.Selection.IsActive() && MessageBox(owner, "No source selection active. Saving whole file ?",
                                                     "Information", MB_YESNO | MB_ICONQUESTION) == IDNO)
        return TransferOutcome::NotRun;

    // No flags: the file need not exist, and the program asks about replacing it.
    const std::string earlier = document.targetName;
    OPENFILENAME ofn = FileDialogSettings(owner, MpegSavePatternsOf(document.frameMode), document.targetName, 0);
    UseSourceFolder(ofn, document);
    if (!GetSaveFileName(ofn))
        return TransferOutcome::NotRun;

    // The selection work file by its full name, wherever the dialog has moved the
    // current directory to.
    const std::string copySource = document.Selection.IsActive() ? document.SelectionWorkFile : document.sourceName;
    // The exact engine's whole source is the stream it analysed: a source cut short
    // since is not saved in part.
    const Document* analysed =
        !document.Selection.IsActive() && document.frameMode == FrameMode::Exact ? &document : nullptr;
    const TransferOutcome copied = CopyWithConfirm(owner, copySource, document.targetName, analysed);
    if (copied == TransferOutcome::NotRun) {
        // The user stopped the copy: nothing was written, and the command leaves the
        // document as it found it.
        document.targetName = earlier;
        return TransferOutcome::NotRun;
    }
    if (copied == TransferOutcome::Done)
        return TransferOutcome::Done;
    MessageBeep(0);
    document.targetName.clear();
    return TransferOutcome::Failed;
}

TransferOutcome CopyWithConfirm(HWND owner, const std::string& source, const std::string& target,
                                const Document* analysed)
{
    // The same file under another name (a link, another spelling of the path) is
    // refused like the same name: replacing the target would lose the source.
    if (source == target || SameFile(source, target)) {
        ShowSameFile(owner);
        return TransferOutcome::Failed;
    }

    // A target that can be opened for reading and writing exists, and is replaced
    // only after the user said Yes. A pipe or a device is refused at once, without
    // the question: it is never opened, so it can make the program wait for nothing.
    Placing placing = Placing::NewName;
    {
        OpenedFile existing = OpenRegular(target, OpenAccess::ReadWrite);
        if (existing.notRegular) {
            ShowNotRegular(owner, target);
            return TransferOutcome::Failed;
        }
        if (existing.Ok()) {
            existing.file.Close();
            if (MessageBox(owner, "File " + target + " already exists. Overwrite ?", "Information",
                           MB_YESNO | MB_ICONQUESTION) == IDNO)
                return TransferOutcome::Failed;
            placing = Placing::Replace;
        }
    }

    // The copy is written beside the target and takes its name only when whole, so
    // a full disk or a failed read leaves the old file as it was and no fragment.
    // A target that exists but could not be opened for writing is not replaced: it
    // fails as a target that cannot be created always did.
    std::optional<std::int64_t> analysedBytes;
    if (analysed)
        analysedBytes = analysed->sourceFacts.exact.layout.fileSize;
    const SaveOutcome saved = SaveCopy(source, target, placing, OpenAccess::ReadWrite, analysedBytes);
    switch (saved.end) {
    case SaveEnd::Done: ShowAttributesLost(owner, target, saved.attributesLost); return TransferOutcome::Done;
    case SaveEnd::Cancelled: return TransferOutcome::NotRun;
    case SaveEnd::CannotOpen: ShowCannotOpen(owner, source); break;
    case SaveEnd::NotRegular: ShowNotRegular(owner, saved.failedName); break;
    case SaveEnd::SameFile: ShowSameFile(owner); break;
    case SaveEnd::HardLinked: ShowError(owner, target + " " + std::string(HardLinkedText)); break;
    case SaveEnd::Changed: ShowError(owner, target + " " + std::string(ChangedMeanwhileText)); break;
    case SaveEnd::ReadFailed: ShowError(owner, ReadErrorText(source, saved.error)); break;
    case SaveEnd::EndedEarly:
        if (analysed) {
            // Told as the extraction of the whole stream that it is: the frame the
            // source now ends in.
            OpenedFile now = OpenRegular(source, OpenAccess::ReadOnly);
            struct stat status {};
            const std::int64_t reached =
                now.Ok() && ::fstat(now.file.Get(), &status) == 0
                    ? WholeFramesWithin(now.file.Get(), analysed->sourceFacts.exact, status.st_size)
                    : 0;
            ShowError(owner, "Cannot read file " + source + ": it ends in frame " + std::to_string(reached) + " !");
            break;
        }
        [[fallthrough]];
    case SaveEnd::Exists:
    case SaveEnd::CreateFailed:
    case SaveEnd::WriteFailed: ShowError(owner, std::string(DiskFullText)); break;
    }
    return TransferOutcome::Failed;
}

} // namespace korvane
