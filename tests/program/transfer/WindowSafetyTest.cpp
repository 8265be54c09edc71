// SPDX-License-Identifier: GPL-2.0-or-later
// The window's commands under real faults of their own: a selection whose extraction
// fails (its source removed or cut short since it was opened, the work file's disk
// full), files that are named pipes with a writer waiting on them, and Cancel in the
// progress box of Save as, Append to and Play selection. After each, every file of
// the test's folder is compared with what it was before.

#include "program/transfer/CommandCase.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::RecordingBackend;

const Bytes EarlierSelection{0xFF, 0xFD, 0x80, 0x44, 0x33, 0xFF};

class WindowSafetyTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        source = root / "src.mp2";
        WriteFile(source, ManyFrames(60000));
        Start();
        Open(source);
        rec.FakeExec(33);
        // What an earlier selection left in the work file.
        WriteFile(Doc().SelectionWorkFile, EarlierSelection);
    }

    Names NamesOf() const
    {
        return {{"{src}", source.string()}, {"{work}", Doc().SelectionWorkFile}, {"{root}", root.string()}};
    }

    fs::path source;
};

// A failed extraction is told, with the work file and the reason; it leaves no
// selection, the work file as it was, and Play selection plays nothing. Save as then
// asks about the whole source, as with no selection.
TEST_F(WindowSafetyTest, ASelectionThatCannotBeExtractedIsToldAndLeavesNoSelection)
{
    SmallDisk small(root / "small", "16k");
    if (!small.Mounted())
        GTEST_SKIP() << small.Why();
    struct Case {
        const char* name;
        std::function<void()> fault;
        Lines extraction; // the lines of one failed try
    };
    const std::string opening = "dialog SELECTION parent=main";
    const Case cases[] = {
        {.name = "the source removed since it was opened",
         .fault = [&] { fs::remove(source); },
         .extraction = {"beep",
                        "box owner=main \"Cannot write the selection to {work}: {src}: No such file or directory !\" "
                        "\"Error\" 16"}},
        {.name = "the source cut short since it was opened",
         .fault = [&] { fs::resize_file(source, 1000); },
         .extraction =
             {"cursor wait", "cursor arrow", "beep",
              "box owner=main \"Cannot write the selection to {work}: {src} ends in frame 167 !\" \"Error\" 16"}},
        {.name = "the work file's disk full",
         .fault =
             [&] {
                 WriteFile(small.Path() / SelectionWorkName, EarlierSelection);
                 Doc().SelectionWorkFile = (small.Path() / SelectionWorkName).string();
             },
         .extraction =
             {"cursor wait", "cursor arrow", "beep",
              "box owner=main \"Cannot write the selection to {work}: No space left on device !\" \"Error\" 16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(source, ManyFrames(60000));
        c.fault();
        const Snapshot before = TakeSnapshot(root);
        const int descriptors = OpenDescriptors();

        rec.AnswerDialog({RecordingBackend::Press(ID_SELECTION_OK), RecordingBackend::Press(ID_PLAY_SELECTION),
                          RecordingBackend::Escape()});
        const Lines log = Command(CM_SET_SELECTION);
        Lines expected{opening, "dlgtext 401 \"1\"", "dlgtext 402 \"" + std::to_string(Doc().FrameCount) + "\""};
        for (int tries = 0; tries < 2; ++tries)
            expected.insert(expected.end(), c.extraction.begin(), c.extraction.end());
        expected.push_back("dialog SELECTION end 0");
        EXPECT_EQ(log, Expand(expected, NamesOf()));
        EXPECT_EQ(Doc().Selection, FrameRange{});
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
        ExpectFolder(before, TakeSnapshot(root), {});

        rec.AnswerBox(platform::IDNO);
        EXPECT_EQ(Command(CM_SAVE_AS),
                  (Lines{"box owner=main \"No source selection active. Saving whole file ?\" \"Information\" 36"}));
    }
}

// A named pipe is refused at once wherever a file is chosen: it is never opened, so
// the writer waiting on it is neither let through nor cut off, and there is no
// question about replacing it.
TEST_F(WindowSafetyTest, ANamedPipeIsRefusedAtOnceWhereverItIsChosen)
{
    const fs::path fifo = root / "pipe.mp2";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string refusal = "box owner=main \"" + fifo.string() + " is not a regular file\" \"Error\" 16";
    struct Case {
        const char* name;
        int command;
        std::vector<std::string> answers;
        Lines expected;
    };
    const Case cases[] = {
        {.name = "as the source",
         .command = CM_OPEN_SOURCE,
         .answers = {"{fifo}"},
         .expected = {"open-file", "beep", refusal, "menu 202 grayed", "menu 304 grayed", "menu 301 grayed",
                      "menu 302 grayed", "repaint"}},
        {.name = "as the Save as target",
         .command = CM_SAVE_AS,
         .answers = {"yes", "{fifo}"},
         .expected = {"box owner=main \"No source selection active. Saving whole file ?\" \"Information\" 36",
                      "save-file", "beep", refusal, "beep", "menu 303 grayed", "repaint"}},
        {.name = "as the Append to target",
         .command = CM_APPEND_TO,
         .answers = {"{fifo}"},
         .expected = {"open-file", "beep", refusal, "menu 303 grayed", "repaint"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(source);
        const pid_t writer = ::fork();
        if (writer == 0) {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            ::_exit(fd >= 0 && ::write(fd, "x", 1) == 1 ? 0 : 1);
        }
        ASSERT_GT(writer, 0);
        for (const std::string& answer : c.answers) {
            if (answer == "yes")
                rec.AnswerBox(platform::IDYES);
            else
                rec.AnswerFile(fifo.string());
        }
        // A command that opened the pipe would wait for ever: the alarm ends the test.
        ::alarm(20);
        Lines log = Command(c.command);
        ::alarm(0);
        // The dialogs' lines are long and told elsewhere; their kind is enough here.
        for (std::string& line : log)
            if (line.starts_with("open-file") || line.starts_with("save-file"))
                line = line.substr(0, 9);
        EXPECT_EQ(log, c.expected);
        int status = 0;
        EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer got through or was cut off";
        ::kill(writer, SIGKILL);
        ::waitpid(writer, &status, 0);
    }
}

// A read that fails while the header is looked for is told with its reason, not as a
// file of the wrong kind. Every read of /proc/self/mem from its first byte fails
// with EIO, as the first page of a process is never mapped.
TEST_F(WindowSafetyTest, AReadErrorInTheProbeIsToldWithItsReason)
{
    const std::string refusal = "box owner=main \"Cannot read file /proc/self/mem: Input/output error !\" \"Error\" 16";
    rec.AnswerFile("/proc/self/mem");
    Lines log = Command(CM_APPEND_TO);
    EXPECT_EQ(Lines(log.begin() + 1, log.end()),
              (Lines{"cursor wait", "cursor arrow", "beep", refusal, "menu 303 grayed", "repaint"}));

    log = Open("/proc/self/mem");
    EXPECT_EQ(Lines(log.begin() + 1, log.end()),
              (Lines{"cursor wait", "cursor arrow", "beep", refusal, "menu 202 grayed", "menu 304 grayed",
                     "menu 301 grayed", "menu 302 grayed", "repaint"}));
    EXPECT_EQ(Doc().sourceName, "");
}

// A target with another hard link is refused with the engine's reason: replacing it
// would give only one of its names the new bytes. Both names keep their bytes.
TEST_F(WindowSafetyTest, AHardLinkedTargetIsRefused)
{
    const fs::path target = root / "target.mp2";
    WriteFile(target, ThreeFrames());
    fs::create_hard_link(target, root / "other-name.mp2");
    const std::string refusal = "box owner=main \"" + target.string() +
                                " has other hard links; it is left as it is, since only this name would get "
                                "the new bytes\" \"Error\" 16";
    struct Case {
        const char* name;
        int command;
        std::vector<int> boxAnswers;
        std::string lastLine;
    };
    const Case cases[] = {
        {.name = "Save as",
         .command = CM_SAVE_AS,
         .boxAnswers = {platform::IDYES, platform::IDYES},
         .lastLine = "repaint"},
        {.name = "Append to", .command = CM_APPEND_TO, .boxAnswers = {platform::IDYES}, .lastLine = refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = TakeSnapshot(root);
        if (c.command == CM_SAVE_AS)
            rec.AnswerBox(c.boxAnswers[0]);
        rec.AnswerFile(target.string());
        rec.AnswerBox(c.boxAnswers.back());
        const Lines log = Command(c.command);
        EXPECT_NE(std::find(log.begin(), log.end(), refusal), log.end());
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.lastLine);
        ExpectFolder(before, TakeSnapshot(root), {});
    }
}

// Cancel in the progress box stops the command and leaves every file as it was:
// no new file, the existing target and the append target with their old bytes, the
// work file and the selection as before; nothing is told, since the user chose it.
TEST_F(WindowSafetyTest, CancelLeavesEveryFileAsItWas)
{
    const fs::path target = root / "target.mp2";
    WriteFile(target, ManyFrames(30000));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    Doc().targetName = (root / "earlier.m1a").string();
    // Every look at the clock is a tenth of a second later, so the box opens soon.
    Window().WorkHook().SetClock([this] { return clockNow += 100ms; });
    struct Case {
        const char* name;
        std::function<void()> script;
        int command;
    };
    const Case cases[] = {
        {.name = "Save as of a new file",
         .script =
             [&] {
                 rec.AnswerBox(platform::IDYES);
                 rec.AnswerFile((root / "new.mp2").string());
             },
         .command = CM_SAVE_AS},
        {.name = "Save as over an existing file",
         .script =
             [&] {
                 rec.AnswerBox(platform::IDYES);
                 rec.AnswerFile(target.string());
                 rec.AnswerBox(platform::IDYES);
             },
         .command = CM_SAVE_AS},
        {.name = "Append to",
         .script =
             [&] {
                 rec.AnswerFile(target.string());
                 rec.AnswerBox(platform::IDYES);
             },
         .command = CM_APPEND_TO},
        {.name = "Play selection",
         .script =
             [&] {
                 rec.AnswerDialog({RecordingBackend::Press(ID_PLAY_SELECTION), RecordingBackend::Escape()});
             },
         .command = CM_SET_SELECTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string targetBefore = Doc().targetName;
        const int menuBefore = MenuState(CM_PLAY_TARGET);
        const Snapshot before = TakeSnapshot(root);
        c.script();
        rec.AnswerProgress(30);
        const Lines log = Command(c.command);

        ASSERT_FALSE(log.empty());
        const auto cancel = std::find(log.begin(), log.end(), "progress cancel");
        ASSERT_NE(cancel, log.end()) << "the progress box was not cancelled";
        const Lines after(cancel + 1, log.end());
        for (const std::string& line : after) {
            EXPECT_FALSE(line.starts_with("box ") || line == "beep" || line.starts_with("exec "))
                << "after the cancel: " << line;
        }
        ExpectFolder(before, TakeSnapshot(root), {});
        if (c.command != CM_SET_SELECTION) {
            EXPECT_EQ(Doc().targetName, c.command == CM_SAVE_AS ? targetBefore : target.string());
            EXPECT_EQ(MenuState(CM_PLAY_TARGET), c.command == CM_SAVE_AS ? menuBefore : 0);
        }
    }
}

// With exact frames, Append to waits for another appender's lock on the target like
// the pattern rule's append, and refuses when the other one changed the target while
// it waited: its frames were counted on the target as it was. Nothing is lost.
class ExactWindowSafetyTest : public AppTest {
protected:
    std::string WinIni() const override { return "[Telvask]\nPlayer=true\nFrames=exact\n"; }
};

// `count` MPEG-1 Layer II frames, 48 kHz stereo at 128 kbit/s, with bodies free of 0xFF.
Bytes Layer2Frames(int count)
{
    Bytes frame(384, 0x55);
    const Bytes header{0xFF, 0xFD, 0x84, 0x00};
    std::copy(header.begin(), header.end(), frame.begin());
    Bytes all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

TEST_F(ExactWindowSafetyTest, AnAppendThatWaitedForAnotherOneIsRefusedAndLosesNothing)
{
    const fs::path source = root / "src.mp2", target = root / "target.mp2";
    WriteFile(source, Layer2Frames(10));
    WriteFile(target, Layer2Frames(20));
    Start();
    Open(source);
    ASSERT_EQ(Doc().frameMode, FrameMode::Exact);

    int locked[2];
    ASSERT_EQ(::pipe(locked), 0);
    const Bytes other = Layer2Frames(1);
    const pid_t appender = ::fork();
    if (appender == 0) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND);
        const bool ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(locked[1], "l", 1) == 1;
        ::usleep(300000);
        const bool wrote = ok && ::write(fd, other.data(), other.size()) == static_cast<ssize_t>(other.size());
        ::_exit(wrote ? 0 : 1);
    }
    ASSERT_GT(appender, 0);
    char mark = 0;
    ASSERT_EQ(::read(locked[0], &mark, 1), 1);
    const Bytes before = ReadFile(target);

    rec.AnswerFile(target.string());
    rec.AnswerBox(platform::IDYES);
    ::alarm(20);
    const Lines log = Command(CM_APPEND_TO);
    ::alarm(0);
    int status = 0;
    ASSERT_EQ(::waitpid(appender, &status, 0), appender);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(locked[0]);
    ::close(locked[1]);

    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Lines(log.end() - 2, log.end()),
              (Lines{"beep", "box owner=main \"" + target.string() +
                                 " changed by another program meanwhile; left as it is\" \"Error\" 16"}));
    EXPECT_EQ(ReadFile(target), before + other);
    EXPECT_FALSE(fs::exists(Doc().AppendWorkFile));
}

} // namespace
} // namespace korvane::testing
