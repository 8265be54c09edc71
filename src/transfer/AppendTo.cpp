#include "transfer/AppendTo.h"

#include "mpeg/FrameEngine.h"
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

    OpenedFile target = OpenExisting(targetName, OpenAccess::ReadWrite);
    if (!target.Ok()) {
        ShowCannotOpen(owner, targetName);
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
    target.file.Close();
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
        if (joined.end == WorkEnd::ReadError)
            ShowAppendError(owner, CannotReadText(targetName));
        else if (joined.end == WorkEnd::WriteError)
            ShowAppendError(owner, std::string(DiskFullText));
        return;
    }
    if (!ReplaceFile(workFile, targetName).Ok()) {
        ShowAppendError(owner, CannotReplaceText(targetName));
        ::unlink(workFile.c_str());
    }
}

} // namespace

TargetChoice ChooseAppendTarget(HWND owner, Document& document)
{
    const std::string earlier = document.targetName;
    OPENFILENAME ofn = FileDialogSettings(owner, MpegOpenPatternsOf(document.frameMode), document.targetName,
                                          OFN_FILEMUSTEXIST);
    if (!GetOpenFileName(ofn))
        return TargetChoice::Cancelled;
    const OpenOutcome probed = document.ProbeTarget();
    if (probed == OpenOutcome::Cancelled) {
        // The exact engine reads the whole target, which the user may stop.
        document.targetName = earlier;
        return TargetChoice::Cancelled;
    }
    if (probed == OpenOutcome::Opened)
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

    // The exact engine joins frames, not bytes.
    if (document.targetFacts.mode == FrameMode::Exact) {
        AppendFrames(owner, document, addition);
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
