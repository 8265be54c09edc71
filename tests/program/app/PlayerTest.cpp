// SPDX-License-Identifier: GPL-2.0-or-later
// Playing through a real player process, help and About.

#include "AppFixture.h"
#include "TestSupport.h"

namespace korvane::testing {
namespace {

using platform::RecordingBackend;

// Each test writes its own WIN.INI before Start, because the path of the recording player is not
// known until SetUp has made it. The player is a real program that notes the arguments it was
// started with, so the tests can compare what arrived and not just what was logged.
class PlayerTest : public AppTest {
protected:
    std::string WinIni() const override { return ""; }

    void SetUp() override
    {
        AppTest::SetUp();
        player = std::make_unique<RecordingPlayer>(root / "players");
    }

    // One entry for each start, holding that start's arguments; `expected` is the number of starts
    // the test counts on, 0 where there should be none.
    std::vector<Lines> PlayedArguments(std::size_t expected) { return player->Played(expected); }

    std::unique_ptr<RecordingPlayer> player;
};

TEST_F(PlayerTest, FileNamesReachThePlayerAsOneArgumentAndRunNothingElse)
{
    const std::filesystem::path canary = root / "canary";
    // Spaces, both kinds of quotes, a semicolon, a command substitution, a leading dash, UTF-8 and
    // a line break: each would be split or acted on if the name went through a shell. The two
    // touch names would then leave "canary.mp2" and "canary" behind, which is why both are looked
    // for at the end.
    const std::string odd[] = {
        "take one.mp2",
        "it's \"quoted\".mp2",
        "a;touch " + canary.string() + ".mp2",
        "$(touch " + canary.string() + ").mp2",
        "-rf.mp2",
        "Bj\xc3\xb6rk \xe2\x99\xaa.mp2",
        "line\nbreak.mp2",
    };
    // The command brings arguments of its own. Its single quotes must keep "two words" together,
    // while the file name is added last as it stands.
    WriteText(folder / "WIN.INI", "[Telvask]\nPlayer=" + player->Program().string() + " --volume 'two words'\n");
    EditorWindow& window = Start();
    for (const auto& name : odd) {
        SCOPED_TRACE(name);
        window.document.sourceName = (root / name).string();
        std::size_t mark = rec.Mark();
        window.HandleCommand(CM_PLAY_SOURCE);
        EXPECT_EQ(rec.LogSince(mark), (Lines{"exec " + platform::Quoted(Doc().PlayerCommand) + " " +
                                             platform::Quoted(window.document.sourceName) + " 1 -> started"}));
        // Exactly one call is expected in every round, so Played has to hand over just the starts
        // since it was last asked.
        auto calls = PlayedArguments(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], (Lines{"--volume", "two words", window.document.sourceName}));
    }
    // A stray command would run in a process of its own and could make its file a little later, so
    // the check for absence waits first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(canary));
    EXPECT_FALSE(std::filesystem::exists(canary.string() + ".mp2"));
}

TEST_F(PlayerTest, APlayerThatCannotStartIsToldEachTime)
{
    WriteText(folder / "WIN.INI", "[Telvask]\nPlayer=/nonexistent/player -q\n");
    EditorWindow& window = Start();
    window.document.sourceName = "/a.mp2";
    // No menu line is among these: a failed start leaves Play source as it was, so the second try
    // gives the same three lines.
    const Lines once{"exec \"/nonexistent/player -q\" \"/a.mp2\" 1 -> failed", "beep",
                     "box owner=main \"Cannot start MPEG Audio-Player.\" \"Error\" 16"};
    EXPECT_EQ(Command(CM_PLAY_SOURCE), once);
    EXPECT_EQ(Command(CM_PLAY_SOURCE), once);
}

// With the exact engine the box names the command and the WIN.INI that holds it.
TEST_F(PlayerTest, APlayerThatCannotStartIsNamedWithItsWinIniInExactMode)
{
    WriteText(folder / "WIN.INI", "[Telvask]\nPlayer=/nonexistent/player -q\nFrames=exact\n");
    EditorWindow& window = Start();
    window.document.sourceName = "/a.mp2";
    // The log writes the box's line break as a backslash and an n, hence the doubled backslash
    // here.
    EXPECT_EQ(Command(CM_PLAY_SOURCE),
              (Lines{"exec \"/nonexistent/player -q\" \"/a.mp2\" 1 -> failed", "beep",
                     "box owner=main \"Cannot start MPEG Audio-Player.\\nCheck Player=/nonexistent/player -q in " +
                         (folder / "WIN.INI").string() + "\" \"Error\" 16"}));
}

TEST_F(PlayerTest, PlayTargetGraysItselfWithoutATarget)
{
    WriteText(folder / "WIN.INI", "[Telvask]\nPlayer=" + player->Program().string() + "\n");
    EditorWindow& window = Start();
    // Without a target there is no exec line at all; the command grays its own menu item and stops
    // there.
    EXPECT_EQ(Command(CM_PLAY_TARGET), (Lines{"menu 303 grayed"}));

    // The name is put straight into the document. The same command then starts the player, so what
    // decides is the name and not the gray item.
    window.document.targetName = (root / "out.mp2").string();
    EXPECT_EQ(Command(CM_PLAY_TARGET), (Lines{"exec " + platform::Quoted(Doc().PlayerCommand) + " " +
                                              platform::Quoted(window.document.targetName) + " 1 -> started"}));
    auto calls = PlayedArguments(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Lines{window.document.targetName}));
}

// With exact frames and no Player= the window plays inside: Play source, Play
// target and Play selection through the sound output, one sound at a time (a new
// one stops the one that plays), and Stop playing ends it. No program is started.
TEST_F(PlayerTest, TheExactWindowWithoutAPlayerPlaysInsideOneSoundAtATime)
{
    WriteText(folder / "WIN.INI", "[Telvask]\nFrames=exact\n");
    test::TempDir wavDir;
    std::string why;
    const auto wav = test::MakeWav(wavDir, why);
    ASSERT_TRUE(wav) << why;
    const std::string mp2 = (root / "tone.mp2").string();
    // The sound is a real Layer II file made by the twolame program, which has to be installed for
    // this test to pass.
    ASSERT_EQ(test::Run({"twolame", "--quiet", "-b", "192", *wav, mp2}).status, 0);
    Start();
    Open(mp2);
    EXPECT_EQ(Command(CM_PLAY_SOURCE), (Lines{"sound start 44100 Hz 2 ch"}));
    EXPECT_EQ(rec.PullSound(1000), 1000u);
    // A new sound takes the output over from the one that plays.
    EXPECT_EQ(Command(CM_PLAY_SOURCE), (Lines{"sound start 44100 Hz 2 ch"}));
    EXPECT_EQ(rec.PullSound(1000), 1000u);
    EXPECT_EQ(Command(CM_STOP_PLAYING), (Lines{"sound stop"}));
    // With nothing playing, a second stop logs nothing.
    EXPECT_EQ(Command(CM_STOP_PLAYING), (Lines{}));

    // The sound ends with the file.
    rec.AnswerDialog({RecordingBackend::Set(ID_FIRST_FRAME, "1"), RecordingBackend::Set(ID_LAST_FRAME, "10"),
                      RecordingBackend::Press(ID_PLAY_SELECTION), RecordingBackend::Press(ID_PLAY_SELECTION),
                      RecordingBackend::Press(ID_SELECTION_OK)});
    const Lines log = Command(CM_SET_SELECTION);
    // Twice: the second takes the output over from the first, and one plays.
    EXPECT_EQ(std::count(log.begin(), log.end(), "sound start 44100 Hz 2 ch"), 2) << ::testing::PrintToString(log);
    // Taking over logs no stop, and neither does closing the dialog with OK, so the selection is
    // still playing when the samples are pulled below.
    EXPECT_EQ(std::count(log.begin(), log.end(), "sound stop"), 0) << ::testing::PrintToString(log);
    std::size_t played = 0;
    // Pulls until nothing comes. Frames 1 to 10 are ten frames of 1152 samples per channel, 11520
    // in all: two full pulls of 4096 and then 3328. If the first press were still sounding too,
    // the sum would be larger.
    for (std::size_t got; (got = rec.PullSound(4096)) > 0;)
        played += got;
    EXPECT_EQ(played, 10u * 1152u);
    EXPECT_TRUE(PlayedArguments(0).empty());

    // A file that cannot be played is told.
    Window().document.targetName = (root / "gone.mp2").string();
    const Lines gone = Command(CM_PLAY_TARGET);
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0], "beep");
    // A search from the end limited to position 0 is a test of the beginning; the rest of the
    // system's error text is left open.
    EXPECT_EQ(gone[1].rfind("box owner=main \"Cannot play the sound: " + (root / "gone.mp2").string() + ": No such", 0),
              0u);
}

class HelpAndAboutTest : public AppTest {};

TEST_F(HelpAndAboutTest, HelpThatCannotStartIsTold)
{
    Start();
    rec.FakeHelp(false);
    // The arrow comes back before the box opens, so the wait cursor does not stay while the
    // message is read.
    EXPECT_EQ(Command(CM_USING_HELP),
              (Lines{"cursor wait", "help owner=main \"WINHELP.HLP\" 3 0 -> failed", "cursor arrow",
                     "box owner=main \"Windows help-program not found !\" \"Korvane\" 16"}));
    rec.FakeHelp(true);
    EXPECT_EQ(Command(CM_USING_HELP),
              (Lines{"cursor wait", "help owner=main \"WINHELP.HLP\" 3 0 -> started", "cursor arrow"}));
}

TEST_F(HelpAndAboutTest, AboutOpensAnyNumberOfTimes)
{
    Start();
    for (int i = 0; i < 3; ++i) {
        // Each dialog uses up one answer, so one is queued per round. The menu command opens About
        // every time, unlike the greeting of the first paint.
        rec.AnswerDialog({RecordingBackend::Press(platform::IDOK)});
        EXPECT_EQ(Command(CM_ABOUT), (Lines{"dialog ABOUT parent=main", "dialog ABOUT end 1"}));
    }
}

} // namespace
} // namespace korvane::testing
