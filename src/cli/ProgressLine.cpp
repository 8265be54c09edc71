// SPDX-License-Identifier: GPL-2.0-or-later
// Progress of long work on standard error: one line, rewritten in place, once the
// work has taken half a second, and cleared when it ends.

#include "cli/Commands.h"

#include "engine/support/WorkHook.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace korvane::cli {

namespace {

// Turns the begin, progress and end calls of long work into a percentage on standard error.
// BeginWork resets the state, Progress rewrites the line only when the whole percent changes, and
// EndWork finishes the line only if one was shown. InstallProgress hooks in one shared instance.
class ProgressLine : public WorkHook {
public:
    void BeginWork(std::string_view what, std::int64_t total) override
    {
        what_ = what;
        total_ = total;
        start_ = Clock::now();
        // No real percent is -1, so the first one that is due is printed even when it is 0.
        lastShown_ = -1;
        shown_ = false;
    }
    bool Progress(std::int64_t done) override
    {
        if (done < 0)
            return true;
        auto now = Clock::now();
        if (now - start_ < std::chrono::milliseconds(500))
            return true;
        // The division rounds down, so 199 of 200 shows 99%; without a positive total it stays at
        // 0% rather than dividing by zero.
        int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 0;
        if (percent != lastShown_) {
            std::fprintf(stderr, "\r%s: %3d%%", what_.c_str(), percent);
            std::fflush(stderr);
            lastShown_ = percent;
            shown_ = true;
        }
        return true;
    }
    void EndWork() override
    {
        if (shown_) {
            std::fprintf(stderr, "\r%s: 100%%\n", what_.c_str());
            std::fflush(stderr);
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    std::string what_;
    std::int64_t total_ = 0;
    Clock::time_point start_;
    int lastShown_ = -1;
    bool shown_ = false;
};

} // namespace

void InstallProgress(const Invocation& invocation)
{
    // Static, so that the address given to the hook stays valid after this function returns.
    static ProgressLine line;
    if (invocation.Has("--progress") || ::isatty(STDERR_FILENO))
        InstallWorkHook(&line);
}

} // namespace korvane::cli
