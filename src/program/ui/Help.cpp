// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/Help.h"

#include "program/document/Document.h"
#include "program/ui/BusyCursor.h"

namespace korvane {

using namespace platform;

void ShowHelp(HWND owner)
{
    BeginBusy();
    bool started = WinHelp(owner, "WINHELP.HLP", HELP_INDEX, 0);
    // The hourglass ends before the message box can open, so the user does not answer it under a
    // busy cursor.
    EndBusy();
    if (!started)
        MessageBox(owner, "Windows help-program not found !", DisplayName, MB_ICONHAND);
}

} // namespace korvane
