// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Append to: the selection, or the whole source when there is none, added to the end
// of another MPEG-1 audio file. The target is rebuilt beside itself under its lock
// and takes the new bytes only when they are whole, so that no failure, cancel or
// other appender on the way leaves the target shortened, gone or missing an addition.

#include "platform/Windows.h"
#include "program/document/Document.h"

namespace korvane {

enum class TargetChoice {
    Cancelled, // the dialog was cancelled: nothing changed
    NotMpeg,   // told to the user; the document has no target any more
    Chosen,    // `targetName` holds a recognised MPEG-1 audio file
};

// Lets the user choose the target into `targetName` and probes it.
TargetChoice ChooseAppendTarget(platform::HWND owner, Document& document);

// Appends the selection (or, after the question, the whole source) to the chosen
// target. Every refusal and failure is told.
void AppendToTarget(platform::HWND owner, Document& document);

} // namespace korvane
