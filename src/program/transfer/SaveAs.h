// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Save as: the selection, or the whole source when there is none, under a name the
// user gives, asking before a file is replaced and never emptying the file read.

#include "engine/support/Failure.h"
#include "platform/Windows.h"
#include "program/document/Document.h"

#include <string>

namespace korvane {

// Asks, lets the user choose the target into `targetName` and copies. Done when the
// target holds its new bytes; Cancelled when the user declined or cancelled the
// dialog, or stopped the copy: nothing changed. Any other failure has been told to
// the user, with a beep, and the document has no target any more.
Done SaveAs(platform::HWND owner, Document& document);

// Copies `source` to `target` with the questions before a file is replaced: done
// when the target now holds a complete copy, Cancelled when the user stopped the
// copy (nothing was written, and nothing is told); every other failure has been told
// (ShowFailure), except Exists when the user said No to replacing the target. With
// `analysed`, the source is that document's whole source as its exact engine
// analysed it: a source that ends before what was analysed (cut short since) is told
// as an extraction that ended early, in the frame it ends in, and nothing is
// written.
Done CopyWithConfirm(platform::HWND owner, const std::string& source, const std::string& target,
                     const Document* analysed = nullptr);

// Save as of an edited document: its edits written from the source as one plan
// into `target`, with the same questions and refusals as CopyWithConfirm.
Done SaveEdited(platform::HWND owner, const Document& document, const std::string& target);

} // namespace korvane
