// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The window's side of long work. While the engine works on the window's thread the
// hourglass shows, and on the engine's progress reports the window is let repaint at
// a cheap pace. Work that has lasted more than half a second gets the progress box,
// which says what is being done and how far it has come; once Cancel is chosen there,
// every further report answers false, so the work stops and undoes itself as its
// own code decides. The box closes when the work ends.
//
// An operation that wants to be cancellable needs nothing more than a WorkScope and
// its Progress answer.

#include "engine/support/WorkHook.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

class WindowWorkHook final : public WorkHook {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // How long work runs before the progress box shows.
    static constexpr std::chrono::milliseconds BoxDelay{500};
    // The least time between two repaints of the window while work runs.
    static constexpr std::chrono::milliseconds PaintInterval{40};

    WindowWorkHook();
    // A hook on another clock than the system's steady one, for the tests.
    explicit WindowWorkHook(Clock clock);
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    void BeginWork(std::string_view what, std::int64_t total) override;
    bool Progress(std::int64_t done) override;
    void EndWork() override;

    // The percent `done` is of `total`: 0..100, 0 when the total is not known.
    static int PercentOf(std::int64_t done, std::int64_t total);

private:
    Clock clock_;
    std::string what_;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastPaint_;
    bool working_ = false;
    bool boxOpen_ = false;
    bool cancelled_ = false;
    int shownPercent_ = 0;
};

} // namespace korvane
