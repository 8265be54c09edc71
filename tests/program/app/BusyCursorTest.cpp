// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/BusyCursor.h"
#include "engine/pattern/FrameScanner.h"
#include "engine/pattern/HeaderProbe.h"
#include "platform/Backend.h"
#include "program/app/WindowWorkHook.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane {
namespace {

// Records the two cursor services and keeps a current cursor of its own, so that
// SetCursor answers with the cursor it replaces.
class CursorRecorder : public platform::NullBackend {
public:
    // Loading is logged apart from setting and leaves the current cursor alone, so a log shows
    // whether a cursor was only fetched or also shown.
    platform::HCURSOR LoadCursor(int cursorId) override
    {
        log.push_back("load " + std::to_string(cursorId));
        return cursorId + 1000; // a handle unlike the id, to tell them apart
    }
    platform::HCURSOR SetCursor(platform::HCURSOR cursor) override
    {
        log.push_back("set " + std::to_string(cursor));
        platform::HCURSOR previous = current;
        current = cursor;
        return previous;
    }

    std::vector<std::string> log;
    platform::HCURSOR current = 77; // the arrow, as far as this backend knows
};

// Gives each test an idle busy state and a fresh recorder. The busy state lives outside the
// fixture, so it is reset on both sides; left on, it would make the next BeginBusy log nothing.
class BusyCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetBusy();
        platform::InstallBackend(&recorder);
    }
    void TearDown() override
    {
        ResetBusy();
        // The backend is installed by pointer and the recorder dies with the fixture, so it is
        // taken out here, while it still exists.
        platform::InstallBackend(nullptr);
    }
    CursorRecorder recorder;
    // The engine's work shows the hourglass through the window's hook, as in the
    // program; on a clock that stands still it neither repaints nor shows a box.
    WindowWorkHook windowHook{[] { return std::chrono::steady_clock::time_point{}; }};
    // Declared after windowHook because members are destroyed in reverse order: the scope ends
    // before the hook it points to is gone.
    InstalledHookScope hook{&windowHook};
};

const std::string LoadWait = "load " + std::to_string(platform::IDC_WAIT);
// The 1000 repeats what LoadCursor adds, so this line matches only if the loaded handle, not the
// bare id, was passed to SetCursor.
const std::string SetWait = "set " + std::to_string(platform::IDC_WAIT + 1000);
const std::string SetArrow = "set 77";

// With begin, begin, end, end the second begin logs nothing, the first end already sets 77 back,
// and the second end finds nothing to do. A counter would give the same log here but would stay
// busy after a single end.
TEST_F(BusyCursorTest, IsASwitchNotACount)
{
    struct Case {
        const char* name;
        std::vector<void (*)()> calls;
        std::vector<std::string> log;
        bool busyAfter;
    } cases[] = {
        {.name = "begin then end",
         .calls = {BeginBusy, EndBusy},
         .log = {LoadWait, SetWait, SetArrow},
         .busyAfter = false},
        {.name = "begin twice then end twice",
         .calls = {BeginBusy, BeginBusy, EndBusy, EndBusy},
         .log = {LoadWait, SetWait, SetArrow},
         .busyAfter = false},
        {.name = "end without begin", .calls = {EndBusy}, .log = {}, .busyAfter = false},
        {.name = "begin alone", .calls = {BeginBusy}, .log = {LoadWait, SetWait}, .busyAfter = true},
        {.name = "two rounds",
         .calls = {BeginBusy, EndBusy, BeginBusy, EndBusy},
         .log = {LoadWait, SetWait, SetArrow, LoadWait, SetWait, SetArrow},
         .busyAfter = false},
        {.name = "reset forgets the hourglass",
         .calls = {BeginBusy, ResetBusy, EndBusy},
         .log = {LoadWait, SetWait},
         .busyAfter = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a clean start: "begin alone" leaves the state busy and the hourglass as
        // current cursor, so the next case would otherwise skip its first load or save the wrong
        // cursor.
        ResetBusy();
        recorder.log.clear();
        recorder.current = 77;
        for (auto call : c.calls)
            call();
        EXPECT_EQ(recorder.log, c.log);
        EXPECT_EQ(IsBusy(), c.busyAfter);
    }
}

// The first begin saves 77. The second finds the state busy and does not save 55, so the end
// restores 77.
TEST_F(BusyCursorTest, SecondBeginKeepsTheFirstSavedCursor)
{
    BeginBusy();
    recorder.current = 55; // someone else changed the cursor meanwhile
    BeginBusy();
    EndBusy();
    EXPECT_EQ(recorder.current, 77);
}

// Every file operation of the engine puts the cursor back on each of its paths.
TEST_F(BusyCursorTest, FileOperationsEndBusyOnEveryPath)
{
    test::TempDir dir;
    test::WriteFile(dir.File("good.mp2"), {0xFF, 0xFD, 0x90, 0x44, 0xFF, 0xFD, 0x00, 0x00});
    // None of the 3000 bytes is 0xFF, so no frame header can start anywhere and the probe has to
    // give up by itself.
    test::WriteFile(dir.File("junk.txt"), test::Repeat('x', 3000));
    test::WriteFile(dir.File("empty"), {});
    const std::string missing = dir.File("missing.mp2");
    // The cases share these outputs and nothing checks them, since only the cursor calls matter
    // here.
    HeaderInfo header;
    std::int32_t count = 0, first = 0, last = 0;
    std::int64_t size = 0;

    struct Case {
        const char* name;
        // The lambdas capture the folder and the outputs, so plain function pointers as in the
        // switch test would not do.
        std::function<void()> run;
    } cases[] = {
        {"probe accepts", [&] { ProbeHeader(dir.File("good.mp2"), header); }},
        {"probe reaches the skip limit", [&] { ProbeHeader(dir.File("junk.txt"), header); }},
        {"probe of an empty file", [&] { ProbeHeader(dir.File("empty"), header); }},
        {"probe of a missing file", [&] { ProbeHeader(missing, header); }},
        {"count", [&] { (void)CountFrames(dir.File("good.mp2"), count, size, first, last); }},
        {"count of a missing file", [&] { (void)CountFrames(missing, count, size, first, last); }},
        {"extract", [&] { (void)ExtractFrames(dir.File("good.mp2"), dir.File("out"), 1, 1); }},
        {"extract of a missing file", [&] { (void)ExtractFrames(missing, dir.File("out"), 1, 1); }},
        {"extract into a missing folder", [&] { (void)ExtractFrames(dir.File("good.mp2"), missing + "/out", 1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the log is cleared between cases. Busy state and current cursor carry over, so a
        // path that failed to restore 77 would upset the following case too.
        recorder.log.clear();
        c.run();
        // The exact list also demands that the hourglass was shown, even for a missing file, and
        // that it was loaded once and put back once.
        EXPECT_EQ(recorder.log, (std::vector<std::string>{LoadWait, SetWait, SetArrow}));
        EXPECT_FALSE(IsBusy());
    }
}

} // namespace
} // namespace korvane
