// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The window's one place that puts a Failure into words: the message box, its
// title, icon and beep for every way the work of a command can fail. The texts are
// the program's own and do not change; where one text has always stood for several
// kinds of failure it still does, but the kind reaches this function whole, so
// that telling them apart later is a change here only.

#include "engine/files/KeptAttributes.h"
#include "engine/support/Failure.h"
#include "platform/Windows.h"

#include <string>
#include <vector>

namespace korvane {

// The command whose work failed, where the window's words differ between them.
enum class FailedWork {
    Open, // the opening of a source: its probe and count
    // The same where the open document stays open when a file cannot be opened:
    // the words name the file ("/x/cover.jpg is not MPEG audio !").
    OpenBeside,
    Save,   // Save as (the copy of the source or of the selection)
    Append, // Append to
    // The extraction of the selection into its work file (the selection dialog and
    // the overview), whose words name the work file `written`
    // ("Cannot write the selection to WORK: No space left on device !").
    Selection,
};

// Shows why `work` failed; a cancelled work shows nothing. `written` is the file the
// work writes, for the words that name it where the failure names another.
void ShowFailure(platform::HWND owner, const Failure& failure, FailedWork work, const std::string& written = {});

// Shows why each of several works of one kind failed: as ShowFailure for one, and
// in one box for more, so that a burst of files gives one box, not one a file.
void ShowFailures(platform::HWND owner, const std::vector<Failure>& failures, FailedWork work);

// The attributes of a replaced file that could not be kept: the new bytes are in
// place, so this is told, not refused. Nothing is shown when all were kept.
void ShowAttributesLost(platform::HWND owner, const std::string& name, const std::vector<AttributeLoss>& losses);

} // namespace korvane
