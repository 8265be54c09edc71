// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's long work reports through the work hook, with no window behind it:
// what it does, how many bytes it will take, how far it has come, and its end.

#include "engine/pattern/FrameScanner.h"
#include "engine/pattern/HeaderProbe.h"
#include "engine/support/WorkHook.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace korvane {
namespace {

// Keeps every call of the hook.
class HookRecorder : public WorkHook {
public:
    void BeginWork(std::string_view what, std::int64_t total) override
    {
        log.push_back("begin " + std::string(what) + " " + std::to_string(total));
    }
    bool Progress(std::int64_t done) override
    {
        progress.push_back(done);
        return stopAfter < 0 || static_cast<int>(progress.size()) < stopAfter;
    }
    void EndWork() override { log.push_back("end"); }

    std::vector<std::string> log;
    std::vector<std::int64_t> progress;
    // The report that answers "stop", as the user's Cancel does; -1 for none.
    int stopAfter = -1;
};

class WorkReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = InstallWorkHook(&hook);
        // Three and a half stream buffers of frames, so that the work takes blocks.
        test::Bytes frame{0xFF, 0xFD, 0x90, 0x44};
        frame.resize(100, 0x11);
        for (int i = 0; i < 35; ++i)
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        test::WriteFile(dir.File("take.mp2"), bytes);
    }
    void TearDown() override { InstallWorkHook(previous); }

    HookRecorder hook;
    WorkHook* previous = nullptr;
    test::TempDir dir;
    test::Bytes bytes;
};

TEST_F(WorkReportTest, EachOperationIsOnePieceOfWorkThatCountsItsBytes)
{
    const std::string take = dir.File("take.mp2");
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    HeaderInfo header;
    std::int32_t count = 0, first = 0, last = 0;
    std::int64_t fileSize = 0;
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> log;
        std::int64_t lastProgress; // -1: no progress is reported
    } cases[] = {
        {.name = "probe",
         .run = [&] { ProbeHeader(take, header); },
         .log = {"begin Reading the header 0", "end"},
         .lastProgress = -1},
        {.name = "count",
         .run = [&] { (void)CountFrames(take, count, fileSize, first, last); },
         .log = {"begin Counting frames 3500", "end"},
         .lastProgress = size},
        {.name = "extract to the end",
         .run = [&] { (void)ExtractFrames(take, dir.File("out"), 2, 35); },
         .log = {"begin Extracting frames 3500", "end"},
         .lastProgress = size},
        {.name = "count of a missing file",
         .run = [&] { (void)CountFrames(dir.File("missing"), count, fileSize, first, last); },
         .log = {"begin Counting frames 0", "end"},
         .lastProgress = -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hook.log.clear();
        hook.progress.clear();
        c.run();
        EXPECT_EQ(hook.log, c.log);
        if (c.lastProgress < 0) {
            EXPECT_TRUE(hook.progress.empty());
            continue;
        }
        ASSERT_GE(hook.progress.size(), 4u) << "a figure per block";
        EXPECT_TRUE(std::is_sorted(hook.progress.begin(), hook.progress.end()));
        EXPECT_EQ(hook.progress.back(), c.lastProgress);
    }
}

TEST_F(WorkReportTest, WorkInsideOtherWorkIsPartOfIt)
{
    std::int32_t count = 0, first = 0, last = 0;
    std::int64_t fileSize = 0;
    {
        WorkScope outer("Appending", 7000);
        (void)CountFrames(dir.File("take.mp2"), count, fileSize, first, last);
    }
    EXPECT_EQ(hook.log, (std::vector<std::string>{"begin Appending 7000", "end"}));
    // The inner work only asks whether to go on.
    ASSERT_FALSE(hook.progress.empty());
    for (std::int64_t done : hook.progress)
        EXPECT_EQ(done, -1);
    EXPECT_EQ(count, 35);
}

TEST_F(WorkReportTest, CancelledCountStopsAtTheAnswer)
{
    hook.stopAfter = 3;
    std::int32_t count = 0, first = 0, last = 0;
    std::int64_t fileSize = 0;
    const Result<CountedFrames> result = CountFrames(dir.File("take.mp2"), count, fileSize, first, last);
    EXPECT_TRUE(result.Failed(FailureKind::Cancelled));
    EXPECT_EQ(hook.log, (std::vector<std::string>{"begin Counting frames 3500", "end"}));
    // No block is read after the answer; the frames read so far are counted.
    EXPECT_EQ(hook.progress, (std::vector<std::int64_t>{1000, 2000, 3000}));
    EXPECT_EQ(count, 30);
    EXPECT_EQ(fileSize, 3500);
}

} // namespace
} // namespace korvane
