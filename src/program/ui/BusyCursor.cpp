// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/BusyCursor.h"

#include "platform/Windows.h"

namespace korvane {

namespace {
bool Busy = false;
platform::HCURSOR SavedCursor = 0;
} // namespace

void BeginBusy()
{
    // A second call would save the hourglass itself as the cursor to put back.
    if (Busy)
        return;
    platform::HCURSOR hourglass = platform::LoadCursor(0, platform::IDC_WAIT);
    // SetCursor returns the cursor it replaces, so one call shows the hourglass and gets what
    // EndBusy restores.
    SavedCursor = platform::SetCursor(hourglass);
    Busy = true;
}

void EndBusy()
{
    if (!Busy)
        return;
    platform::SetCursor(SavedCursor);
    Busy = false;
}

void ResetBusy()
{
    Busy = false;
    SavedCursor = 0;
}

bool IsBusy() { return Busy; }

} // namespace korvane
