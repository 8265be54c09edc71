// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/transfer/FailureMessages.h"

#include "engine/support/MessageTexts.h"

#include <cstring>

namespace korvane {

using namespace platform;

namespace {

// A box with no beep, as a file that cannot be opened has always been told.
void ShowInformation(HWND owner, const std::string& text, unsigned icon)
{
    MessageBox(owner, text, "Information", icon);
}

// A beep, then an error box: how every refusal that names a file is shown.
void ShowError(HWND owner, const std::string& text)
{
    MessageBeep(0);
    MessageBox(owner, text, "Error", MB_ICONHAND);
}

// Why the selection could not be written into its work file `workFile`.
std::string SelectionText(const Failure& failure, const std::string& workFile)
{
    const std::string& name = failure.file;
    std::string reason;
    switch (failure.kind) {
    case FailureKind::NotRegular: reason = NotRegularText(name); break;
    case FailureKind::EndedEarly: reason = name + " ends in frame " + std::to_string(failure.reached); break;
    case FailureKind::HardLinked: reason = name + " " + std::string(HardLinkedText); break;
    case FailureKind::Changed: reason = name + " " + std::string(ChangedMeanwhileText); break;
    case FailureKind::CannotOpen:
    case FailureKind::ReadFailed: reason = name + ": " + std::strerror(failure.error); break;
    default: reason = std::strerror(failure.error); break;
    }
    return "Cannot write the selection to " + workFile + ": " + reason + " !";
}

// The text of an error box for `failure`; empty for the failures that are not told
// in an error box.
std::string ErrorText(const Failure& failure, FailedWork work)
{
    const std::string& name = failure.file;
    switch (failure.kind) {
    case FailureKind::NotRegular: return NotRegularText(name);
    case FailureKind::NotMpeg:
        if (work == FailedWork::OpenBeside && !failure.words.empty())
            return name + " is " + failure.words + " !";
        return std::string(NotMpegText);
    case FailureKind::HardLinked: return name + " " + std::string(HardLinkedText);
    case FailureKind::Changed: return name + " " + std::string(ChangedMeanwhileText);
    case FailureKind::ReadFailed: return failure.error != 0 ? ReadErrorText(name, failure.error) : CannotReadText(name);
    case FailureKind::EndedEarly:
        return "Cannot read file " + name + ": it ends in frame " + std::to_string(failure.reached) + " !";
    case FailureKind::Refused:
        if (!failure.words.empty() && work == FailedWork::Save)
            return failure.words + " !";
        // The exact engine joins frames: a target whose stream is a RIFF/WAVE data
        // chunk cannot grow, and an addition must hold a stream.
        if (failure.role == FileRole::Target)
            return "Cannot append to the RIFF/WAVE file " + name + " !";
        return CannotReadText(name);
    case FailureKind::Mismatch: return "Cannot append: " + failure.words + " !";
    case FailureKind::ReplaceFailed:
        // Save as has always told every failure to write its new file as a full disk.
        if (work == FailedWork::Append)
            return CannotReplaceText(name);
        return std::string(DiskFullText);
    case FailureKind::Exists:
    case FailureKind::CreateFailed:
    case FailureKind::WriteFailed: return std::string(DiskFullText);
    case FailureKind::CannotOpen:
    case FailureKind::CannotLock:
    case FailureKind::SameFile:
    case FailureKind::Cancelled: break;
    }
    return {};
}

} // namespace

void ShowFailure(HWND owner, const Failure& failure, FailedWork work, const std::string& written)
{
    if (failure.Is(FailureKind::Cancelled))
        return;
    if (work == FailedWork::Selection) {
        ShowError(owner, SelectionText(failure, written));
        return;
    }
    switch (failure.kind) {
    case FailureKind::Cancelled: return;
    case FailureKind::CannotOpen:
        if (work == FailedWork::OpenBeside) {
            ShowError(owner, ReadErrorText(failure.file, failure.error));
            return;
        }
        [[fallthrough]];
    case FailureKind::CannotLock: ShowInformation(owner, CannotOpenText(failure.file), MB_ICONHAND); return;
    case FailureKind::SameFile: ShowInformation(owner, std::string(SameFileText), MB_ICONINFORMATION); return;
    default: ShowError(owner, ErrorText(failure, work)); return;
    }
}

void ShowFailures(HWND owner, const std::vector<Failure>& failures, FailedWork work)
{
    std::vector<std::string> texts;
    for (const Failure& failure : failures)
        if (!failure.Is(FailureKind::Cancelled))
            texts.push_back(failure.Is(FailureKind::CannotOpen) ? ReadErrorText(failure.file, failure.error)
                                                                : ErrorText(failure, work));
    if (texts.size() <= 1) {
        for (const Failure& failure : failures)
            ShowFailure(owner, failure, work);
        return;
    }
    // Many files at once are told in one box, the first few of them by name.
    constexpr std::size_t Named = 8;
    std::string text = std::to_string(texts.size()) + " files could not be opened:";
    for (std::size_t i = 0; i < texts.size() && i < Named; ++i)
        text += "\n" + texts[i];
    if (texts.size() > Named)
        text += "\n... and " + std::to_string(texts.size() - Named) + " more";
    ShowError(owner, text);
}

void ShowAttributesLost(HWND owner, const std::string& name, const std::vector<AttributeLoss>& losses)
{
    if (!losses.empty())
        ShowInformation(owner, "File " + name + " could not keep its " + DescribeLosses(losses) + " !",
                        MB_ICONINFORMATION);
}

} // namespace korvane
