// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli started as careless users and scripts start it: standard output
// closed, standard output onto one of the inputs, words the command does not take,
// a folder given where a file is asked for. Each is told and leaves every file as
// it was. The sources are real lame and twolame encodes made here.

#include "CliRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane {
namespace {

using test::Bytes;
using test::Cli;

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

class CommandLineFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ffmpeg", "lame", "twolame"})
            if (!test::FindProgram(tool))
                GTEST_SKIP() << tool << " is not installed; the README's test command installs it";
        const test::RunResult made =
            Shell("ffmpeg -nostdin -loglevel error -f lavfi -i sine=f=440:d=12:r=44100 -ac 2 tone.wav && "
                  "lame --quiet -b 128 tone.wav a.mp3 && lame --quiet -V 4 tone.wav b.mp3 && "
                  "twolame --quiet tone.wav c.mp2 && rm tone.wav");
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Runs the script with sh in the test's folder; "CLI" in it stands for korvane-cli.
    test::RunResult Shell(std::string script) const
    {
        for (std::size_t at = script.find("CLI"); at != std::string::npos; at = script.find("CLI", at))
            script.replace(at, 3, "'" KORVANE_CLI "'");
        return test::RunIn(dir.Path(), {"sh", "-c", script});
    }

    // The files of the folder and their bytes.
    std::map<std::string, std::optional<Bytes>> Contents() const
    {
        std::map<std::string, std::optional<Bytes>> contents;
        for (const std::string& name : NamesIn(dir.Path()))
            contents[name] = test::ReadFile(dir.File(name));
        return contents;
    }

    test::TempDir dir;
};

// With standard output closed, the unnamed work file of an output for "-" would be
// the lowest free descriptor, 1, and the copy "to standard output" would read and
// write that one file until the disk is full. The size limit of the shell ends
// such a run at 10 MB instead of letting it fill the disk.
TEST_F(CommandLineFaults, ClosedStandardOutputIsRefusedAndTakesNoFile)
{
    const auto before = Contents();
    const std::string closed = "korvane-cli: cannot write standard output: Bad file descriptor\n";
    struct Case {
        const char* name;
        std::string command;
    } cases[] = {
        {.name = "extract to standard output", .command = "CLI extract a.mp3 - 1 100"},
        {.name = "extract by times", .command = "CLI extract a.mp3 - --from 1 --to 5"},
        {.name = "join to standard output", .command = "CLI join a.mp3 b.mp3 -o -"},
        {.name = "join of one input", .command = "CLI join b.mp3 -o -"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const test::RunResult run = Shell("ulimit -f 20000; exec >&-; " + k.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, closed);
        EXPECT_EQ(Contents(), before);
    }
    // With every standard stream closed, a file output is written as ever, and a
    // listing for the closed standard output is a failure, not text in some file.
    const test::RunResult listed = Shell("exec <&- >&-; CLI extract a.mp3 cut.mp3 1 100 && CLI info a.mp3");
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, closed);
    const test::RunResult open = Shell("CLI extract a.mp3 - 1 100");
    ASSERT_EQ(open.status, 0) << open.err;
    EXPECT_EQ(test::ReadFile(dir.File("cut.mp3")), Bytes(open.out.begin(), open.out.end()));
    ::unlink(dir.File("cut.mp3").c_str());
    EXPECT_EQ(Contents(), before);
}

// Standard output that is one of the inputs, by any name, is refused as cat refuses
// it: writing there would change the source while it is read.
TEST_F(CommandLineFaults, StandardOutputOntoAnInputIsRefused)
{
    ASSERT_EQ(::link(dir.File("a.mp3").c_str(), dir.File("hard.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("a.mp3", dir.File("soft.mp3").c_str()), 0);
    const auto before = Contents();
    struct Case {
        const char* name;
        std::string command, err;
    } cases[] = {
        {.name = "read and write onto the source",
         .command = "CLI extract a.mp3 - 1 10 1<> a.mp3",
         .err = "korvane-cli: a.mp3: input file is output file\n"},
        {.name = "appended onto the source by times",
         .command = "CLI extract a.mp3 - --from 1 >> a.mp3",
         .err = "korvane-cli: a.mp3: input file is output file\n"},
        {.name = "onto a hard link of the source",
         .command = "CLI extract a.mp3 - 1 10 >> hard.mp3",
         .err = "korvane-cli: a.mp3: input file is output file\n"},
        {.name = "join onto its second input",
         .command = "CLI join b.mp3 a.mp3 -o - >> a.mp3",
         .err = "korvane-cli: a.mp3: input file is output file\n"},
        {.name = "join onto its first input through a link",
         .command = "CLI join soft.mp3 b.mp3 -o - 1<> a.mp3",
         .err = "korvane-cli: soft.mp3: input file is output file\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const test::RunResult run = Shell(k.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, k.err);
        EXPECT_EQ(Contents(), before);
    }
    // Onto another file it is written as ever.
    const test::RunResult other = Shell("CLI join a.mp3 b.mp3 -o - >> c.mp2");
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_GT(test::ReadFile(dir.File("c.mp2"))->size(), before.at("c.mp2")->size());
}

// A word the command does not take is a usage error, whatever stands around it;
// none of them writes anything.
TEST_F(CommandLineFaults, StrayWordsAreUsageErrors)
{
    const std::string tryHelp = "korvane-cli: try 'korvane-cli --help'\n";
    const std::string extractUsage = "usage: korvane-cli extract SOURCE OUTPUT FIRST LAST [--force] [--from TIME] "
                                     "[--to TIME] [--fade-in TIME] [--fade-out TIME] "
                                     "[--fade-curve CURVE]\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {.name = "a time after --from",
         .arguments = {"extract", "a.mp3", "out.mp3", "--from", "1:30", "2:45"},
         .err = "korvane-cli: a word too many: '2:45'; " + extractUsage + tryHelp},
        {.name = "a time before --to",
         .arguments = {"extract", "a.mp3", "out.mp3", "1:30", "--to", "2:45"},
         .err = "korvane-cli: a word too many: '1:30'; " + extractUsage + tryHelp},
        {.name = "frames beside the times",
         .arguments = {"extract", "a.mp3", "out.mp3", "1", "2", "--to", "5"},
         .err = "korvane-cli: a word too many: '1'; " + extractUsage + tryHelp},
        // A word of one dash is a name, as any operand may be; here one too many.
        {.name = "a dashed word after the times",
         .arguments = {"extract", "a.mp3", "out.mp3", "--from", "1:30", "-f"},
         .err = "korvane-cli: a word too many: '-f'; " + extractUsage + tryHelp},
        {.name = "a dashed word for split",
         .arguments = {"split", "a.mp3", "--every", "5", "-n"},
         .err = "korvane-cli: a word too many: '-n'; usage: korvane-cli split SOURCE"},
        {.name = "a word too many for split",
         .arguments = {"split", "a.mp3", "--every", "5", "out"},
         .err = "korvane-cli: a word too many: 'out'; usage: korvane-cli split SOURCE"},
        {.name = "a word too many for append",
         .arguments = {"append", "a.mp3", "b.mp3", "c.mp2"},
         .err =
             "korvane-cli: a word too many: 'c.mp2'; usage: korvane-cli append ADDITION TARGET [--force]\n" + tryHelp},
    };
    const auto before = Contents();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> arguments;
        for (const std::string& word : k.arguments)
            arguments.push_back(word.find(".mp") != std::string::npos ? dir.File(word) : word);
        const test::RunResult run = Cli(arguments);
        EXPECT_EQ(run.status, 2);
        std::string err = k.err;
        for (const char* file : {"a.mp3", "b.mp3", "c.mp2"})
            if (std::size_t at = err.find(std::string("'") + file + "'"); at != std::string::npos)
                err.replace(at + 1, std::string(file).size(), dir.File(file));
        EXPECT_EQ(run.err.substr(0, err.size()), err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Contents(), before);
    }
    // A negative frame number is still a number, refused as a range.
    const test::RunResult negative = Cli({"extract", dir.File("a.mp3"), dir.File("out.mp3"), "-1", "5"});
    EXPECT_EQ(negative.status, 1);
    EXPECT_NE(negative.err.find("FIRST and LAST must satisfy"), std::string::npos) << negative.err;
}

// info of a folder shows the audio files in it, by their names' order, and nothing
// of its other files or of its subfolders.
TEST_F(CommandLineFaults, InfoOfAFolderShowsItsAudioFiles)
{
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0700), 0);
    ASSERT_EQ(::link(dir.File("a.mp3").c_str(), dir.File("sub/d.mp3").c_str()), 0);
    test::WriteFile(dir.File("notes.txt"), {'n'});
    for (const std::string& folder : {dir.Path(), dir.Path() + "/"}) {
        SCOPED_TRACE(folder);
        const test::RunResult run = Cli({"info", "--json", folder});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> sources;
        for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1)
            sources.push_back(test::JsonText(run.out.substr(at, run.out.find('\n', at) - at), "source"));
        const std::string prefix = dir.Path() + "/";
        EXPECT_EQ(sources, (std::vector<std::string>{prefix + "a.mp3", prefix + "b.mp3", prefix + "c.mp2"}));
    }
    // The threshold's message names the range it takes.
    const test::RunResult low = Cli({"split", dir.File("a.mp3"), "--silence", "--threshold", "-150"});
    EXPECT_EQ(low.status, 2);
    EXPECT_EQ(low.err.rfind("korvane-cli: --threshold takes a level in dBFS from -140 up to below 0, such as -48\n", 0),
              0u)
        << low.err;
}

} // namespace
} // namespace korvane
