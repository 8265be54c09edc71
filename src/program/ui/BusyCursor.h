// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The hourglass shown while a file operation runs. The busy state is a switch, not
// a count: a second BeginBusy changes nothing, and the first EndBusy puts back the
// cursor that was current before the hourglass went up.

#include "engine/support/WorkHook.h"

namespace korvane {

void BeginBusy();
void EndBusy();

// Makes the busy state idle without touching the cursor; start-up calls it before
// anything else runs.
void ResetBusy();

// True while the hourglass shows.
bool IsBusy();

// BeginBusy for the life of a scope and EndBusy when it is left, on every path.
// Being a switch, an inner scope ends the hourglass of an outer one as well.
class BusyScope {
public:
    BusyScope() { BeginBusy(); }
    ~BusyScope() { EndBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Installs `hook` for the life of a scope and puts back the one it replaced.
class InstalledHookScope {
public:
    explicit InstalledHookScope(WorkHook* hook) : previous_(InstallWorkHook(hook)) {}
    ~InstalledHookScope() { InstallWorkHook(previous_); }
    InstalledHookScope(const InstalledHookScope&) = delete;
    InstalledHookScope& operator=(const InstalledHookScope&) = delete;

private:
    WorkHook* previous_;
};

} // namespace korvane
