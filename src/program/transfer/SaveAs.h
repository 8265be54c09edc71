// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Save as: the selection, or the whole source when there is none, under a name the
// user gives, asking before a file is replaced and never emptying the file read.

#include "platform/Windows.h"
#include "program/document/Document.h"

#include <string>

namespace korvane {

enum class TransferOutcome {
    NotRun, // the user declined or cancelled the dialog, or stopped the copy: nothing changed
    Done,   // the target holds its new bytes
    Failed, // told to the user; the document has no target any more
};

// Asks, lets the user choose the target into `targetName` and copies. A failure
// beeps and empties `targetName`.
TransferOutcome SaveAs(platform::HWND owner, Document& document);

// Copies `source` to `target` with the questions before a file is replaced: Done
// when the target now holds a complete copy, NotRun when the user stopped the copy
// (nothing was written, and nothing is told), Failed after every refusal and
// failure, which are told. With `analysed`, the source is that document's whole
// source as its exact engine analysed it: a source that ends before what was
// analysed (cut short since) is told as an extraction that ended early, in the
// frame it ends in, and nothing is written.
TransferOutcome CopyWithConfirm(platform::HWND owner, const std::string& source, const std::string& target,
                                const Document* analysed = nullptr);

} // namespace korvane
