// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/WorkHook.h"

namespace korvane {

namespace {
// Every scope shares these three and changes them without a lock, so scopes must open, report and
// close on one thread.
WorkHook* Hook = nullptr;
int Depth = 0;
bool CancelRequested = false;
} // namespace

WorkHook* InstalledWorkHook() { return Hook; }

WorkHook* InstallWorkHook(WorkHook* hook)
{
    WorkHook* previous = Hook;
    Hook = hook;
    return previous;
}

// Depth is tested before it is raised, so only a scope opened at depth 0 becomes the outermost.
WorkScope::WorkScope(std::string_view what, std::int64_t total) : outermost_(Depth == 0)
{
    ++Depth;
    if (outermost_) {
        CancelRequested = false;
        if (Hook)
            Hook->BeginWork(what, total);
    }
}

WorkScope::~WorkScope()
{
    --Depth;
    if (outermost_) {
        if (Hook)
            Hook->EndWork();
        CancelRequested = false;
    }
}

bool WorkScope::Progress(std::int64_t done)
{
    if (CancelRequested)
        return false;
    // An inner scope counts its units against a different total, so it sends -1 instead of its own
    // figure.
    if (Hook && !Hook->Progress(outermost_ ? done : -1))
        CancelRequested = true;
    return !CancelRequested;
}

bool WorkScope::Cancelled() const { return CancelRequested; }

} // namespace korvane
