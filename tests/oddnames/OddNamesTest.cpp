// SPDX-License-Identifier: GPL-2.0-or-later
// Files whose names hold whatever a file system allows: blanks, quotes, ';', '$(...)'
// and backquotes, a leading '-', non-ASCII UTF-8 and a newline. Each operation must
// work on exactly the file named, and start nothing but what it should: a name that
// a shell would run as a command would create the canary file, which must never
// appear.

#include "program/app/AppFixture.h"
#include "TestSupport.h"

#include "cli/CliSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvane::testing {
namespace {

using platform::RecordingBackend;

struct OddName {
    const char* what;
    std::string name;
};

// Each name ends in ".mp2", as the open dialog's filter wants it; none holds a '/'.
const std::vector<OddName>& OddNames()
{
    static const std::vector<OddName> names = {
        {"blanks", "  take one  of two .mp2"},
        {"quotes", "it's \"quoted\".mp2"},
        {"a semicolon", "a;touch canary;.mp2"},
        {"a command substitution", "$(touch canary).mp2"},
        {"backquotes and a variable", "`touch canary`$HOME.mp2"},
        {"a leading dash", "-rf.mp2"},
        {"a leading double dash", "--help.mp2"},
        {"non-ASCII UTF-8", "Bj\xc3\xb6rk \xe2\x99\xaa \xe6\x97\xa5\xe6\x9c\xac.mp2"},
        {"a newline", "line\nbreak.mp2"},
        {"all of them", "- a'b\"c;d$(touch canary)`touch canary`\n\xe2\x99\xaa.mp2"},
    };
    return names;
}

// A real MP2 made once per test program, and its frame starts.
struct Source {
    std::string why;
    Bytes bytes;
    std::vector<std::size_t> starts;
};

const Source& RealSource()
{
    static const Source source = [] {
        Source made;
        test::TempDir work;
        std::optional<std::string> wav = test::MakeWav(work, made.why);
        if (!wav)
            return made;
        if (!test::FindProgram("twolame")) {
            made.why = "twolame is not installed (Debian package twolame)";
            return made;
        }
        const std::string mp2 = work.File("source.mp2");
        test::RunResult encoded = test::Run({"twolame", "--quiet", "-b", "128", *wav, mp2});
        std::optional<Bytes> bytes = test::ReadFile(mp2);
        if (encoded.status != 0 || !bytes) {
            made.why = "twolame could not make an MP2: " + encoded.err;
            return made;
        }
        made.bytes = *bytes;
        made.starts = test::ReferenceStarts(made.bytes);
        return made;
    }();
    return source;
}

// Frames first..last of the source as an extraction writes them.
Bytes Frames(std::size_t first, std::size_t last)
{
    const Source& source = RealSource();
    const auto begin = source.bytes.begin() + static_cast<std::ptrdiff_t>(source.starts[first - 1]);
    const auto end = source.bytes.begin() + static_cast<std::ptrdiff_t>(source.starts[last]);
    // Sized once and copied into, rather than grown from one byte: the frames land
    // in place without the vector moving its first byte around.
    Bytes frames(1 + static_cast<std::size_t>(end - begin));
    frames[0] = 0xFF;
    std::copy(begin, end, frames.begin() + 1);
    return frames;
}

Bytes Join(const Bytes& one, const Bytes& other)
{
    Bytes joined = one;
    joined.insert(joined.end(), other.begin(), other.end());
    return joined;
}

// The message boxes among the lines of a log.
Lines Boxes(const Lines& lines)
{
    Lines boxes;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(boxes),
                 [](const std::string& line) { return line.rfind("box ", 0) == 0; });
    return boxes;
}

std::string Question(const std::string& text)
{
    return "box owner=main " + platform::Quoted(text) + " \"Information\" 36";
}

class OddNamesTest : public AppTest {
protected:
    std::string WinIni() const override { return "[Telvask]\nPlayer=" + (root / "players" / "play").string() + "\n"; }

    void SetUp() override
    {
        AppTest::SetUp();
        if (!RealSource().why.empty())
            GTEST_SKIP() << RealSource().why;
        files = root / "files";
        players = root / "players";
        std::filesystem::create_directories(files);
        std::filesystem::create_directories(players);
        player = std::make_unique<RecordingPlayer>(players);
    }

    std::vector<Lines> Played(std::size_t expected) { return player->Played(expected); }

    // Where a shell run by mistake would have made the canary: the program's folder
    // (its current directory), the files' folder (the command line's), the players'
    // folder and the test's root.
    void ExpectNoCanary()
    {
        // A player's shell would have run by now: Played waits for every player.
        for (const auto& place : {folder, files, players, root})
            EXPECT_FALSE(std::filesystem::exists(place / "canary")) << "a name was run as a command in " << place;
    }

    std::filesystem::path files;
    std::filesystem::path players;
    std::unique_ptr<RecordingPlayer> player;
};

TEST_F(OddNamesTest, TheWindowOpensExtractsSavesAppendsAndPlaysExactlyTheNamedFile)
{
    const Source& source = RealSource();
    const Bytes part = Frames(2, 3);
    Start();
    for (const OddName& odd : OddNames()) {
        SCOPED_TRACE(odd.what);
        const std::string path = (files / odd.name).string();
        const std::string saved = path + " saved.mp2";
        const std::string copy = path + " part.mp2";
        const std::string joined = path + " joined.mp2";
        WriteFile(path, source.bytes);
        WriteText(saved, "an older file of that name");
        WriteFile(joined, source.bytes);

        // Open source.
        Lines opened = Open(path);
        EXPECT_EQ(Boxes(opened), Lines{});
        EXPECT_EQ(Window().document.sourceName, path);
        EXPECT_EQ(Doc().FrameCount, static_cast<std::int32_t>(source.starts.size()));

        // Play source: the player gets the name as its one argument.
        EXPECT_EQ(Command(CM_PLAY_SOURCE), (Lines{"exec " + platform::Quoted(Doc().PlayerCommand) + " " +
                                                  platform::Quoted(path) + " 1 -> started"}));
        EXPECT_EQ(Played(1), (std::vector<Lines>{{path}}));

        // Save the whole file over an older file of an odd name, with both questions.
        rec.AnswerBox(platform::IDYES);
        rec.AnswerFile(saved);
        rec.AnswerBox(platform::IDYES);
        EXPECT_EQ(Boxes(Command(CM_SAVE_AS)), (Lines{Question("No source selection active. Saving whole file ?"),
                                                     Question("File " + saved + " already exists. Overwrite ?")}));
        EXPECT_EQ(ReadFile(saved), source.bytes);

        // Play target plays what was saved.
        Command(CM_PLAY_TARGET);
        EXPECT_EQ(Played(1), (std::vector<Lines>{{saved}}));

        // Set selection extracts from exactly that file.
        rec.AnswerDialog({RecordingBackend::Set(ID_FIRST_FRAME, "2"), RecordingBackend::Set(ID_LAST_FRAME, "3"),
                          RecordingBackend::Press(ID_SELECTION_OK)});
        EXPECT_EQ(Boxes(Command(CM_SET_SELECTION)), Lines{});
        EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), part);

        // Save the selection under a new odd name: no question.
        rec.AnswerFile(copy);
        EXPECT_EQ(Boxes(Command(CM_SAVE_AS)), Lines{});
        EXPECT_EQ(ReadFile(copy), part);

        // Append the selection to an odd-named MP2.
        rec.AnswerFile(joined);
        EXPECT_EQ(Boxes(Command(CM_APPEND_TO)), Lines{});
        EXPECT_EQ(ReadFile(joined), Join(source.bytes, part));
        Command(CM_PLAY_TARGET);
        EXPECT_EQ(Played(1), (std::vector<Lines>{{joined}}));

        // The source is as it was, and nothing else appeared beside the files.
        EXPECT_EQ(ReadFile(path), source.bytes);
        ExpectNoCanary();
        for (const auto& name : {path, saved, copy, joined})
            std::filesystem::remove(name);
        EXPECT_TRUE(std::filesystem::is_empty(files));
    }
}

// Runs korvane-cli in a folder, without a shell and with no standard input.
test::RunResult CliIn(const std::filesystem::path& folder, std::vector<std::string> arguments)
{
    // The names are the point here, on byte buffers of the window's frame rule.
    arguments.insert(arguments.begin() + 1, "--frames=pattern");
    arguments.insert(arguments.begin(), KORVANE_CLI);
    return test::RunIn(folder.string(), arguments);
}

TEST_F(OddNamesTest, TheCommandLineTakesEachNameAsOneOperand)
{
    const Source& source = RealSource();
    const Bytes part = Frames(2, 3);
    const std::string frames = "Frames: " + std::to_string(source.starts.size()) + "\n";
    for (const OddName& odd : OddNames()) {
        SCOPED_TRACE(odd.what);
        const std::string path = (files / odd.name).string();
        const std::string copy = path + " part.mp2";
        const std::string joined = path + " joined.mp2";
        WriteFile(path, source.bytes);
        WriteFile(joined, source.bytes);

        test::RunResult info = CliIn(files, {"info", path});
        EXPECT_EQ(info.status, 0) << info.err;
        // The plain text shows control characters escaped, so no name can break its line.
        EXPECT_EQ(info.out.rfind("Source: " + cli::PrintableName(path) + "\n", 0), 0u) << info.out;
        EXPECT_NE(info.out.find(frames), std::string::npos) << info.out;

        test::RunResult json = CliIn(files, {"info", "--json", path});
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.out.rfind("{\"source\": " + cli::JsonString(path) + ", ", 0), 0u) << json.out;

        test::RunResult extract = CliIn(files, {"extract", path, copy, "2", "3"});
        EXPECT_EQ(extract.status, 0) << extract.err;
        EXPECT_EQ(ReadFile(copy), part);

        test::RunResult append = CliIn(files, {"append", copy, joined});
        EXPECT_EQ(append.status, 0) << append.err;
        EXPECT_EQ(ReadFile(joined), Join(source.bytes, part));
        EXPECT_EQ(ReadFile(path), source.bytes);
        EXPECT_EQ(ReadFile(copy), part);

        ExpectNoCanary();
        for (const auto& name : {path, copy, joined})
            std::filesystem::remove(name);
        EXPECT_TRUE(std::filesystem::is_empty(files));
    }
}

TEST_F(OddNamesTest, NamesThatLookLikeOptions)
{
    // Only words that begin with "--" are options, and "--" ends them: a name with
    // one leading dash is an operand as it stands, and any name is one after "--"
    // or written as ./name.
    const Source& source = RealSource();
    const Bytes part = Frames(1, 2);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::vector<std::pair<std::string, Bytes>> files; // what the folder holds afterwards, beside the sources
    };
    const Case cases[] = {
        {.what = "one dash, as it stands", .arguments = {"info", "-rf.mp2"}, .status = 0, .files = {}},
        {.what = "one dash, after --", .arguments = {"info", "--", "-rf.mp2"}, .status = 0, .files = {}},
        {.what = "one dash, as ./", .arguments = {"info", "./-rf.mp2"}, .status = 0, .files = {}},
        {.what = "two dashes, after --", .arguments = {"info", "--", "--help.mp2"}, .status = 0, .files = {}},
        {.what = "two dashes, as ./", .arguments = {"info", "./--help.mp2"}, .status = 0, .files = {}},
        {.what = "two dashes, as they stand, are an unknown option",
         .arguments = {"info", "--help.mp2"},
         .status = 2,
         .files = {}},
        {.what = "extract between dashed names, after --",
         .arguments = {"extract", "--", "-rf.mp2", "-x.mp2", "1", "2"},
         .status = 0,
         .files = {{"-x.mp2", part}}},
        {.what = "extract between dashed names, as they stand",
         .arguments = {"extract", "-rf.mp2", "-x.mp2", "1", "2"},
         .status = 0,
         .files = {{"-x.mp2", part}}},
        {.what = "extract to a double-dashed name, as ./",
         .arguments = {"extract", "./-rf.mp2", "./--x.mp2", "1", "2"},
         .status = 0,
         .files = {{"--x.mp2", part}}},
        {.what = "extract to a double-dashed name as it stands is refused",
         .arguments = {"extract", "-rf.mp2", "--x.mp2", "1", "2"},
         .status = 2,
         .files = {}},
        {.what = "append between dashed names, after --",
         .arguments = {"append", "--", "-rf.mp2", "--help.mp2"},
         .status = 0,
         .files = {{"--help.mp2", Join(source.bytes, source.bytes)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(files);
        std::filesystem::create_directories(files);
        WriteFile(files / "-rf.mp2", source.bytes);
        WriteFile(files / "--help.mp2", source.bytes);

        test::RunResult run = CliIn(files, c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0 && c.arguments[0] == "info") {
            EXPECT_NE(run.out.find("Frames: " + std::to_string(source.starts.size()) + "\n"), std::string::npos);
        }

        std::map<std::string, Bytes> expected = {{"-rf.mp2", source.bytes}, {"--help.mp2", source.bytes}};
        for (const auto& [name, bytes] : c.files)
            expected[name] = bytes;
        std::map<std::string, Bytes> found;
        for (const auto& entry : std::filesystem::directory_iterator(files))
            found[entry.path().filename().string()] = ReadFile(entry.path());
        EXPECT_EQ(found, expected);
    }
}

} // namespace
} // namespace korvane::testing
