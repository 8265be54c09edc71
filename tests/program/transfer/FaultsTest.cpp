// SPDX-License-Identifier: GPL-2.0-or-later
// Save as and Append to under faults that are real: a disk that fills (a small tmpfs)
// under the target or the program folder, a target on another file system, files the user may not read or
// write (checked as an unprivileged user, since root may open anything), and a read
// error from the kernel. After each, every file under the test's folder is compared
// with what it must be.

#include "program/transfer/CommandCase.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

enum class Place { Disk, Small };

enum class Fault {
    None,
    SelectionUnreadable, // a selection is active and its work file fails every read
    SourceLocked,        // the source may not be opened (mode 000), run as an unprivileged user
    TargetReadOnly,      // the target may only be read (mode 444), run as an unprivileged user
};

struct FaultCase {
    const char* name;
    int command;
    Place folder;                       // where the program's folder, and so the work files, lie
    Place target;                       // where the target lies
    std::size_t sourceSize, targetSize; // no target file before when 0
    Fault fault;
    std::vector<std::string> answers;
    Lines expected;
    // "{target}" -> "target+src", "empty" or "gone".
    std::map<std::string, std::string> changes;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

const std::string SaveQuestion =
    "box owner=main \"No source selection active. Saving whole file ?\" \"Information\" 36";
const std::string SaveDialog = "save-file owner=main filter=\"MPEG Audio files|*.m1a|All Files|*.*\" index=1 "
                               "name=\"\" ext=\"m1a\" flags=0x0";
const std::string AppendQuestion =
    "box owner=main \"No source selection active. Appending whole file ?\" \"Information\" 36";
const Lines AppendAccepted = Join({{"open-file owner=main filter=\"MPEG Audio files|*.m1a;*.mpa;*.mp2|All Files|*.*\" "
                                    "index=1 name=\"\" ext=\"m1a\" flags=0x1000"},
                                   BusyCopy,
                                   {"menu 303 enabled", "repaint"}});
const Lines DiskFull{"beep", "box owner=main \"Disk full ?\" \"Error\" 16"};
const Lines SaveFailed{"beep", "menu 303 grayed", "repaint"};
const Lines Saved{"cursor wait", "cursor arrow", "menu 303 enabled", "repaint"};

const FaultCase FaultCases[] = {
    // Save as: the copy is written beside the target and takes its name only when
    // whole, so a disk that fills leaves no fragment, and a file the user had and said
    // Yes to replacing keeps its old bytes.
    {.name = "save onto a disk that fills",
     .command = CM_SAVE_AS,
     .folder = Place::Disk,
     .target = Place::Small,
     .sourceSize = 200 * 1024,
     .targetSize = 0,
     .fault = Fault::None,
     .answers = {"yes", "{target}"},
     .expected = Join({{SaveQuestion, SaveDialog}, BusyCopy, DiskFull, SaveFailed}),
     .changes = {}},
    {.name = "save over a file on a disk that fills",
     .command = CM_SAVE_AS,
     .folder = Place::Disk,
     .target = Place::Small,
     .sourceSize = 200 * 1024,
     .targetSize = 20 * 1024,
     .fault = Fault::None,
     .answers = {"yes", "{target}", "yes"},
     .expected = Join(
         {{SaveQuestion, SaveDialog, "box owner=main \"File {target} already exists. Overwrite ?\" \"Information\" 36"},
          BusyCopy,
          DiskFull,
          SaveFailed}),
     .changes = {}},
    {.name = "save onto another file system",
     .command = CM_SAVE_AS,
     .folder = Place::Disk,
     .target = Place::Small,
     .sourceSize = 20 * 1024,
     .targetSize = 0,
     .fault = Fault::None,
     .answers = {"yes", "{target}"},
     .expected = Join({{SaveQuestion, SaveDialog}, Saved}),
     .changes = {{"{target}", "src"}}},
    {.name = "save from a selection that cannot be read",
     .command = CM_SAVE_AS,
     .folder = Place::Disk,
     .target = Place::Disk,
     .sourceSize = 3000,
     .targetSize = 0,
     .fault = Fault::SelectionUnreadable,
     .answers = {"{target}"},
     .expected =
         Join({{SaveDialog},
               BusyCopy,
               {"beep", "box owner=main \"Cannot read file /proc/self/mem: Input/output error !\" \"Error\" 16"},
               SaveFailed}),
     .changes = {}},
    {.name = "save from a source that may not be opened",
     .command = CM_SAVE_AS,
     .folder = Place::Disk,
     .target = Place::Disk,
     .sourceSize = 3000,
     .targetSize = 0,
     .fault = Fault::SourceLocked,
     .answers = {"yes", "{target}"},
     .expected = Join({{SaveQuestion, SaveDialog, CannotOpenBox("{src}")}, SaveFailed}),
     .changes = {}},

    // Append to rebuilds the target beside itself, so a full program folder is no
    // obstacle, and the append work file is never made.
    {.name = "append with the program folder full",
     .command = CM_APPEND_TO,
     .folder = Place::Small,
     .target = Place::Disk,
     .sourceSize = 2000,
     .targetSize = 100 * 1024,
     .fault = Fault::None,
     .answers = {"{target}", "yes"},
     .expected = Join({AppendAccepted, {AppendQuestion}, BusyCopy, BusyCopy}),
     .changes = {{"{target}", "target+src"}}},
    // The target's disk fills while the addition is copied: the target is as it was.
    {.name = "append while the addition fills the disk",
     .command = CM_APPEND_TO,
     .folder = Place::Disk,
     .target = Place::Small,
     .sourceSize = 50 * 1024,
     .targetSize = 10 * 1024,
     .fault = Fault::None,
     .answers = {"{target}", "yes"},
     .expected = Join({AppendAccepted, {AppendQuestion}, BusyCopy, BusyCopy, DiskFull}),
     .changes = {}},
    {.name = "append a selection that cannot be read",
     .command = CM_APPEND_TO,
     .folder = Place::Disk,
     .target = Place::Disk,
     .sourceSize = 3000,
     .targetSize = 5000,
     .fault = Fault::SelectionUnreadable,
     .answers = {"{target}"},
     .expected =
         Join({AppendAccepted,
               BusyCopy,
               BusyCopy,
               {"beep", "box owner=main \"Cannot read file /proc/self/mem: Input/output error !\" \"Error\" 16"}}),
     .changes = {}},
    {.name = "append a source that may not be opened",
     .command = CM_APPEND_TO,
     .folder = Place::Disk,
     .target = Place::Disk,
     .sourceSize = 3000,
     .targetSize = 5000,
     .fault = Fault::SourceLocked,
     .answers = {"{target}", "yes"},
     .expected = Join({AppendAccepted, {AppendQuestion}, {CannotOpenBox("{src}")}}),
     .changes = {}},
    {.name = "append to a read-only target",
     .command = CM_APPEND_TO,
     .folder = Place::Disk,
     .target = Place::Disk,
     .sourceSize = 3000,
     .targetSize = 5000,
     .fault = Fault::TargetReadOnly,
     .answers = {"{target}", "yes"},
     .expected = Join({AppendAccepted, {AppendQuestion, CannotOpenBox("{target}")}}),
     .changes = {}},
    // The replacement: a target on another file system is rebuilt beside itself
    // under the busy cursor, and keeps its permissions.
    {.name = "append to a target on another file system",
     .command = CM_APPEND_TO,
     .folder = Place::Disk,
     .target = Place::Small,
     .sourceSize = 10 * 1024,
     .targetSize = 10 * 1024,
     .fault = Fault::None,
     .answers = {"{target}", "yes"},
     .expected = Join({AppendAccepted, {AppendQuestion}, BusyCopy, BusyCopy}),
     .changes = {{"{target}", "target+src"}}},
    // No room beside the target for the joined copy while the old one is still
    // there: the target keeps its old bytes, and the user is told.
    {.name = "append to a target whose disk has no room for the result",
     .command = CM_APPEND_TO,
     .folder = Place::Disk,
     .target = Place::Small,
     .sourceSize = 30 * 1024,
     .targetSize = 30 * 1024,
     .fault = Fault::None,
     .answers = {"{target}", "yes"},
     .expected = Join({AppendAccepted, {AppendQuestion}, BusyCopy, BusyCopy, DiskFull}),
     .changes = {}},
};

class FaultsTest : public AppTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        const FaultCase& c = GetParam();
        small = std::make_unique<SmallDisk>(root / "small", "64k");
        if ((c.folder == Place::Small || c.target == Place::Small) && !small->Mounted())
            GTEST_SKIP() << small->Why();
        if (c.folder == Place::Small) {
            const fs::path data = root / "small" / "data";
            fs::create_directories(data / "korvane");
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            folder = data / "korvane";
            WriteText(folder / "WIN.INI", WinIni());
        }
        target = (c.target == Place::Small ? root / "small" : root) / "target.mp2";
        WriteFile(root / "src.mp2", AudioLike(c.sourceSize, 1));
        if (c.targetSize > 0) {
            WriteFile(target, AudioLike(c.targetSize, 2));
            // A mode of its own, readable by others for the unprivileged runs, that the
            // replacement must keep.
            ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
        }
        Start();
        Open(root / "src.mp2");
    }

    void TearDown() override
    {
        app.reset();
        fs::current_path(previousDirectory);
        small.reset();
        AppTest::TearDown();
    }

    // Runs the command in a child process as the user "nobody", so that the file
    // permissions hold as they hold for a user; the child sends back what it logged.
    // The folders of the test are opened to everyone and the target becomes that
    // user's; the modes of the files stay as the case sets them.
    void PrepareForNobody()
    {
        for (const fs::path& dir : {root, root / "data", folder})
            fs::permissions(dir, fs::perms::all);
        if (::geteuid() == 0 && fs::exists(target)) {
            ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        }
    }

    Lines CommandAsNobody(int command)
    {
        int channel[2];
        if (::pipe(channel) != 0)
            return {"pipe failed"};
        pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            std::string text;
            for (const std::string& line : Command(command))
                text += line + "\n";
            ssize_t ignored = ::write(channel[1], text.data(), text.size());
            (void)ignored;
            ::_exit(0);
        }
        ::close(channel[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged run failed";
        Lines lines;
        for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(text.substr(from, end - from));
        return lines;
    }

    std::unique_ptr<SmallDisk> small;
    fs::path target;
};

TEST_P(FaultsTest, LosesNothingTheUserDidNotChooseToWrite)
{
    const FaultCase& c = GetParam();
    const Names names{{"{src}", (root / "src.mp2").string()}, {"{target}", target.string()}};
    bool asNobody = false;
    switch (c.fault) {
    case Fault::None: break;
    case Fault::SelectionUnreadable:
        // Opening it succeeds; every read of it fails with EIO, as the first page of
        // this process's memory is never mapped.
        Doc().Selection = FrameRange{1, 1};
        Doc().SelectionWorkFile = "/proc/self/mem";
        break;
    case Fault::SourceLocked:
        ASSERT_NO_FATAL_FAILURE(PrepareForNobody());
        ASSERT_EQ(::chmod((root / "src.mp2").c_str(), 0), 0);
        asNobody = true;
        break;
    case Fault::TargetReadOnly:
        ASSERT_NO_FATAL_FAILURE(PrepareForNobody());
        ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        asNobody = true;
        break;
    }
    for (const std::string& answer : c.answers) {
        if (answer == "yes")
            rec.AnswerBox(platform::IDYES);
        else
            rec.AnswerFile(Expand(answer, names));
    }
    const std::map<std::string, Bytes> contents{
        {"src", ReadFile(root / "src.mp2")}, {"target", ReadFile(target)}, {"empty", {}}};

    const Snapshot before = TakeSnapshot(root);
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(asNobody ? CommandAsNobody(c.command) : Command(c.command), Expand(c.expected, names));
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
    const Snapshot after = TakeSnapshot(root);

    std::map<std::string, std::optional<Bytes>> changes;
    for (const auto& [file, expression] : c.changes) {
        const std::string name = Expand(file, names);
        if (expression == "gone") {
            changes[name] = std::nullopt;
        } else {
            Bytes content;
            for (std::size_t from = 0; from <= expression.size();) {
                std::size_t plus = std::min(expression.find('+', from), expression.size());
                content = content + contents.at(expression.substr(from, plus - from));
                from = plus + 1;
            }
            changes[name] = content;
        }
    }
    ExpectFolder(before, after, changes);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsTest, ::testing::ValuesIn(FaultCases), FaultName);

} // namespace
} // namespace korvane::testing
