// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Long engine work (a count, a copy, an extraction) tells the program that it is
// busy and how far it has come through one hook that the program installs: the
// window shows the hourglass and a progress box with Cancel, korvane-cli a line on
// standard error. The engine itself shows nothing and links no window framework.
//
// Work runs on the caller's thread, and the hook is only ever called there; a count
// that reads a large file on helper threads too reports for them from the caller's
// thread. A hook that wants the window to keep painting
// does so inside Progress (it may run the toolkit's pending events there); it must
// not start other work of the engine from there.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

class WorkHook {
public:
    virtual ~WorkHook() = default;

    // Work begins: what is being done, in words for the user, and how many units
    // (bytes as a rule) it will take; 0 when that is not known.
    virtual void BeginWork(std::string_view what, std::int64_t total) = 0;
    // `done` units of the work are done; a negative value gives no new figure and
    // only asks whether to go on. False asks the work to stop: the user cancelled.
    // Called often (every block); a hook keeps its own pace.
    virtual bool Progress(std::int64_t done) = 0;
    // The work has ended, however it ended.
    virtual void EndWork() = 0;
};

// The hook in use; nullptr (the default) when work is not reported.
WorkHook* InstalledWorkHook();
// Installs `hook` (nullptr for none) and returns the one it replaces.
WorkHook* InstallWorkHook(WorkHook* hook);

// One piece of work for the life of a scope. Only the outermost scope begins and
// ends work at the hook, so an operation made of steps (an extraction, then a copy)
// is one piece of work for the user; an inner scope's Progress only asks whether to
// go on. Once the user has cancelled, every scope's Progress answers false until the
// outermost scope ends.
class WorkScope {
public:
    WorkScope(std::string_view what, std::int64_t total);
    ~WorkScope();
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

    // Reports `done` units; false when the work is to stop.
    bool Progress(std::int64_t done);
    // True once the user cancelled this piece of work.
    bool Cancelled() const;

private:
    bool outermost_;
};

} // namespace korvane
