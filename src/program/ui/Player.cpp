// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/Player.h"

namespace korvane {

using namespace platform;

void StartPlayer(HWND owner, const Document& document, const std::string& fileName)
{
    // The name travels as one argument of its own: no shell sees it, and it is
    // never cut to fit a command-line buffer.
    if (WinExec(document.PlayerCommand, fileName, SW_SHOWNORMAL) < 32) {
        MessageBeep(0);
        std::string text = "Cannot start MPEG Audio-Player.";
        // Beyond the classic window the box says what to change, and where.
        if (!document.Classic())
            text += "\nCheck Player=" + document.PlayerCommand + " in " + document.ProfileFile;
        MessageBox(owner, text, "Error", MB_ICONHAND);
    }
}

} // namespace korvane
