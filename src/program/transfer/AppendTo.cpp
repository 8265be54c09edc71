// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/transfer/AppendTo.h"

#include "engine/files/FileDescriptor.h"
#include "engine/files/FileIdentity.h"
#include "engine/files/RegularFile.h"
#include "engine/files/SafeReplace.h"
#include "engine/frames/AppendFile.h"
#include "engine/frames/FrameEngine.h"
#include "engine/support/MessageTexts.h"
#include "engine/support/WorkHook.h"
#include "program/transfer/FileDialogSettings.h"
#include "program/transfer/TransferMessages.h"

#include <sys/stat.h>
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

// Shows a refusal or failure of an append by frames: a beep, then the box.
void ShowAppendError(HWND owner, const std::string& text)
{
    MessageBeep(0);
    MessageBox(owner, text, "Error", MB_ICONHAND);
}

// Appends by frames, as the exact engine defines it: the target rebuilt into the work
// file with the addition's frames after its own, a header frame made anew for the
// new totals, and the work file then put in the target's place. Streams that do not
// match (version, layer, sampling rate, mono or not) are refused before anything is
// written, naming both values.
void AppendFrames(HWND owner, Document& document, const std::string& addition)
{
    const std::string& targetName = document.targetName;
    const std::string& workFile = document.AppendWorkFile;

    // Appenders to one target wait for each other, as the pattern rule's do: the
    // lock is held from here to the replacement. The target must still be of the
    // length it was analysed with (another appender may have been first), and
    // unchanged when it is replaced.
    bool lockFailed = false;
    OpenedFile target = OpenLocked(targetName, OpenAccess::ReadWrite, &lockFailed);
    if (!target.Ok() && !lockFailed) {
        ShowCannotOpen(owner, targetName);
        return;
    }
    struct stat copied {};
    if (!target.Ok() || ::fstat(target.file.Get(), &copied) != 0 ||
        copied.st_size != document.targetFacts.exact.layout.fileSize) {
        ShowAppendError(owner, targetName + " " + std::string(ChangedMeanwhileText));
        return;
    }
    OpenedFile input = OpenExisting(addition, OpenAccess::ReadWrite);
    if (!input.Ok()) {
        ShowCannotOpen(owner, addition);
        return;
    }
    // The source was analysed when it was opened; the selection work file is
    // analysed as it is now, since the selection dialog has written it since.
    FrameFacts additionFacts = document.sourceFacts;
    if (addition != document.sourceName) {
        AnalyseResult analysed = Analyse(document.frameMode, {input.file.Get(), addition}, additionFacts);
        if (analysed.cancelled)
            return;
        if (analysed.source != SourceEnd::Finished || !additionFacts.isMpeg) {
            ShowAppendError(owner, CannotReadText(addition));
            return;
        }
    }
    const FrameFacts& targetFacts = document.targetFacts;

    // What the user chose is the source (or a selection of it), so the message
    // names the source rather than the work file.
    if (std::optional<std::string> mismatch =
            StreamMismatch(additionFacts.exact, document.sourceName, targetFacts.exact, targetName)) {
        ShowAppendError(owner, "Cannot append: " + *mismatch + " !");
        return;
    }
    if (targetFacts.exact.layout.riff) {
        ShowAppendError(owner, "Cannot append to the RIFF/WAVE file " + targetName + " !");
        return;
    }

    CreateResult work;
    WorkResult joined;
    {
        WorkScope joining("Appending frames", 0);
        work = CreateSparing(workFile, IdentitiesOf({&targetName, &addition}));
        if (work.opened.Ok())
            joined = AppendExact(target.file.Get(), targetFacts.exact, input.file.Get(), additionFacts.exact,
                                 work.opened.file.Get());
        else
            joined = {WorkEnd::WriteError, work.opened.error};
    }
    input.file.Close();
    if (work.isSpared) {
        ShowSameFile(owner);
        return;
    }
    const int closeError = work.opened.file.Close();
    if (joined.Ok() && closeError != 0)
        joined = {WorkEnd::WriteError, closeError};
    if (!joined.Ok()) {
        ::unlink(workFile.c_str());
        if (joined.end == WorkEnd::ReadError) {
            // The input that failed is named: the addition read, or the target.
            const std::string& unread = joined.unread == AppendSide::Addition ? addition : targetName;
            if (joined.endedEarly)
                ShowAppendError(owner, "Cannot read file " + unread + ": it ends in frame " +
                                           std::to_string(joined.reached) + " !");
            else
                ShowAppendError(owner,
                                joined.error != 0 ? ReadErrorText(unread, joined.error) : CannotReadText(unread));
        } else if (joined.end == WorkEnd::WriteError) {
            ShowAppendError(owner, std::string(DiskFullText));
        }
        return;
    }
    struct stat after {};
    if (::fstat(target.file.Get(), &after) != 0 || !Unchanged(after, copied)) {
        ShowAppendError(owner, targetName + " " + std::string(ChangedMeanwhileText));
        ::unlink(workFile.c_str());
        return;
    }
    if (!ReplaceFile(workFile, targetName).Ok()) {
        ShowAppendError(owner, CannotReplaceText(targetName));
        ::unlink(workFile.c_str());
    }
    // The lock ends with the target's descriptor, after the replacement.
}

} // namespace

TargetChoice ChooseAppendTarget(HWND owner, Document& document)
{
    const std::string earlier = document.targetName;
    OPENFILENAME ofn =
        FileDialogSettings(owner, MpegOpenPatternsOf(document.frameMode), document.targetName, OFN_FILEMUSTEXIST);
    if (!GetOpenFileName(ofn))
        return TargetChoice::Cancelled;
    const std::string chosen = document.targetName;
    const OpenOutcome probed = document.ProbeTarget();
    if (probed == OpenOutcome::Cancelled) {
        // The exact engine reads the whole target, which the user may stop.
        document.targetName = earlier;
        return TargetChoice::Cancelled;
    }
    if (probed == OpenOutcome::Opened)
        return TargetChoice::Chosen;
    if (probed == OpenOutcome::NotRegular)
        ShowNotRegular(owner, chosen);
    else if (probed == OpenOutcome::ReadFailed)
        ShowError(owner, ReadErrorText(chosen, document.readError));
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

    // The exact engine joins frames, not bytes.
    if (document.targetFacts.mode == FrameMode::Exact) {
        AppendFrames(owner, document, addition);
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

    // The target is rebuilt beside itself under its lock, checked to be the file
    // that was copied, and replaced only when whole; a cancel or a failure leaves it
    // as it was.
    const AppendOutcome appended = AppendFile(addition, targetName, OpenAccess::ReadWrite);
    const std::string& name = appended.failedName;
    switch (appended.end) {
    case AppendEnd::Done: ShowAttributesLost(owner, targetName, appended.attributesLost); break;
    case AppendEnd::Cancelled: break;
    case AppendEnd::CannotOpen: ShowCannotOpen(owner, name); break;
    case AppendEnd::NotRegular: ShowNotRegular(owner, name); break;
    case AppendEnd::ProbeFailed:
    case AppendEnd::ReadFailed: ShowError(owner, ReadErrorText(name, appended.error)); break;
    case AppendEnd::NotMpeg: ShowError(owner, std::string(NotMpegText)); break;
    case AppendEnd::SameFile: ShowSameFile(owner); break;
    case AppendEnd::HardLinked: ShowError(owner, targetName + " " + std::string(HardLinkedText)); break;
    case AppendEnd::Changed: ShowError(owner, targetName + " " + std::string(ChangedMeanwhileText)); break;
    case AppendEnd::WriteFailed: ShowError(owner, std::string(DiskFullText)); break;
    case AppendEnd::ReplaceFailed: ShowError(owner, CannotReplaceText(targetName)); break;
    }
}

} // namespace korvane
