// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli append as a user runs it: the built program on files in a temporary
// folder, its exit status and standard error, and every file of the folder after it.

#include "program/transfer/TransferTesting.h"

#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

using namespace transfertest;
namespace fs = std::filesystem;

// Tests run the built program through Append and compare snapshots of the temporary folder taken
// before and after, so a stray temporary file or a change to an unrelated file counts as a
// failure.
class AppendCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::WriteFile(In("{d}/add.mp2"), AudioLike(5000, 1));
        test::WriteFile(In("{d}/show.mp2"), AudioLike(8000, 2));
        // 0604 is not a mode that a newly created file would usually get, so a target replaced by
        // a fresh file without its permissions restored would stand out.
        ASSERT_EQ(::chmod(In("{d}/show.mp2").c_str(), 0604), 0);
        test::WriteFile(In("{d}/notes.txt"), test::Repeat('n', 3000));
        // The links give both files second names: one to append through, and two by which the
        // program must recognise the addition as the target.
        ASSERT_EQ(::symlink(In("{d}/show.mp2").c_str(), In("{d}/showlink.mp2").c_str()), 0);
        ASSERT_EQ(::symlink(In("{d}/add.mp2").c_str(), In("{d}/addlink.mp2").c_str()), 0);
        ASSERT_EQ(::link(In("{d}/add.mp2").c_str(), In("{d}/addhard.mp2").c_str()), 0);
    }

    // Puts the temporary folder's path in place of {d}. Operands and expected messages both pass
    // through it, so the tables can be written before the path is known.
    std::string In(const std::string& text) const { return Expand(text, {{"{d}", dir.Path()}}); }

    test::RunResult Append(std::vector<std::string> operands)
    {
        std::vector<std::string> argv{KORVANE_CLI, "append", "--frames=pattern"};
        for (const std::string& operand : operands)
            argv.push_back(In(operand));
        return test::Run(argv);
    }

    test::TempDir dir;
};

// Appends twice, by the target's own name and then through the symbolic link. The target grows
// from 8000 to 13000 and then 18000 bytes, so the second round must build on the first.
TEST_F(AppendCommandTest, AppendsAndKeepsTheTargetsLinkAndPermissions)
{
    const Bytes add = ReadBytes(In("{d}/add.mp2")), show = ReadBytes(In("{d}/show.mp2"));
    for (const char* target : {"{d}/show.mp2", "{d}/showlink.mp2"}) {
        SCOPED_TRACE(target);
        const Snapshot before = TakeSnapshot(dir.Path());
        test::RunResult run = Append({"{d}/add.mp2", target});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // Nothing else changes and no temporary file is left beside the target.
        ExpectFolder(before, TakeSnapshot(dir.Path()), {{In("{d}/show.mp2"), ReadBytes(In("{d}/show.mp2"))}});
        // The folder comparison above accepts whatever the target now holds as its new content;
        // this line is what checks that content.
        EXPECT_EQ(ReadBytes(In("{d}/show.mp2")), before.at(In("{d}/show.mp2")).bytes + add);
    }
    EXPECT_EQ(ReadBytes(In("{d}/show.mp2")), show + add + add);
}

TEST_F(AppendCommandTest, RefusalsAndFailuresLeaveEveryFileAsItWas)
{
    // The disk may not be mountable where the test runs, so the files for it are made only when it
    // is.
    SmallDisk small(In("{d}/small"), "64k");
    const bool haveSmall = small.Mounted();
    if (haveSmall) {
        // 40 KiB already lie on a disk of 64 KiB, which leaves at most 24 KiB, too little for an
        // addition of 30 KiB.
        test::WriteFile(In("{d}/small/show.mp2"), AudioLike(40 * 1024, 3));
        test::WriteFile(In("{d}/big.mp2"), AudioLike(30 * 1024, 4));
    }
    const std::string tryHelp = "korvane-cli: try 'korvane-cli --help'\n";
    struct Case {
        const char* name;
        std::vector<std::string> operands;
        int status;
        std::string err;
        bool needsSmall = false;
    };
    // Status 1 stands for a problem with the files and 2 for a wrong number of operands, which
    // also adds the hint about --help. The link cases show that the two files are compared by
    // identity and not by name, while the message still names the target as it was given.
    const Case cases[] = {
        {.name = "a target that is not MPEG-1 audio",
         .operands = {"{d}/add.mp2", "{d}/notes.txt"},
         .status = 1,
         .err = "korvane-cli: {d}/notes.txt: This is not a MPEG-1 Audio file !\n"},
        {.name = "the addition's own name",
         .operands = {"{d}/add.mp2", "{d}/add.mp2"},
         .status = 1,
         .err = "korvane-cli: {d}/add.mp2: Cannot overwrite source file !\n"},
        {.name = "a symbolic link to the addition",
         .operands = {"{d}/addlink.mp2", "{d}/add.mp2"},
         .status = 1,
         .err = "korvane-cli: {d}/add.mp2: Cannot overwrite source file !\n"},
        {.name = "a hard link of the addition",
         .operands = {"{d}/add.mp2", "{d}/addhard.mp2"},
         .status = 1,
         .err = "korvane-cli: {d}/addhard.mp2: Cannot overwrite source file !\n"},
        {.name = "a missing addition",
         .operands = {"{d}/none.mp2", "{d}/show.mp2"},
         .status = 1,
         .err = "korvane-cli: cannot open {d}/none.mp2: No such file or directory\n"},
        {.name = "a missing target",
         .operands = {"{d}/add.mp2", "{d}/none.mp2"},
         .status = 1,
         .err = "korvane-cli: cannot open {d}/none.mp2: No such file or directory\n"},
        {.name = "a folder as target",
         .operands = {"{d}/add.mp2", "{d}"},
         .status = 1,
         .err = "korvane-cli: {d} is not a regular file\n"},
        // Every read of this file fails: the first page of the program's own memory
        // is never mapped.
        {.name = "an addition that cannot be read",
         .operands = {"/proc/self/mem", "{d}/show.mp2"},
         .status = 1,
         .err = "korvane-cli: cannot read /proc/self/mem: Input/output error\n"},
        {.name = "a disk with no room for the new content",
         .operands = {"{d}/big.mp2", "{d}/small/show.mp2"},
         .status = 1,
         .err = "korvane-cli: cannot append to {d}/small/show.mp2: No space left on device\n",
         .needsSmall = true},
        {.name = "one operand",
         .operands = {"{d}/add.mp2"},
         .status = 2,
         .err = "korvane-cli: usage: korvane-cli append ADDITION TARGET [--force]\n" + tryHelp},
        {.name = "three operands",
         .operands = {"{d}/add.mp2", "{d}/show.mp2", "{d}/show.mp2"},
         .status = 2,
         .err = "korvane-cli: a word too many: '{d}/show.mp2'; usage: korvane-cli append ADDITION TARGET [--force]\n" +
                tryHelp},
    };
    // Collects the cases left out, so that the test can name them at the end instead of passing
    // silently.
    std::vector<std::string> unchecked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsSmall && !haveSmall) {
            unchecked.push_back(c.name);
            continue;
        }
        // Taken anew for each case, so that a change is blamed on the case that made it.
        const Snapshot before = TakeSnapshot(dir.Path());
        test::RunResult run = Append(c.operands);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // The whole of standard error must match, so an extra line fails as well as a wrong one.
        EXPECT_EQ(run.err, In(c.err));
        // The empty list allows no change at all, neither to the target nor by a file left behind.
        ExpectFolder(before, TakeSnapshot(dir.Path()), {});
    }
    // Only a real small disk shows these; where none can be mounted the test says so.
    if (!unchecked.empty())
        GTEST_SKIP() << "not checked: " << ::testing::PrintToString(unchecked) << ": " << small.Why();
}

} // namespace
} // namespace korvane
