// SPDX-License-Identifier: GPL-2.0-or-later
// One program per folder with the exact engine: a second run hands its file to the
// running one, which opens it once it is free; the pattern rule's window refuses a
// second run as ever.

#include "AppFixture.h"

#include "engine/files/ProgramFolderLock.h"
#include "platform/HandOver.h"

#include <optional>

namespace korvane::testing {
namespace {

using platform::RecordingBackend;

// MPEG-1 Layer II stereo frames at 44.1 kHz, 128 kbit/s, with bodies free of 0xFF.
Bytes LayerTwo(int count)
{
    Bytes frame(417, 0x55);
    frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0x80, frame[3] = 0x00;
    Bytes all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

class HandOverTest : public AppTest {
protected:
    std::string WinIni() const override { return winIni; }

    // Starts the window and lets the first paint's greeting end, after which files
    // open (only the classic window greets with the About dialog).
    void StartGreeted()
    {
        Start();
        if (Doc().Classic())
            rec.AnswerDialog({RecordingBackend::Press(platform::IDOK)});
        rec.Paint(Window());
    }

    std::string winIni = "[Telvask]\nPlayer=true\nFrames=exact\n";
};

TEST_F(HandOverTest, TheRunningWindowOpensAHandedFileAndComesToTheFront)
{
    const auto file = root / "handed.mp2";
    WriteFile(file, LayerTwo(20));
    StartGreeted();
    const std::string address = platform::HandOverAddress(folder.string());
    EXPECT_NE(std::find(rec.Log().begin(), rec.Log().end(), "listen " + platform::Quoted(address)), rec.Log().end());

    std::size_t mark = rec.Mark();
    ASSERT_TRUE(rec.DeliverHandOver(file.string()));
    const Lines opened = rec.LogSince(mark);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front(), "front main");
    EXPECT_EQ(Doc().sourceName, file.string());
    EXPECT_EQ(Doc().FrameCount, 20);

    // A second run with no file only brings the window forward.
    mark = rec.Mark();
    ASSERT_TRUE(rec.DeliverHandOver(""));
    EXPECT_EQ(rec.LogSince(mark), (Lines{"front main"}));
}

// A file handed over before the greeting is over, or while a command runs, waits
// until the window is free, so that no dialog finds its source replaced.
TEST_F(HandOverTest, AHandedFileWaitsForTheGreetingAndForARunningCommand)
{
    const auto first = root / "first.mp2", second = root / "second.mp2";
    WriteFile(first, LayerTwo(5));
    WriteFile(second, LayerTwo(7));
    Start();
    ASSERT_TRUE(rec.DeliverHandOver(first.string()));
    EXPECT_TRUE(Doc().sourceName.empty());
    rec.Paint(Window());
    EXPECT_EQ(Doc().sourceName, first.string());

    // The file arrives while the open dialog of Open source is up: the user's own
    // choice is opened first, the handed one once the command has ended.
    const auto chosen = root / "chosen.mp2";
    WriteFile(chosen, LayerTwo(3));
    rec.HandOverDuringNextFileDialog(second.string());
    rec.AnswerFile(chosen.string());
    const std::size_t mark = rec.Mark();
    Command(CM_OPEN_SOURCE);
    const Lines log = rec.LogSince(mark);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("open-file ", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "front main");
    EXPECT_EQ(Doc().sourceName, second.string());
    EXPECT_EQ(Doc().FrameCount, 7);
}

// Many files handed over at once that cannot be opened are told in one box, and
// the file open before stays open.
TEST_F(HandOverTest, FilesThatCannotBeOpenedAreToldInOneBox)
{
    const auto kept = root / "kept.mp2";
    WriteFile(kept, LayerTwo(4));
    Start();
    ASSERT_TRUE(rec.DeliverHandOver(kept.string()));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(rec.DeliverHandOver((root / ("gone" + std::to_string(i) + ".mp2")).string()));
    const std::size_t mark = rec.Mark();
    rec.Paint(Window());
    const Lines log = rec.LogSince(mark);
    const auto boxes =
        std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("box ", 0) == 0; });
    EXPECT_EQ(boxes, 1) << ::testing::PrintToString(log);
    const std::string first = "Cannot read file " + (root / "gone0.mp2").string() + ": No such file or directory !";
    const auto box =
        std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("box ", 0) == 0; });
    ASSERT_NE(box, log.end());
    EXPECT_EQ(box->rfind("box owner=main \"30 files could not be opened:\\n" + first + "\\n", 0), 0u) << *box;
    EXPECT_NE(box->find("\\n... and 22 more\" \"Error\" 16"), std::string::npos) << *box;
    EXPECT_EQ(Doc().sourceName, kept.string());
}

TEST_F(HandOverTest, ThePatternRuleWindowDoesNotListen)
{
    WriteText(folder / "WIN.INI", "[Telvask]\nPlayer=true\n");
    StartGreeted();
    for (const std::string& line : rec.Log())
        EXPECT_EQ(line.rfind("listen", 0), std::string::npos) << line;
    EXPECT_FALSE(rec.DeliverHandOver((root / "x.mp2").string()));
}

// A second run on a held folder: an answered hand-over ends it with 0 and nothing
// shown; one that is not answered shows the box of old and ends with 1. Under the
// pattern rule no hand-over is tried.
TEST_F(HandOverTest, ASecondRunHandsOverOrSaysTheFolderIsHeld)
{
    const std::string address = platform::HandOverAddress(folder.string());
    const std::string box =
        "box owner=none \"Korvane is already running. Its work files are in:\\n" + folder.string() + "\" \"Error\" 16";
    struct Case {
        const char* name;
        std::string winIni;
        bool answered;
        int status;
        Lines log;
    };
    const Case cases[] = {
        {.name = "answered",
         .winIni = winIni,
         .answered = true,
         .status = 0,
         .log = {"custom controls", "hand-over " + platform::Quoted(address) + " \"/tmp/a b.mp3\" 2000 -> answered"}},
        {.name = "not answered",
         .winIni = winIni,
         .answered = false,
         .status = 1,
         .log = {"custom controls", "hand-over " + platform::Quoted(address) + " \"/tmp/a b.mp3\" 2000 -> no answer",
                 "beep", box}},
        {.name = "pattern rule",
         .winIni = "[Telvask]\nPlayer=true\n",
         .answered = true,
         .status = 1,
         .log = {"custom controls", "beep", box}},
    };
    std::optional<ProgramFolderLock> other = LockProgramFolder(folder.string());
    ASSERT_TRUE(other->Held());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(folder / "WIN.INI", c.winIni);
        rec.ClearLog();
        rec.FakeHandOver(c.answered);
        EXPECT_EQ(KorvaneMain("/tmp/a b.mp3"), c.status);
        EXPECT_EQ(rec.Log(), c.log);
    }
}

} // namespace
} // namespace korvane::testing
