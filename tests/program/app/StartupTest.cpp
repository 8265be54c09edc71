// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, the message loop and the end, as the entry runs them.

#include "AppFixture.h"

#include "engine/files/ProgramFolderLock.h"
#include "engine/files/TrustedFolder.h"
#include "platform/HandOver.h"
#include "platform/ResourceTypes.h"

#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvane::testing {
namespace {

using platform::KeyStroke;
using platform::RecordingBackend;

// Most tests here queue all input first, let KorvaneMain run from start to end, and compare the
// whole log with the one Expected builds. PlayerOfANewWindow then makes a window of its own to
// read what the log cannot show.
class StartupTest : public AppTest {
protected:
    // The field is initialised after the base class has been constructed, so AppTest can ask for
    // this text from SetUp on, but not in its constructor. A test that changes the setting in its
    // body also writes WIN.INI itself.
    std::string WinIni() const override { return winIni; }

    // Runs the whole program: the first paint with its About dialog, then Exit.
    int RunToExit()
    {
        // Everything is queued ahead, because KorvaneMain returns only when the run is over and
        // nothing can be posted from here in between.
        rec.AnswerDialog({RecordingBackend::Press(platform::IDOK)});
        rec.PostPaint();
        rec.PostCommand(platform::CM_EXIT);
        return KorvaneMain();
    }

    // The player command a main window made now keeps in its document. The
    // document ends with the window, so a run to the end cannot be asked afterwards.
    std::string PlayerOfANewWindow()
    {
        Start();
        std::string player = Doc().PlayerCommand;
        // The window made for the question is dropped again, so the next run in a loop of cases
        // does not start beside it.
        app.reset();
        return player;
    }

    // Builds the full log of a run that paints once and exits. The order is part of what is
    // tested: a version message comes before the menu is loaded, the player warning after the
    // profile is read, and both before the main window is created. An empty list adds nothing,
    // which is how a test asserts that no message was shown.
    Lines Expected(const std::string& player, const Lines& warning, const Lines& version = {})
    {
        Lines lines{"custom controls"};
        lines.insert(lines.end(), version.begin(), version.end());
        // The profile line carries the value the program ends up with, so when the key is missing
        // it shows the default and not an empty text.
        Lines rest{
            "load menu MAIN_MENU",
            "load bitmap BACKGROUND",
            "chdir " + platform::Quoted(folder.string()),
            "profile Telvask Player -> " + platform::Quoted(player),
        };
        lines.insert(lines.end(), rest.begin(), rest.end());
        lines.insert(lines.end(), warning.begin(), warning.end());
        // The About dialog opens after the first paint, and its end value 1 is the IDOK queued by
        // RunToExit. Command 24340 is the Exit posted there.
        Lines tail{
            "create main \"Korvane\" class=Korvane icon=ICON at 50,100 size 400x295 style 0x000a0000",
            "show main 1",
            "load accelerators ACCELERATORS_1",
            "loop",
            "paint main",
            "paint bitmap BACKGROUND 0,0 400x280 from 0,0 copy",
            "dialog ABOUT parent=main",
            "dialog ABOUT end 1",
            "command 24340",
            "destroy main",
            "quit 0",
        };
        lines.insert(lines.end(), tail.begin(), tail.end());
        return lines;
    }

    std::string winIni = "[Telvask]\nPlayer=mpg123 -q\n";
};

// The box has no owner because the main window does not exist yet when the player is read.
const Lines PlayerWarning{
    "beep",
    "box owner=none \"Cannot read player variable out of WIN.INI ! Using default XING_PLY.EXE !\" \"Error\" 16",
};

TEST_F(StartupTest, RunsInOrderAndEndsWithZero)
{
    EXPECT_EQ(RunToExit(), 0);
    EXPECT_EQ(rec.Log(), Expected("mpg123 -q", {}));
    EXPECT_EQ(PlayerOfANewWindow(), "mpg123 -q");
    // The working directory belongs to the process, so the change made at start-up still holds
    // after the run has ended.
    EXPECT_EQ(std::filesystem::current_path(), folder);
}

// The warning depends on the resulting value, not on whether the key was found: a setting spelled
// exactly like the default warns as a missing one does, while the same name in capitals differs
// from it and passes without a warning.
TEST_F(StartupTest, PlayerSetting)
{
    struct Case {
        const char* name;
        std::string winIni; // empty: no WIN.INI at all
        std::string player;
        bool warns;
    };
    const Case cases[] = {
        {.name = "no WIN.INI", .winIni = "", .player = "xing_ply.exe", .warns = true},
        {.name = "no Player key", .winIni = "[Telvask]\nOther=1\n", .player = "xing_ply.exe", .warns = true},
        {.name = "exactly the default",
         .winIni = "[Telvask]\nPlayer=xing_ply.exe\n",
         .player = "xing_ply.exe",
         .warns = true},
        {.name = "the default in capitals",
         .winIni = "[Telvask]\nPlayer=XING_PLY.EXE\n",
         .player = "XING_PLY.EXE",
         .warns = false},
        {.name = "section and key in any case, value trimmed",
         .winIni = "[TELVASK]\nplayer =  ffplay -autoexit  \n",
         .player = "ffplay -autoexit",
         .warns = false},
        {.name = "another section", .winIni = "[Other]\nPlayer=mpg123\n", .player = "xing_ply.exe", .warns = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case has to go first, or the case without WIN.INI would still
        // read it.
        std::filesystem::remove(folder / "WIN.INI");
        if (!c.winIni.empty())
            WriteText(folder / "WIN.INI", c.winIni);
        // The log runs on across cases, and PlayerOfANewWindow adds to it as well, so it is
        // emptied before the run that is compared.
        rec.ClearLog();
        EXPECT_EQ(RunToExit(), 0);
        EXPECT_EQ(rec.Log(), Expected(c.player, c.warns ? PlayerWarning : Lines{}));
        EXPECT_EQ(PlayerOfANewWindow(), c.player);
    }
}

// The message is advice only: the run goes on after it, creates its window and still ends with 0.
TEST_F(StartupTest, OldWindowsVersionIsToldBeforeTheWindow)
{
    const Lines message{
        "box owner=none \"This program should run under Windows 3.1, Windows for Workgroups or Windows NT !\" "
        "\"Korvane\" 16"};
    struct Case {
        const char* name;
        std::uint16_t version; // major in the low byte, minor in the high byte
        bool warns;
    };
    // Both bytes count. 0x0A03 is major 3 and minor 10 and passes; 0x0003 has the right major but
    // minor 0, and 0x0A02 has minor 10 but major 2, so both warn. A higher major is no pass
    // either: 0x0004, version 4.0, warns too.
    const Case cases[] = {
        {.name = "3.10", .version = 0x0A03, .warns = false}, {.name = "3.0", .version = 0x0003, .warns = true},
        {.name = "4.0", .version = 0x0004, .warns = true},   {.name = "2.10", .version = 0x0A02, .warns = true},
        {.name = "3.11", .version = 0x0B03, .warns = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.ClearLog();
        rec.SetVersion(c.version);
        EXPECT_EQ(RunToExit(), 0);
        EXPECT_EQ(rec.Log(), Expected("mpg123 -q", {}, c.warns ? message : Lines{}));
    }
}

// The expected log is the ordinary one with extra lines put in right after the About dialog ends,
// so a file opened any earlier or later fails the comparison. Ctrl+O is then pressed to see which
// name the open dialog proposes.
TEST_F(StartupTest, AFileNamedAtStartOpensOnceTheGreetingIsOver)
{
    WriteFile(root / "a.mp2", ThreeFrames());
    WriteText(root / "notes.txt", "just some words, no audio here\n");
    const std::string openDialog = "open-file owner=main filter=\"MPEG Audio files|*.m1a;*.mpa;*.mp2|All Files|*.*\" "
                                   "index=1 name=";
    struct Case {
        const char* name;
        std::string winIni;
        std::filesystem::path file;
        Lines opened;         // what follows the About dialog, as after a choice in the open dialog
        std::string proposed; // what the open dialog proposes afterwards
    };
    // The file that is no MPEG audio gets the error box, leaves the four menu items grayed and is
    // not proposed afterwards. The last case repeats the first without WIN.INI, to show that the
    // player warning does not keep the file from opening.
    const Case cases[] = {
        {.name = "an MPEG file",
         .winIni = winIni,
         .file = root / "a.mp2",
         .opened = {"cursor wait", "cursor arrow", "cursor wait", "cursor arrow", "menu 202 enabled",
                    "menu 304 enabled", "menu 301 enabled", "menu 302 enabled", "repaint"},
         .proposed = (root / "a.mp2").string()},
        {.name = "a text file",
         .winIni = winIni,
         .file = root / "notes.txt",
         .opened = {"cursor wait", "cursor arrow", "beep",
                    "box owner=main \"This is not a MPEG-1 Audio file !\" \"Error\" 16", "menu 202 grayed",
                    "menu 304 grayed", "menu 301 grayed", "menu 302 grayed", "repaint"},
         .proposed = ""},
        {.name = "after the player warning",
         .winIni = "",
         .file = root / "a.mp2",
         .opened = {"cursor wait", "cursor arrow", "cursor wait", "cursor arrow", "menu 202 enabled",
                    "menu 304 enabled", "menu 301 enabled", "menu 302 enabled", "repaint"},
         .proposed = (root / "a.mp2").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / "WIN.INI");
        if (!c.winIni.empty())
            WriteText(folder / "WIN.INI", c.winIni);
        rec.ClearLog();
        rec.AnswerDialog({RecordingBackend::Press(platform::IDOK)});
        rec.PostPaint();
        // The open dialog is cancelled; it is opened just for the name it proposes, and a choice
        // would open another file and add lines to the log.
        rec.AnswerFile(std::nullopt);
        // Ctrl with a letter arrives as the letter's place in the alphabet, and O is the 15th.
        rec.PostKey({15, 0, false});
        rec.PostCommand(platform::CM_EXIT);
        EXPECT_EQ(KorvaneMain(c.file.string()), 0);

        const std::string player = c.winIni.empty() ? "xing_ply.exe" : "mpg123 -q";
        Lines expected = Expected(player, c.winIni.empty() ? PlayerWarning : Lines{});
        auto about = std::find(expected.begin(), expected.end(), "dialog ABOUT end 1");
        // Has to stop the test here: stepping one past the end iterator below would be undefined.
        ASSERT_NE(about, expected.end());
        Lines after = c.opened;
        after.push_back("key char=15 vk=0");
        after.push_back(openDialog + platform::Quoted(c.proposed) + " ext=\"m1a\" flags=0x1000");
        // The insertion may move the vector's storage, so the iterator must not be used after this
        // line.
        expected.insert(about + 1, after.begin(), after.end());
        EXPECT_EQ(rec.Log(), expected);
    }
}

// The empty log shows that the refusal comes before even the custom controls, the first line of an
// ordinary run. The status 255 also differs from the 1 returned when the folder is in use or
// refused.
TEST_F(StartupTest, RefusedTaskEndsWith255AndNoWindow)
{
    rec.RefuseTask();
    EXPECT_EQ(KorvaneMain(), 255);
    EXPECT_TRUE(rec.Log().empty());
}

// Another running program holds the folder's lock: this one says so first and ends,
// having made no window and touched no file of the folder. Once the other ends, the
// next start runs as ever.
TEST_F(StartupTest, ASecondProgramOnTheSameFolderEndsAtOnce)
{
    // Puts known bytes where the program keeps its own work file, so that a run which touched the
    // file would be noticed.
    WriteFile(folder / SelectionWorkName, ThreeFrames());
    // The lock is taken by this same process, so it has to conflict with a second one taken here
    // and not just with one of another process. The optional lets the test give it up at a chosen
    // moment.
    std::optional<ProgramFolderLock> other = LockProgramFolder(folder.string());
    ASSERT_TRUE(other->Held());
    // The time is compared as well as the bytes, since rewriting the same content would leave the
    // bytes equal.
    const auto before = std::filesystem::last_write_time(folder / SelectionWorkName);

    EXPECT_EQ(KorvaneMain(), 1);
    EXPECT_EQ(rec.Log(), (Lines{"custom controls", "beep",
                                "box owner=none \"Korvane is already running. Its work files are in:\\n" +
                                    folder.string() + "\" \"Error\" 16"}));
    EXPECT_EQ(ReadFile(folder / SelectionWorkName), ThreeFrames());
    EXPECT_EQ(std::filesystem::last_write_time(folder / SelectionWorkName), before);
    EXPECT_FALSE(std::filesystem::exists(folder / AppendWorkName));

    // Destroying the lock object releases the folder, which stands for the end of the other
    // program.
    other.reset();
    rec.ClearLog();
    EXPECT_EQ(RunToExit(), 0);
    EXPECT_EQ(rec.Log().back(), "quit 0");
}

// A program folder others may write, or a WIN.INI or socket in it that is not the
// user's own, would choose the player this run starts and the run it hands files
// to: the program says so and ends before it reads anything there.
TEST_F(StartupTest, AFolderOthersMayWriteIsRefusedBeforeItIsRead)
{
    // If this player were ever started, it would create the file "ran", so the absence of that
    // file in each case shows that the setting was not acted on.
    winIni = "[Telvask]\nPlayer=touch " + (root / "ran").string() + "\n";
    WriteText(folder / "WIN.INI", winIni);
    struct Case {
        const char* name;
        std::filesystem::path changed;
        mode_t mode;
        bool otherOwner; // the changed file is given to another user (as root only)
        std::string told;
    };
    // The reason names the very path that is at fault, which may be the folder above. The cases
    // with another owner use modes 0755 and 0644, which give nobody else write access, so
    // ownership is the sole cause there.
    const Case cases[] = {
        {.name = "a folder anyone may write",
         .changed = folder,
         .mode = 0777,
         .otherOwner = false,
         .told = folder.string() + " may be written by other users"},
        {.name = "a WIN.INI anyone may write",
         .changed = folder / "WIN.INI",
         .mode = 0666,
         .otherOwner = false,
         .told = (folder / "WIN.INI").string() + " may be written by other users"},
        {.name = "a folder above that anyone may write",
         .changed = folder.parent_path(),
         .mode = 0777,
         .otherOwner = false,
         .told = folder.parent_path().string() + " may be written by other users"},
        {.name = "a folder of another user",
         .changed = folder,
         .mode = 0755,
         .otherOwner = true,
         .told = folder.string() + " belongs to another user"},
        {.name = "a WIN.INI of another user",
         .changed = folder / "WIN.INI",
         .mode = 0644,
         .otherOwner = true,
         .told = (folder / "WIN.INI").string() + " belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0)
            continue; // only root can give a file away; the run as root checks these
        // Keeps the mode and owner to put back at the end of the case. A folder left open to
        // others would be refused in the next case for the wrong reason.
        struct stat before {};
        ASSERT_EQ(::stat(c.changed.c_str(), &before), 0);
        ASSERT_EQ(::chmod(c.changed.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(c.changed.c_str(), 65534, 65534), 0);
        }
        rec.ClearLog();
        // Asked directly first, so that a wrong reason can be told from a wrong message box. An
        // empty answer means no objection, as the check near the end of this test expects.
        EXPECT_EQ(ProgramFolderDistrust(folder.string()), c.told);
        EXPECT_EQ(KorvaneMain(), 1);
        EXPECT_EQ(rec.Log(),
                  (Lines{"custom controls", "beep",
                         "box owner=none \"The program folder is not safe to use:\\n" + c.told + "\" \"Error\" 16"}));
        EXPECT_FALSE(std::filesystem::exists(root / "ran"));
        EXPECT_FALSE(std::filesystem::exists(folder / ProgramLockName)) << "the folder's lock is not even taken";
        // st_mode also holds the file type; the mask keeps just the permission, set-id and sticky
        // bits that chmod takes.
        ASSERT_EQ(::chmod(c.changed.c_str(), before.st_mode & 07777), 0);
        ASSERT_EQ(::chown(c.changed.c_str(), before.st_uid, before.st_gid), 0);
    }
    // A socket of another user in the folder would take this run's hand-over.
    if (::geteuid() == 0) {
        const std::filesystem::path socketPath = platform::HandOverAddress(folder.string());
        // Binding is enough to create the socket file, and it is the owner of that file that
        // matters here. The test never listens on it or accepts a connection.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The address was zeroed above, so the
        // last byte stays 0 and ends the name.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::chown(socketPath.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ProgramFolderDistrust(folder.string()), socketPath.string() + " belongs to another user");
        rec.ClearLog();
        EXPECT_EQ(KorvaneMain(), 1);
        ::close(listener);
        // Closing a Unix socket leaves its file behind, and with its foreign owner that file would
        // get the runs below refused too.
        std::filesystem::remove(socketPath);
    }
    // Put right, the folder is used as ever; a sticky folder above that anyone may
    // write (as /tmp) is no danger.
    ASSERT_EQ(::chmod(folder.parent_path().c_str(), 01777), 0);
    EXPECT_EQ(ProgramFolderDistrust(folder.string()), "");
    rec.ClearLog();
    EXPECT_EQ(RunToExit(), 0);
    EXPECT_EQ(rec.Log().back(), "quit 0");
}

TEST_F(StartupTest, KeysActOnlyWhileTheirItemIsEnabled)
{
    // The first value is the control character, A being 1 and S 19. Alt+F1 has no character and is
    // given by its virtual key with the Alt flag set.
    const KeyStroke ctrlO{15, 0, false}, ctrlS{19, 0, false}, ctrlA{1, 0, false}, ctrlC{3, 0, false},
        ctrlL{12, 0, false}, ctrlP{16, 0, false}, altF1{0, platform::VK_F1, true};
    rec.FakeHelp(true);
    rec.AnswerDialog({RecordingBackend::Press(platform::IDOK)});
    rec.PostPaint();
    // No source is open, so the items of these five keys are grayed. In the expected log their key
    // lines stand alone, with no dialog or program start after them.
    for (auto key : {ctrlS, ctrlA, ctrlC, ctrlL, ctrlP})
        rec.PostKey(key);
    rec.AnswerFile(std::nullopt);
    rec.PostKey(ctrlO);
    rec.PostKey(altF1);
    rec.PostCommand(platform::CM_EXIT);
    EXPECT_EQ(KorvaneMain(), 0);

    Lines log = rec.Log();
    // Looks at the part after the greeting; the lines before it are covered by
    // RunsInOrderAndEndsWithZero.
    auto loop = std::find(log.begin(), log.end(), "dialog ABOUT end 1");
    ASSERT_NE(loop, log.end());
    EXPECT_EQ(Lines(loop + 1, log.end()),
              (Lines{
                  "key char=19 vk=0",
                  "key char=1 vk=0",
                  "key char=3 vk=0",
                  "key char=12 vk=0",
                  "key char=16 vk=0",
                  "key char=15 vk=0",
                  "open-file owner=main filter=\"MPEG Audio files|*.m1a;*.mpa;*.mp2|All Files|*.*\" index=1 name=\"\" "
                  "ext=\"m1a\" flags=0x1000",
                  "key char=0 vk=112 alt",
                  "cursor wait",
                  "help owner=main \"WINHELP.HLP\" 3 0 -> started",
                  "cursor arrow",
                  "command 24340",
                  "destroy main",
                  "quit 0",
              }));
}

// Uses the WIN.INI text of AppTest unchanged, with which the player shows up as "true" in the log.
class OpenedTest : public AppTest {};

// Calls TranslateAccelerator directly instead of posting keys, so no key lines are logged and what
// follows a mark is the effect of one key alone.
TEST_F(OpenedTest, KeysActAfterASourceIsOpenAndNotWhileMinimised)
{
    WriteFile(root / "a.mp2", ThreeFrames());
    EditorWindow& window = Start();
    Open(root / "a.mp2");
    ASSERT_EQ(window.document.sourceName, (root / "a.mp2").string());

    // Ctrl+C opens the selection dialog, Ctrl+L plays the source.
    rec.AnswerDialog({RecordingBackend::Escape()});
    std::size_t mark = rec.Mark();
    app->TranslateAccelerator({3, 0, false});
    EXPECT_EQ(rec.LogSince(mark).front(), "dialog SELECTION parent=main");

    rec.FakeExec(33);
    mark = rec.Mark();
    app->TranslateAccelerator({12, 0, false});
    EXPECT_EQ(rec.LogSince(mark),
              (Lines{"exec \"true\" " + platform::Quoted(window.document.sourceName) + " 1 -> started"}));

    // Ctrl+A asks for the file to append to; Ctrl+P does nothing while there is no
    // target, then plays the target that Append to chose.
    WriteFile(root / "show.mp2", ThreeFrames());
    // Same key, two outcomes: without a target the log stays empty, and after Append to has set
    // one the same stroke starts the player on it.
    mark = rec.Mark();
    app->TranslateAccelerator({16, 0, false});
    EXPECT_TRUE(rec.LogSince(mark).empty());
    rec.AnswerFile((root / "show.mp2").string());
    // Answers the question that Append to asks before it goes ahead; like the file choice, it must
    // be queued before the key is sent.
    rec.AnswerBox(platform::IDYES);
    mark = rec.Mark();
    app->TranslateAccelerator({1, 0, false});
    Lines appended = rec.LogSince(mark);
    // Has to stop the test when nothing was logged, since front() on an empty list is undefined.
    ASSERT_FALSE(appended.empty());
    // rfind with position 0 matches at the start only, so this checks the beginning of the line
    // and leaves the filter and flags after it open.
    EXPECT_EQ(appended.front().rfind("open-file owner=main", 0), 0u) << appended.front();
    ASSERT_EQ(window.document.targetName, (root / "show.mp2").string());
    // 0 is enabled and 1 is grayed. Item 303 starts grayed and becomes usable once there is a
    // target.
    EXPECT_EQ(MenuState(303), 0);
    mark = rec.Mark();
    app->TranslateAccelerator({16, 0, false});
    EXPECT_EQ(rec.LogSince(mark),
              (Lines{"exec \"true\" " + platform::Quoted(window.document.targetName) + " 1 -> started"}));

    rec.SetIconic(true);
    mark = rec.Mark();
    // The same stroke started the player above, so the empty log is due to the minimised window
    // alone.
    app->TranslateAccelerator({12, 0, false});
    EXPECT_TRUE(rec.LogSince(mark).empty());
}

TEST_F(OpenedTest, EveryMenuCommandHasExactlyOneHandler)
{
    const auto* menu = platform::FindMenuResource("MAIN_MENU");
    ASSERT_NE(menu, nullptr);
    std::vector<int> menuCommands;
    for (const auto& popup : menu->popups)
        for (const auto& item : popup.items)
            if (!item.separator)
                menuCommands.push_back(item.command);
    // The list is fixed in menu order with separators left out, so adding, removing or moving an
    // item means changing it here.
    EXPECT_EQ(menuCommands, (std::vector<int>{201, 202, 304, 24340, 301, 302, 303, 305, 300}));

    auto table = EditorWindow::CommandTable();
    for (int command : menuCommands) {
        SCOPED_TRACE(command);
        auto bound = std::count_if(table.begin(), table.end(), [&](const auto& row) { return row.id == command; });
        // Exit is the framework's own.
        EXPECT_EQ(bound, command == platform::CM_EXIT ? 0 : 1);
    }
    // The opposite direction: a handler whose command is in no menu fails here, which the count
    // above would not notice.
    for (const auto& row : table)
        EXPECT_NE(std::find(menuCommands.begin(), menuCommands.end(), row.id), menuCommands.end()) << row.id;
}

// Starts the window without opening a file. The two lists together hold the nine commands of the
// menu, so a new item belongs in one of them.
TEST_F(OpenedTest, InitialMenuStates)
{
    Start();
    for (int command : {201, 24340, 305, 300})
        EXPECT_EQ(MenuState(command), 0) << command;
    for (int command : {202, 304, 301, 302, 303})
        EXPECT_EQ(MenuState(command), 1) << command;
}

} // namespace
} // namespace korvane::testing
