// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/transfer/AppendTo.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/RegularFile.h"
#include "engine/frames/AppendFile.h"
#include "engine/frames/FrameEngine.h"
#include "engine/support/MessageTexts.h"
#include "program/transfer/FileDialogSettings.h"
#include "program/transfer/TransferMessages.h"

namespace korvane {

using namespace platform;

namespace {

// Tells how an append ended, by the words of the frame rule it ran by.
void ShowAppendOutcome(HWND owner, const AppendOutcome& appended, const std::string& targetName)
{
    const std::string& name = appended.failedName;
    switch (appended.end) {
    case AppendEnd::Done: ShowAttributesLost(owner, targetName, appended.attributesLost); break;
    case AppendEnd::Cancelled: break;
    case AppendEnd::CannotOpen: ShowCannotOpen(owner, name); break;
    case AppendEnd::NotRegular: ShowNotRegular(owner, name); break;
    case AppendEnd::ProbeFailed: ShowError(owner, ReadErrorText(name, appended.error)); break;
    case AppendEnd::ReadFailed:
        ShowError(owner, appended.error != 0 ? ReadErrorText(name, appended.error) : CannotReadText(name));
        break;
    case AppendEnd::EndedEarly:
        ShowError(owner, "Cannot read file " + name + ": it ends in frame " + std::to_string(appended.reached) + " !");
        break;
    case AppendEnd::NotMpeg: ShowError(owner, std::string(NotMpegText)); break;
    case AppendEnd::Refused:
        // The exact engine joins frames: a target whose stream is a RIFF/WAVE data
        // chunk cannot grow, and an addition must hold a stream.
        if (appended.side == FileRole::Target)
            ShowError(owner, "Cannot append to the RIFF/WAVE file " + targetName + " !");
        else
            ShowError(owner, CannotReadText(name));
        break;
    case AppendEnd::Mismatch: ShowError(owner, "Cannot append: " + appended.words + " !"); break;
    case AppendEnd::SameFile: ShowSameFile(owner); break;
    case AppendEnd::HardLinked: ShowError(owner, targetName + " " + std::string(HardLinkedText)); break;
    case AppendEnd::Changed: ShowError(owner, targetName + " " + std::string(ChangedMeanwhileText)); break;
    case AppendEnd::WriteFailed: ShowError(owner, std::string(DiskFullText)); break;
    case AppendEnd::ReplaceFailed: ShowError(owner, CannotReplaceText(targetName)); break;
    }
}

} // namespace

TargetChoice ChooseAppendTarget(HWND owner, Document& document)
{
    const std::string earlier = document.targetName;
    OPENFILENAME ofn =
        FileDialogSettings(owner, MpegOpenPatternsOf(document.frameMode), document.targetName, OFN_FILEMUSTEXIST);
    UseSourceFolder(ofn, document);
    // With the exact engine the dialog says what it is for.
    if (document.frameMode == FrameMode::Exact)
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
    if (probed.Failed(FailureKind::NotRegular))
        ShowNotRegular(owner, chosen);
    else if (probed.Failed(FailureKind::ReadFailed))
        ShowError(owner, ReadErrorText(chosen, probed.Error().error));
    else
        ShowError(owner, std::string(NotMpegText));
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
        ShowSameFile(owner);
        return;
    }

    // The target is looked at first, as it always was, so that a target this user
    // may not write is named before any question about the addition.
    {
        OpenedFile target = OpenRegular(targetName, OpenAccess::ReadWrite);
        if (target.notRegular) {
            ShowNotRegular(owner, targetName);
            return;
        }
        if (!target.Ok()) {
            ShowCannotOpen(owner, targetName);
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
    if (document.frameMode == FrameMode::Exact) {
        request.additionWords = sourceName;
        request.targetFacts = &document.targetFacts;
        // The source was analysed when it was opened; the selection work file is
        // analysed as it is now, since the selection dialog has written it since.
        if (addition == sourceName)
            request.additionFacts = &document.sourceFacts;
    }
    ShowAppendOutcome(owner, AppendFile(request), targetName);
}

} // namespace korvane
