// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/transfer/AppendTo.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/RegularFile.h"
#include "engine/frames/AppendFile.h"
#include "engine/frames/FrameEngine.h"
#include "program/transfer/FailureMessages.h"
#include "program/transfer/FileDialogSettings.h"

namespace korvane {

using namespace platform;

TargetChoice ChooseAppendTarget(HWND owner, Document& document)
{
    const std::string earlier = document.targetName;
    OPENFILENAME ofn = FileDialogSettings(owner, MpegOpenPatternsOf(document), document.targetName, OFN_FILEMUSTEXIST);
    UseSourceFolder(ofn, document);
    // Beyond the classic window the dialog says what it is for.
    if (!document.Classic())
        ofn.title = "Append to";
    if (!GetOpenFileName(ofn))
        return TargetChoice::Cancelled;
    const std::string chosen = document.targetName;
    const Done probed = document.ProbeTarget();
    if (probed.Failed(FailureKind::Cancelled)) {
        // The exact engine reads the whole target, which the user may stop.
        document.targetName = earlier;
        return TargetChoice::Cancelled;
    }
    if (probed)
        return TargetChoice::Chosen;
    // A target that cannot be opened has always been told as one that holds no
    // MPEG audio.
    const bool told = probed.Failed(FailureKind::NotRegular) || probed.Failed(FailureKind::ReadFailed) ||
                      probed.Failed(FailureKind::NotMpeg);
    Failure failure = told ? probed.Error() : Fail(FailureKind::NotMpeg, 0, chosen, FileRole::Target);
    failure.file = chosen;
    ShowFailure(owner, failure, FailedWork::Append);
    return TargetChoice::NotMpeg;
}

void AppendToTarget(HWND owner, Document& document)
{
    const FrameRange& selection = document.Selection;
    const std::string& sourceName = document.sourceName;
    const std::string& targetName = document.targetName;
    const std::string& workFile = document.AppendWorkFile;

    if (!selection.IsActive() && MessageBox(owner, "No source selection active. Appending whole file ?", "Information",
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
        ShowFailure(owner, Fail(FailureKind::SameFile, 0, targetName, FileRole::Target), FailedWork::Append);
        return;
    }

    // The target is looked at first, as it always was, so that a target this user
    // may not write is named before any question about the addition.
    {
        OpenedFile target = OpenRegular(targetName, OpenAccess::ReadWrite);
        if (!target.Ok()) {
            ShowFailure(owner, OpenFailure(target, targetName, FileRole::Target), FailedWork::Append);
            return;
        }
    }

    // One append for both rules and for korvane-cli: the target rebuilt beside itself
    // under its lock, checked to be the file that was copied, and replaced only when
    // whole with its attributes; a cancel or a failure leaves it as it was. The
    // pattern rule probes the locked target again and adds bytes; the exact engine
    // adds frames to the target as it analysed it when it was chosen (and refuses it
    // when it has changed since), and refuses streams that do not match, naming the
    // source the user chose rather than the selection's work file.
    AppendRequest request;
    request.mode = document.frameMode;
    request.addition = addition;
    request.target = targetName;
    if (!document.Classic()) {
        request.additionWords = sourceName;
        request.targetFacts = &document.targetFacts;
        // The source was analysed when it was opened; the selection work file is
        // analysed as it is now, since the selection dialog has written it since.
        if (addition == sourceName)
            request.additionFacts = &document.sourceFacts;
    }
    const Result<std::vector<AttributeLoss>> appended = AppendFile(request);
    if (appended)
        ShowAttributesLost(owner, targetName, *appended);
    else
        ShowFailure(owner, appended.Error(), FailedWork::Append);
}

} // namespace korvane
