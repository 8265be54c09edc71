// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/WindowWorkHook.h"

#include "platform/Framework.h"
#include "program/ui/BusyCursor.h"

#include <algorithm>
#include <limits>

namespace korvane {

using namespace platform;

WindowWorkHook::WindowWorkHook() : WindowWorkHook([] { return std::chrono::steady_clock::now(); }) {}

WindowWorkHook::WindowWorkHook(Clock clock) : clock_(std::move(clock)) {}

int WindowWorkHook::PercentOf(std::int64_t done, std::int64_t total)
{
    if (total <= 0 || done <= 0)
        return 0;
    if (done >= total)
        return 100;
    // done < total, so done * 100 fits whenever total * 100 does; beyond that the
    // total is divided first.
    const bool small = total <= std::numeric_limits<std::int64_t>::max() / 100;
    const std::int64_t percent = small ? done * 100 / total : done / (total / 100);
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

void WindowWorkHook::BeginWork(std::string_view what, std::int64_t total)
{
    what_.assign(what);
    total_ = total;
    done_ = 0;
    started_ = lastPaint_ = clock_();
    working_ = true;
    boxOpen_ = false;
    cancelled_ = false;
    shownPercent_ = 0;
    BeginBusy();
}

bool WindowWorkHook::Progress(std::int64_t done)
{
    if (!working_)
        return true;
    if (done >= 0)
        done_ = done;
    if (cancelled_)
        return false;

    // The clock is read on every report, but the window is only let repaint, and
    // the box only looked at, once the pace allows: reports come every block.
    const auto now = clock_();
    if (now - lastPaint_ < PaintInterval)
        return true;
    lastPaint_ = now;

    const int percent = PercentOf(done_, total_);
    if (!boxOpen_ && now - started_ > BoxDelay) {
        Application* app = Application::Current();
        OpenProgressBox(app ? app->MainWindow() : nullptr, what_, percent);
        boxOpen_ = true;
        shownPercent_ = percent;
    } else if (boxOpen_ && percent != shownPercent_) {
        SetProgressBoxPercent(percent);
        shownPercent_ = percent;
    }
    PumpPaintEvents();
    if (boxOpen_ && ProgressBoxCancelled())
        cancelled_ = true;
    return !cancelled_;
}

void WindowWorkHook::EndWork()
{
    if (!working_)
        return;
    working_ = false;
    if (boxOpen_) {
        CloseProgressBox();
        boxOpen_ = false;
    }
    EndBusy();
}

} // namespace korvane
