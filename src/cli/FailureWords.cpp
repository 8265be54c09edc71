// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/FailureWords.h"

#include "cli/CliSupport.h"
#include "cli/SourceFiles.h"
#include "engine/support/TextRoutines.h"

#include <cerrno>
#include <cstring>

namespace korvane::cli {

namespace {

// "cannot <verb> <name>: <the system's reason>".
std::string CannotText(std::string_view verb, const Failure& failure)
{
    return "cannot " + std::string(verb) + " " + PrintableName(failure.file) + ": " + std::strerror(failure.error);
}

// "<name>: <text>", for the program's own texts about a file.
std::string AboutText(const Failure& failure, std::string_view text)
{
    return PrintableName(failure.file) + ": " + std::string(text);
}

} // namespace

std::string FailureWords(const Failure& failure)
{
    switch (failure.kind) {
    case FailureKind::Cancelled: return "cancelled; nothing was written";
    case FailureKind::CannotOpen:
        // A folder is refused as every other file that is not a regular file is.
        if (failure.error == EISDIR)
            return NotRegularText(PrintableName(failure.file));
        return CannotText("open", failure);
    case FailureKind::CannotLock: return CannotText("lock", failure);
    case FailureKind::NotRegular: return NotRegularText(PrintableName(failure.file));
    case FailureKind::NotMpeg:
    case FailureKind::Refused: return AboutText(failure, failure.words);
    case FailureKind::SameFile: return AboutText(failure, SameFileText);
    case FailureKind::Exists: return ExistsText(failure.file);
    case FailureKind::HardLinked: return AboutText(failure, HardLinkedText);
    case FailureKind::Changed: return AboutText(failure, ChangedMeanwhileText);
    case FailureKind::CreateFailed:
        // The new content of an append's target is the append itself to the user.
        return CannotText(failure.role == FileRole::Target ? "append to" : "create", failure);
    case FailureKind::ReadFailed: return CannotText("read", failure);
    case FailureKind::EndedEarly:
        // A source shortened since it was counted holds fewer frames than the work
        // needs; one that still holds them all ended before its trailing tags.
        if (failure.reached < failure.wanted)
            return PrintableName(failure.file) + " ended at frame " + NumberToText(failure.reached) +
                   ", before frame " + NumberToText(failure.wanted) + "; nothing was written";
        return AboutText(failure, "it ended before its trailing tags; nothing was written");
    case FailureKind::WriteFailed: return CannotText(failure.role == FileRole::Target ? "append to" : "write", failure);
    case FailureKind::ReplaceFailed: return CannotText("replace", failure);
    case FailureKind::Mismatch: return "cannot append: " + failure.words + " (give --force to append all the same)";
    }
    return CannotText("read", failure);
}

void ReportFailure(const Failure& failure) { Report(FailureWords(failure)); }

} // namespace korvane::cli
