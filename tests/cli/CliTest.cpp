// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli as a user meets it: the built program, run on files in a temporary
// folder, with its exit status, standard output and standard error.

#include "engine/pattern/FrameScanner.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

using test::Bytes;

// None of the four bytes is 0xFF, so the only frame starts in a buffer built from them are the
// 0xFF 0xFB pairs written out beside them.
constexpr std::uint8_t a = 0x11, b = 0x22, c = 0x33, d = 0x44;
// Eight bytes with frame starts at offsets 0 and 4. The counts, ranges and outputs the tests below
// expect are worked out by hand from this buffer, so a change here changes them too.
const Bytes TwoFrames = {0xFF, 0xFB, a, b, 0xFF, 0xFB, c, d};

// The option goes in first, while index 1 is still the place after the command; the program's path
// then pushes both back. {"info", F} becomes {KORVANE_CLI, "info", "--frames=pattern", F}. A list
// that is empty or begins with "--", such as {"--help"}, gets no frame rule, since there is no
// command to take it.
test::RunResult Cli(std::vector<std::string> arguments, const std::string& stdoutPath = {})
{
    // These cases hold the window's frame rule: byte buffers of a few frame starts.
    if (!arguments.empty() && arguments.front().rfind("--", 0) != 0)
        arguments.insert(arguments.begin() + 1, "--frames=pattern");
    arguments.insert(arguments.begin(), KORVANE_CLI);
    return test::Run(arguments, stdoutPath);
}

// The search goes on behind the text just put in, so a replacement that itself contains the
// searched text is not replaced again and the loop ends. The searched text must not be empty: an
// empty one is found at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and its own set of files, whatever an earlier test replaced or added.
class CliTest : public ::testing::Test {
protected:
    // The sources, the file that must survive and the two links are made before each test. A
    // failed ASSERT here keeps the test's body from running on a half-made folder.
    void SetUp() override
    {
        test::WriteFile(dir.File("two.mp2"), TwoFrames);
        // Plain letters hold no 0xFF byte and so no frame start, which is what makes this file one
        // that is not MPEG audio.
        test::WriteFile(dir.File("notes.txt"), test::Repeat('n', 3000));
        // The bytes spell "keep" and are no audio, so a test can tell at once whether the file was
        // replaced.
        test::WriteFile(dir.File("existing.mp2"), {'k', 'e', 'e', 'p'});
        // A hard link and a symbolic link lead to the same file as two.mp2 although the paths
        // differ, so a comparison of path texts would not find that source and output are one. The
        // hard link also gives two.mp2 a second name, yet the cases below expect the message about
        // the source, not the one about other hard links.
        ASSERT_EQ(::link(dir.File("two.mp2").c_str(), dir.File("hardlink.mp2").c_str()), 0);
        ASSERT_EQ(::symlink(dir.File("two.mp2").c_str(), dir.File("symlink.mp2").c_str()), 0);
    }
    // "{d}" in a text stands for the folder.
    std::string In(const std::string& text) const { return ReplaceAll(text, "{d}", dir.Path()); }
    // Works on a copy, so the tables of cases keep their "{d}" and can be expanded again.
    std::vector<std::string> In(const std::vector<std::string>& texts) const
    {
        std::vector<std::string> out;
        for (const std::string& text : texts)
            out.push_back(In(text));
        return out;
    }

    test::TempDir dir;
};

// Each case is one command line that must fail. Status 2 stands for a command line that is wrong
// in itself, status 1 for one that is well formed but cannot be carried out on these files.
TEST_F(CliTest, RefusalsAndUsageErrors)
{
    // The 2 is the frame count of TwoFrames. Numbers that do not fit 32 bits, such as 3000000000,
    // are expected to get this same message and not the one for words that are no numbers.
    const std::string wrongRange = "korvane-cli: Wrong frame parameters ! {d}/two.mp2 has 2 frames; FIRST and LAST "
                                   "must satisfy 1 <= FIRST <= LAST <= 2\n";
    // Second line of most usage errors. The two cases of a FIRST that is not a number have status
    // 2 without it.
    const std::string tryHelp = "korvane-cli: try 'korvane-cli --help'\n";
    // A file with a second name, which a replacement would leave with the old bytes.
    test::WriteFile(dir.File("shared.mp2"), {'o', 'l', 'd'});
    // The folder is empty only of audio: it gets a text file, so the refusal has to come from
    // looking at the names and not from finding no entries.
    ASSERT_EQ(::mkdir(dir.File("empty").c_str(), 0700), 0);
    test::WriteFile(dir.File("empty/notes.txt"), {'n'});
    // The second name raises the link count of shared.mp2 to 2, which is what the refusal under
    // --force depends on. The file must be written before it can be linked.
    ASSERT_EQ(::link(dir.File("shared.mp2").c_str(), dir.File("shared-too.mp2").c_str()), 0);
    // The initializers name the fields and must keep this order. The error text is the whole of
    // standard error, compared exactly, with "{d}" still in it until the loop expands it.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {.name = "info of a missing file",
         .arguments = {"info", "{d}/missing.mp2"},
         .status = 1,
         .err = "korvane-cli: cannot open {d}/missing.mp2: No such file or directory\n"},
        {.name = "info of a folder without audio files",
         .arguments = {"info", "{d}/empty"},
         .status = 1,
         .err = "korvane-cli: {d}/empty: this folder holds no MPEG audio file (.mp1, .mp2, .mp3, .mpa, .m1a, "
                ".m2a)\n"},
        {.name = "info of a text file",
         .arguments = {"info", "{d}/notes.txt"},
         .status = 1,
         .err = "korvane-cli: {d}/notes.txt: This is not a MPEG-1 Audio file !\n"},
        {.name = "extract of a missing file",
         .arguments = {"extract", "{d}/missing.mp2", "{d}/out.mp2", "1", "1"},
         .status = 1,
         .err = "korvane-cli: cannot open {d}/missing.mp2: No such file or directory\n"},
        {.name = "extract of a text file",
         .arguments = {"extract", "{d}/notes.txt", "{d}/out.mp2", "1", "1"},
         .status = 1,
         .err = "korvane-cli: {d}/notes.txt: This is not a MPEG-1 Audio file !\n"},
        {.name = "first frame 0",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "0", "1"},
         .status = 1,
         .err = wrongRange},
        {.name = "first above last",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "2", "1"},
         .status = 1,
         .err = wrongRange},
        {.name = "last beyond the count",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "1", "3"},
         .status = 1,
         .err = wrongRange},
        {.name = "negative first",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "-1", "1"},
         .status = 1,
         .err = wrongRange},
        {.name = "first not a number",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "x", "1"},
         .status = 2,
         .err = "korvane-cli: FIRST and LAST are frame numbers, not 'x'\n"},
        {.name = "last not a number",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "abc", "5"},
         .status = 2,
         .err = "korvane-cli: FIRST and LAST are frame numbers, not 'abc'\n"},
        {.name = "times by the byte-pattern rule",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "--from", "1"},
         .status = 2,
         .err =
             "korvane-cli: the byte-pattern rule knows no times: give FIRST and LAST, or leave out --frames=pattern\n" +
             tryHelp},
        {.name = "last beyond 32 bits",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "1", "3000000000"},
         .status = 1,
         .err = wrongRange},
        {.name = "first below 32 bits",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "-3000000000", "1"},
         .status = 1,
         .err = wrongRange},
        {.name = "existing output",
         .arguments = {"extract", "{d}/two.mp2", "{d}/existing.mp2", "1", "1"},
         .status = 1,
         .err = "korvane-cli: {d}/existing.mp2 exists; give --force to replace it\n"},
        // What is wrong with the source is told before what is wrong with the output.
        {.name = "a text file onto an existing output",
         .arguments = {"extract", "{d}/notes.txt", "{d}/existing.mp2", "1", "1"},
         .status = 1,
         .err = "korvane-cli: {d}/notes.txt: This is not a MPEG-1 Audio file !\n"},
        {.name = "output is the source",
         .arguments = {"extract", "{d}/two.mp2", "{d}/two.mp2", "1", "1", "--force"},
         .status = 1,
         .err = "korvane-cli: {d}/two.mp2: Cannot overwrite source file !\n"},
        {.name = "output is the source by another path",
         .arguments = {"extract", "{d}/two.mp2", "{d}/./two.mp2", "1", "1", "--force"},
         .status = 1,
         .err = "korvane-cli: {d}/./two.mp2: Cannot overwrite source file !\n"},
        {.name = "output is a hard link to the source",
         .arguments = {"extract", "{d}/two.mp2", "{d}/hardlink.mp2", "1", "1", "--force"},
         .status = 1,
         .err = "korvane-cli: {d}/hardlink.mp2: Cannot overwrite source file !\n"},
        {.name = "output is a symbolic link to the source",
         .arguments = {"extract", "{d}/two.mp2", "{d}/symlink.mp2", "1", "1", "--force"},
         .status = 1,
         .err = "korvane-cli: {d}/symlink.mp2: Cannot overwrite source file !\n"},
        {.name = "source is a link to the output",
         .arguments = {"extract", "{d}/symlink.mp2", "{d}/two.mp2", "1", "1", "--force"},
         .status = 1,
         .err = "korvane-cli: {d}/two.mp2: Cannot overwrite source file !\n"},
        {.name = "output in a missing folder",
         .arguments = {"extract", "{d}/two.mp2", "{d}/nowhere/out.mp2", "1", "1"},
         .status = 1,
         .err = "korvane-cli: cannot create {d}/nowhere/out.mp2: No such file or directory\n"},
        {.name = "an output with other hard links",
         .arguments = {"extract", "{d}/two.mp2", "{d}/shared.mp2", "1", "1", "--force"},
         .status = 1,
         .err = "korvane-cli: {d}/shared.mp2: has other hard links; it is left as it is, since only this name would "
                "get the new bytes\n"},
        {.name = "a device as output",
         .arguments = {"extract", "{d}/two.mp2", "/dev/full", "1", "2", "--force"},
         .status = 1,
         .err = "korvane-cli: /dev/full is not a regular file\n"},
        {.name = "no command", .arguments = {}, .status = 2, .err = "korvane-cli: no command given\n" + tryHelp},
        {.name = "unknown command",
         .arguments = {"play", "{d}/two.mp2"},
         .status = 2,
         .err = "korvane-cli: unknown command 'play'\n" + tryHelp},
        {.name = "info without a file",
         .arguments = {"info"},
         .status = 2,
         .err = "korvane-cli: usage: korvane-cli info FILE... [--json]\n" + tryHelp},
        {.name = "an option given twice",
         .arguments = {"info", "--json", "{d}/two.mp2", "--json"},
         .status = 2,
         .err = "korvane-cli: option '--json' given twice\n" + tryHelp},
        {.name = "a word too many",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "1", "1", "2"},
         .status = 2,
         .err =
             "korvane-cli: a word too many: '2'; usage: korvane-cli extract SOURCE OUTPUT FIRST LAST [--force] [--from "
             "TIME] [--to TIME] [--fade-in TIME] [--fade-out TIME] [--fade-curve CURVE]\n" +
             tryHelp},
        {.name = "a word after --version",
         .arguments = {"--version", "extra"},
         .status = 2,
         .err = "korvane-cli: a word too many after --version: 'extra'\n" + tryHelp},
        {.name = "option of another command",
         .arguments = {"info", "--force", "{d}/two.mp2"},
         .status = 2,
         .err = "korvane-cli: unknown option '--force' for info\n" + tryHelp},
        {.name = "extract without LAST",
         .arguments = {"extract", "{d}/two.mp2", "{d}/out.mp2", "1"},
         .status = 2,
         .err = "korvane-cli: usage: korvane-cli extract SOURCE OUTPUT FIRST LAST [--force] [--from TIME] [--to TIME] "
                "[--fade-in TIME] [--fade-out TIME] [--fade-curve CURVE]\n" +
                tryHelp},
    };
    for (const Case& k : cases) {
        // Adds the case's name to any failure inside this round; without it a failure would show
        // only the line, which all cases share.
        SCOPED_TRACE(k.name);
        test::RunResult run = Cli(In(k.arguments));
        EXPECT_EQ(run.status, k.status);
        EXPECT_EQ(run.err, In(k.err));
        // A refusal leaves standard output empty, so a script that reads it does not take an error
        // for a result.
        EXPECT_EQ(run.out, "");
        // Nothing was touched: no output made, the source and the existing file whole.
        EXPECT_FALSE(test::Exists(dir.File("out.mp2")));
        // Checked after every case because the cases share these files: damage done by one would
        // otherwise show up as a puzzling failure of a later one. For the link cases this also
        // catches a write that went through the link into the source.
        EXPECT_EQ(test::ReadFile(dir.File("two.mp2")), TwoFrames);
        // The parentheses keep the commas inside the braces from being taken as separators of the
        // macro's arguments.
        EXPECT_EQ(test::ReadFile(dir.File("existing.mp2")), (Bytes{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(test::ReadFile(dir.File("shared.mp2")), (Bytes{'o', 'l', 'd'}));
    }
}

TEST_F(CliTest, HelpAndVersion)
{
    test::RunResult help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("korvane-cli info FILE... [--json]\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("korvane-cli extract SOURCE OUTPUT FIRST LAST [--force] [--from TIME] [--to TIME] "
                            "[--fade-in TIME] [--fade-out TIME] [--fade-curve CURVE]\n"),
              std::string::npos);

    // Here the helper does add --frames=pattern, between the command and --help, so this also
    // holds that help is given with another option in front of it.
    test::RunResult commandHelp = Cli({"extract", "--help"});
    EXPECT_EQ(commandHelp.status, 0);
    // Searching backwards from position 0 can match only at the very start, so the usage line has
    // to be the first thing printed, not just be somewhere in the text.
    EXPECT_EQ(commandHelp.out.rfind("Usage: korvane-cli extract SOURCE OUTPUT FIRST LAST [--force] [--from TIME] [--to "
                                    "TIME] [--fade-in TIME] [--fade-out TIME] [--fade-curve CURVE]\n",
                                    0),
              0u);

    test::RunResult version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // KORVANE_VERSION must be a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(version.out, "korvane-cli " KORVANE_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(CliTest, InfoShowsThePanelsTexts)
{
    // 0xFF 0xFB 0x11 0x22: Layer III without CRC; index 1, 44.1 kHz, private;
    // stereo, neither copyright nor original.
    test::RunResult run = Cli({dir.File("two.mp2"), "info"});
    EXPECT_EQ(run.status, 2) << "the command comes first";

    run = Cli({"info", dir.File("two.mp2")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The lowest bit of 0xFB is set, hence "not protected"; the upper half of 0x11 is bit rate
    // index 1, 32 kbit/s in Layer III, and its lowest bit is the private bit. The texts describe
    // the first frame: the second, with 0x33 0x44, would read as 48 kbit/s, joint stereo and
    // original.
    EXPECT_EQ(run.out, "Source: " + dir.File("two.mp2") +
                           "\n"
                           "Bytes: 8\n"
                           "Frames: 2\n"
                           "Audio type: Layer 3, Stereo\n"
                           "Rates: 44.1 kHz, 32000 bits/s\n"
                           "Protection: not protected, private\n"
                           "Copyright: not copyrigthed, no original\n");
}

TEST_F(CliTest, JsonEscapesTheName)
{
    // One name with each kind of trouble: a quote, a backslash, a tab, a control byte, a valid
    // two-byte UTF-8 letter and a byte that is not valid UTF-8. The dashes and the dot also end
    // the hex escapes, which would otherwise swallow following characters that are hex digits.
    const std::string name = "we\"ird\\na\tme\x01-\xC3\xA9-\xFF.mp2";
    test::WriteFile(dir.File(name), TwoFrames);
    test::RunResult run = Cli({"info", "--json", dir.File(name)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The UTF-8 letter passes unchanged, while the invalid byte becomes the replacement character
    // U+FFFD. The folder's path is put in unescaped, so it must hold nothing that JSON escapes.
    // The codes are the header's raw bits: layerCode 1 means Layer III.
    EXPECT_EQ(run.out, "{\"source\": \"" + dir.Path() +
                           "/we\\\"ird\\\\na\\tme\\u0001-\xC3\xA9-\\ufffd.mp2\", \"fileSize\": 8, \"frameCount\": 2, "
                           "\"layerCode\": 1, \"protectionBit\": 1, \"bitrateIndex\": 1, \"samplingIndex\": 0, "
                           "\"privateBit\": 1, \"modeCode\": 0, \"copyrightBit\": 0, \"originalBit\": 0}\n");
}

// A range that stops before the last frame ends with one byte more, the 0xFF of the next frame:
// frame 1 gives five bytes, frame 2, the last, gives four, and both together give the eight of the
// source.
TEST_F(CliTest, ExtractWritesTheFrames)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Bytes output;
    } cases[] = {
        {.name = "first frame",
         .arguments = {"extract", "{d}/two.mp2", "{d}/first.mp2", "1", "1"},
         .output = {0xFF, 0xFB, a, b, 0xFF}},
        {.name = "last frame, with a plus sign",
         .arguments = {"extract", "{d}/two.mp2", "{d}/last.mp2", "+2", "2"},
         .output = {0xFF, 0xFB, c, d}},
        {.name = "through a link to the source",
         .arguments = {"extract", "{d}/symlink.mp2", "{d}/whole.mp2", "1", "2"},
         .output = TwoFrames},
        {.name = "replacing with --force",
         .arguments = {"extract", "--force", "{d}/two.mp2", "{d}/existing.mp2", "2", "2"},
         .output = {0xFF, 0xFB, c, d}},
        {.name = "an output that begins with dashes",
         .arguments = {"extract", "{d}/two.mp2", "--", "--odd.mp2", "1", "1"},
         .output = {0xFF, 0xFB, a, b, 0xFF}},
    };
    // The programs started below inherit this folder, and the check reads "--odd.mp2" relative to
    // it as well. The change holds for the whole process, so KORVANE_CLI must be a path that still
    // works from there.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0); // for the relative "--odd.mp2"
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::RunResult run = Cli(In(k.arguments));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "");
        // The output is the third word from the end in every case, as only FIRST and LAST follow
        // it. Counting from the front would fail for the cases with --force or "--" before it.
        EXPECT_EQ(test::ReadFile(In(k.arguments[k.arguments.size() - 3])), k.output);
        EXPECT_EQ(test::ReadFile(dir.File("two.mp2")), TwoFrames);
    }
}

// Every write to /dev/full fails for lack of space. As an OUTPUT argument the device is refused
// before that; as standard output it lets the write itself fail, and the program must report this
// instead of ending with status 0 and a lost listing.
TEST_F(CliTest, OutputThatCannotBeWritten)
{
    test::RunResult run = Cli({"info", dir.File("two.mp2")}, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "korvane-cli: cannot write standard output: No space left on device\n");
}

// On files made by a real encoder: the panel's texts and the JSON codes, and an
// extraction that holds exactly its frames.
TEST_F(CliTest, RealLayerTwoFile)
{
    // The skip also leaves the test body, so nothing below runs without the encoder.
    if (!test::FindProgram("twolame"))
        GTEST_SKIP() << "twolame is not installed; the README's test command installs it";
    std::string why;
    std::optional<std::string> wav = test::MakeWav(dir, why);
    if (!wav)
        GTEST_SKIP() << why;
    const std::string mp2 = dir.File("tones.mp2");
    // The bit rate and the stereo mode are fixed here because the expected texts depend on them:
    // 192 kbit/s is index 10 in the Layer II table, which the JSON must show.
    ASSERT_EQ(test::Run({"twolame", "--quiet", "-b", "192", "-m", "s", *wav, mp2}).status, 0);
    const Bytes bytes = *test::ReadFile(mp2);
    // The frame starts come from a separate reference in the test support, so the program's count
    // is not checked against itself.
    const std::vector<std::size_t> starts = test::ReferenceStarts(bytes);
    // The extraction below reads starts[7]; this bound stops the test before it could index past
    // the end.
    ASSERT_GT(starts.size(), 10u);
    // Size and count are taken from the file at hand, so the test does not depend on how many
    // frames the installed encoder makes.
    const std::string size = std::to_string(bytes.size()), frames = std::to_string(starts.size());

    test::RunResult info = Cli({"info", mp2});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, "Source: " + mp2 + "\nBytes: " + size + "\nFrames: " + frames +
                            "\n"
                            "Audio type: Layer 2, Stereo\n"
                            "Rates: 44.1 kHz, 192000 bits/s\n"
                            "Protection: not protected, not private\n"
                            "Copyright: not copyrigthed, original\n");

    // The option stands after the file here and before it in JsonEscapesTheName; both orders must
    // work.
    test::RunResult json = Cli({"info", mp2, "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\"source\": \"" + mp2 + "\", \"fileSize\": " + size + ", \"frameCount\": " + frames +
                            ", \"layerCode\": 2, \"protectionBit\": 1, \"bitrateIndex\": 10, \"samplingIndex\": 0, "
                            "\"privateBit\": 0, \"modeCode\": 0, \"copyrightBit\": 0, \"originalBit\": 1}\n");

    test::RunResult extract = Cli({"extract", mp2, dir.File("part.mp2"), "3", "7"});
    EXPECT_EQ(extract.status, 0);
    EXPECT_EQ(extract.err, "");
    // Frames 3 to 7 run from starts[2] up to starts[7], the start of frame 8. The 0xFF in front
    // fits starts that point just behind a frame's 0xFF: in TwoFrames those would be 1 and 5, and
    // 0xFF plus bytes 1 to 4 is the five-byte output expected for its first frame.
    const Bytes expected = test::Concat({{0xFF},
                                         Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(starts[2]),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(starts[7]))});
    EXPECT_EQ(test::ReadFile(dir.File("part.mp2")), expected);

    // One frame past the end is the smallest range that must fail, so an error of one in the limit
    // shows.
    test::RunResult beyond = Cli({"extract", mp2, dir.File("beyond.mp2"), "1", std::to_string(starts.size() + 1)});
    EXPECT_EQ(beyond.status, 1);
    // Only the fixed part of the message is looked for, as the path and the frame count in the
    // rest differ from run to run.
    EXPECT_NE(beyond.err.find("Wrong frame parameters !"), std::string::npos);
    EXPECT_FALSE(test::Exists(dir.File("beyond.mp2")));
}

} // namespace
} // namespace korvane
