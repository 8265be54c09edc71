// SPDX-License-Identifier: GPL-2.0-or-later
// The first start of an installed Korvane: WIN.INI made from the installed default,
// with the first player found on PATH; a WIN.INI the user has is never touched.

#include "AppFixture.h"

#include "program/app/FirstStart.h"

namespace korvane::testing {
namespace {

class FirstStartTest : public AppTest {
protected:
    std::string WinIni() const override { return {}; }

    void SetUp() override
    {
        AppTest::SetUp();
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        bin = root / "bin";
        std::filesystem::create_directories(bin);
        setenv("PATH", bin.c_str(), 1);
        defaultProfile = root / "share" / "WIN.INI";
        std::filesystem::create_directories(defaultProfile.parent_path());
        WriteText(defaultProfile, "; the default\n[Telvask]\nFrames=exact\n");
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        AppTest::TearDown();
    }

    void Install(const std::string& program)
    {
        WriteText(bin / program, "#!/bin/sh\n");
        std::filesystem::permissions(bin / program, std::filesystem::perms::owner_all);
    }

    std::string Written() const
    {
        const Bytes bytes = ReadFile(folder / "WIN.INI");
        return std::string(bytes.begin(), bytes.end());
    }

    std::string savedPath;
    std::filesystem::path bin, defaultProfile;
};

TEST_F(FirstStartTest, TheProfileTextTakesThePlayerIntoItsSection)
{
    struct Case {
        const char* name;
        std::string defaultText, player, expected;
    };
    const Case cases[] = {
        {.name = "under the section",
         .defaultText = "; x\n[Telvask]\nFrames=exact\n",
         .player = "mpv",
         .expected = "; x\n[Telvask]\nPlayer=mpv\nFrames=exact\n"},
        {.name = "section in other letters",
         .defaultText = " [TELVASK] \nFrames=exact\n",
         .player = "mpg123 -q",
         .expected = " [TELVASK] \nPlayer=mpg123 -q\nFrames=exact\n"},
        {.name = "no section",
         .defaultText = "[Other]\na=b\n",
         .player = "mpv",
         .expected = "[Other]\na=b\n[Telvask]\nPlayer=mpv\n"},
        {.name = "no player",
         .defaultText = "[Telvask]\nFrames=exact\n",
         .player = "",
         .expected = "[Telvask]\nFrames=exact\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstProfileText(c.defaultText, c.player), c.expected);
    }
}

// The players in their order of preference, each found only when its program is an
// executable file in a folder of PATH.
TEST_F(FirstStartTest, TheFirstPlayerOnPathIsChosen)
{
    EXPECT_EQ(FirstPlayerOnPath(), "");
    WriteText(bin / "mpv", "not executable");
    EXPECT_EQ(FirstPlayerOnPath(), "");
    Install("mpg123");
    EXPECT_EQ(FirstPlayerOnPath(), "mpg123 -q");
    Install("mpv");
    EXPECT_EQ(FirstPlayerOnPath(), "mpv");
    Install("ffplay");
    EXPECT_EQ(FirstPlayerOnPath(), "ffplay -autoexit");
}

// The default chooses exact frames, whose window plays inside: the first start
// writes it as it is, with no player, and the window starts with no warning.
TEST_F(FirstStartTest, TheFirstStartWritesWinIniOnceAndTheWindowReadsIt)
{
    Install("mpv");
    EXPECT_FALSE(WriteFirstProfile(folder.string(), "")) << "no installed default";
    EXPECT_FALSE(std::filesystem::exists(folder / "WIN.INI"));
    ASSERT_TRUE(WriteFirstProfile(folder.string(), defaultProfile.string()));
    EXPECT_EQ(Written(), "; the default\n[Telvask]\nFrames=exact\n");

    // What the user then changes stays theirs.
    WriteText(folder / "WIN.INI", "[Telvask]\nPlayer=mine\n");
    EXPECT_FALSE(WriteFirstProfile(folder.string(), defaultProfile.string()));
    EXPECT_EQ(Written(), "[Telvask]\nPlayer=mine\n");
    std::filesystem::remove(folder / "WIN.INI");

    ASSERT_TRUE(WriteFirstProfile(folder.string(), defaultProfile.string()));
    Start();
    EXPECT_EQ(Doc().frameMode, FrameMode::Exact);
    EXPECT_EQ(Doc().PlayerCommand, "");
    const Lines& log = rec.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "beep"), 0) << ::testing::PrintToString(log);
}

// A default that keeps the classic window gets the first player on PATH, and
// without one the key is left out, so the window gives its warning.
TEST_F(FirstStartTest, AClassicDefaultGetsAPlayerOfTheSystem)
{
    WriteText(defaultProfile, "[Telvask]\n");
    Install("mpv");
    ASSERT_TRUE(WriteFirstProfile(folder.string(), defaultProfile.string()));
    EXPECT_EQ(Written(), "[Telvask]\nPlayer=mpv\n");
    std::filesystem::remove(folder / "WIN.INI");

    std::filesystem::remove(bin / "mpv");
    ASSERT_TRUE(WriteFirstProfile(folder.string(), defaultProfile.string()));
    Start();
    EXPECT_EQ(Doc().frameMode, FrameMode::Pattern);
    EXPECT_EQ(Doc().PlayerCommand, "xing_ply.exe");
    const Lines& log = rec.Log();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "box owner=none \"Cannot read player variable out of WIN.INI ! Using default XING_PLY.EXE !\" "
                        "\"Error\" 16"),
              log.end());
}

} // namespace
} // namespace korvane::testing
