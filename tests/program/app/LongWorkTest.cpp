// SPDX-License-Identifier: GPL-2.0-or-later
// Long work in the window: the hourglass, repaints at the hook's pace, the progress
// box after half a second, and Cancel, on a clock the test moves.

#include "AppFixture.h"

#include "engine/support/WorkHook.h"

#include <chrono>

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;
using platform::Quoted;

class LongWorkTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        Start();
    }

    // Work of `total` units in `steps` reports of equal size, the clock moving by
    // `step` before each; returns how many reports were answered "go on".
    int Work(std::string_view what, std::int64_t total, int steps, std::chrono::milliseconds step)
    {
        WorkScope work(what, total);
        for (int i = 1; i <= steps; ++i) {
            clockNow += step;
            if (!work.Progress(total * i / steps))
                return i - 1;
        }
        return steps;
    }
};

Lines Repeated(const std::string& line, int times) { return Lines(static_cast<std::size_t>(times), line); }

Lines Joined(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(LongWorkTest, RepaintsAtItsPaceAndShowsTheBoxOnlyAfterHalfASecond)
{
    struct Case {
        const char* name;
        int steps;
        std::chrono::milliseconds step;
        Lines expected;
    };
    const std::vector<Case> cases{
        {.name = "a moment: neither repaints nor box",
         .steps = 3,
         .step = 10ms,
         .expected = {"cursor wait", "cursor arrow"}},
        {.name = "reports closer than the pace repaint once per pace",
         .steps = 9,
         .step = 10ms,
         .expected = {"cursor wait", "pump", "pump", "cursor arrow"}},
        {.name = "half a second exactly: no box",
         .steps = 5,
         .step = 100ms,
         .expected = Joined({{"cursor wait"}, Repeated("pump", 5), {"cursor arrow"}})},
        {.name = "over half a second: the box, then its percent",
         .steps = 8,
         .step = 100ms,
         .expected = Joined({{"cursor wait"},
                             Repeated("pump", 5),
                             {"progress open owner=main " + Quoted("Saving") + " 75", "pump", "progress 87", "pump",
                              "progress 100", "pump", "progress close", "cursor arrow"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = rec.Mark();
        EXPECT_EQ(Work("Saving", 8000, c.steps, c.step), c.steps);
        EXPECT_EQ(rec.LogSince(mark), c.expected);
    }
}

TEST_F(LongWorkTest, PercentOfLargeAndUnknownTotals)
{
    EXPECT_EQ(WindowWorkHook::PercentOf(0, 0), 0);
    EXPECT_EQ(WindowWorkHook::PercentOf(500, 0), 0);
    EXPECT_EQ(WindowWorkHook::PercentOf(1, 3), 33);
    EXPECT_EQ(WindowWorkHook::PercentOf(4, 3), 100);
    // Sizes far beyond any file still give their percent rather than overflowing.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 4;
    EXPECT_EQ(WindowWorkHook::PercentOf(huge / 2, huge), 50);
}

TEST_F(LongWorkTest, CancelStopsTheWorkAtTheNextReport)
{
    rec.AnswerProgress(50);
    const std::size_t mark = rec.Mark();
    EXPECT_EQ(Work("Saving", 1000, 10, 100ms), 5);
    EXPECT_EQ(rec.LogSince(mark), Joined({{"cursor wait"},
                                          Repeated("pump", 5),
                                          {"progress open owner=main \"Saving\" 60", "pump", "progress cancel",
                                           "progress close", "cursor arrow"}}));
}

class LongOpenTest : public LongWorkTest {
protected:
    void SetUp() override
    {
        LongWorkTest::SetUp();
        // Every look at the clock is a tenth of a second later: each block of the
        // count takes that long.
        Window().WorkHook().SetClock([this] { return clockNow += 100ms; });
        WriteFile(root / "a.mp2", ThreeFrames());
        // 20 blocks of the stream, 5 percent each.
        WriteFile(root / "long.mp2", ManyFrames(20000));
    }

    // The lines of the count's 20 blocks up to the report at `percent`.
    static Lines CountLines(int percent)
    {
        Lines lines{"cursor wait"};
        for (int done = 5; done <= percent; done += 5) {
            if (done == 30)
                lines.push_back("progress open owner=main \"Counting frames\" 30");
            else if (done > 30)
                lines.push_back("progress " + std::to_string(done));
            lines.push_back("pump");
        }
        return lines;
    }
};

TEST_F(LongOpenTest, LongOpenShowsTheBoxAndOpensTheFile)
{
    EXPECT_EQ(Open(root / "long.mp2"),
              Joined({{"open-file owner=main filter=\"MPEG Audio files|*.m1a;*.mpa;*.mp2|All Files|*.*\" index=1 "
                       "name=\"\" ext=\"m1a\" flags=0x1000",
                       "cursor wait", "cursor arrow"},
                      CountLines(100),
                      {"progress close", "cursor arrow", "menu 202 enabled", "menu 304 enabled", "menu 301 enabled",
                       "menu 302 enabled", "repaint"}}));
    EXPECT_EQ(Doc().sourceName, (root / "long.mp2").string());
    // The two bytes left over after the last whole pattern begin one more frame.
    EXPECT_EQ(Doc().FrameCount, 20000 / 18 * 3 + 1);
    EXPECT_EQ(Doc().header.fileSize, 20000);
}

TEST_F(LongOpenTest, CancelledOpenKeepsThePreviousSource)
{
    Open(root / "a.mp2");
    Doc().Selection = FrameRange{2, 3};
    const HeaderInfo header = Doc().header;

    rec.AnswerFile((root / "long.mp2").string());
    rec.AnswerProgress(40);
    const Lines log = Command(CM_OPEN_SOURCE);
    EXPECT_EQ(Lines(log.begin() + 1, log.end()), Joined({{"cursor wait", "cursor arrow"},
                                                         CountLines(40),
                                                         {"progress cancel", "progress close", "cursor arrow"}}));
    const Document& d = Doc();
    EXPECT_EQ(d.sourceName, (root / "a.mp2").string());
    EXPECT_EQ(d.header.fileSize, header.fileSize);
    EXPECT_EQ(Doc().FrameCount, 3);
    EXPECT_EQ(d.lastFrame, 3);
    EXPECT_EQ(d.Selection, (FrameRange{2, 3}));
    EXPECT_EQ(MenuState(CM_SAVE_AS), 0);
    EXPECT_EQ(MenuState(CM_PLAY_SOURCE), 0);
}

TEST_F(LongOpenTest, CancelledFirstOpenLeavesNoSource)
{
    rec.AnswerFile((root / "long.mp2").string());
    rec.AnswerProgress(30);
    const Lines log = Command(CM_OPEN_SOURCE);
    EXPECT_EQ(log.back(), "cursor arrow");
    EXPECT_EQ(Doc().sourceName, "");
    EXPECT_EQ(Doc().FrameCount, 0);
    for (int command : {CM_SAVE_AS, CM_APPEND_TO, CM_SET_SELECTION, CM_PLAY_SOURCE})
        EXPECT_EQ(MenuState(command), 1) << command;
}

} // namespace
} // namespace korvane::testing
