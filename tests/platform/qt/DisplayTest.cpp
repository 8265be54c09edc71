// SPDX-License-Identifier: GPL-2.0-or-later
// No display, no task: the platform is chosen and its display tried before Qt
// starts, so that the program can refuse the task with its own message instead of
// being ended by Qt.

#include "platform/qt/DisplayProbe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::qttest {
namespace {

using platform::qt::ChoosePlatform;
using platform::qt::PlatformChoice;

// An X display number with no server behind it.
std::string DeadDisplay()
{
    // Takes the first number from 90 to 299 that has no socket file: with X90 and X91 present, the
    // result is ":92". Only the file's absence counts, as no connection is tried, so the number is
    // free at the moment of the check but is not reserved.
    for (int n = 90; n < 300; ++n) {
        struct stat info {};
        // Appended, not concatenated: GCC 12 at -O3 warns falsely of a literal put
        // before a string.
        std::string number = std::to_string(n);
        std::string socket = "/tmp/.X11-unix/X";
        socket += number;
        if (::stat(socket.c_str(), &info) != 0) {
            std::string display = ":";
            display += number;
            return display;
        }
    }
    return ":299";
}

// Sets (or, for nullopt, removes) environment variables and puts them back after.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values)
    {
        for (const auto& [name, value] : values) {
            // getenv returns a pointer into the environment, which a later setenv or unsetenv may
            // invalidate, so the old value is copied into a string before the variable changes. A
            // variable that was missing is saved as nullopt, which keeps it apart from one that
            // was set but empty.
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ~ScopedEnvironment()
    {
        // A variable that did not exist before is removed again, not left behind as an empty one.
        // This also runs when a failed ASSERT returns early from the test.
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DisplayProbe, ChoosesAReachablePlatformOrNone)
{
    const std::optional<std::string> unset;
    struct Case {
        const char* name;
        // nullopt removes a variable for the case. One that is not listed keeps whatever value the
        // test program itself was started with, so a case must name each variable its result
        // depends on.
        std::map<std::string, std::optional<std::string>> environment;
        std::vector<std::string> arguments;
        // nullopt means that no platform can be started; otherwise both the name and the
        // chosenByUs flag must match.
        std::optional<PlatformChoice> expected;
    };
    const std::string dead = DeadDisplay();
    // A single name comes back whole, options included, with the flag false. A list is cut down to
    // one entry with the flag true: "nosuchplatform;offscreen" gives "offscreen".
    const std::vector<Case> cases{
        {.name = "offscreen asked for",
         .environment = {{"QT_QPA_PLATFORM", "offscreen"}},
         .arguments = {},
         .expected = PlatformChoice{"offscreen", false}},
        {.name = "options stay with the name",
         .environment = {{"QT_QPA_PLATFORM", "offscreen:fontengine=freetype"}},
         .arguments = {},
         .expected = PlatformChoice{"offscreen:fontengine=freetype", false}},
        {.name = "first of a list that can start",
         .environment = {{"QT_QPA_PLATFORM", "nosuchplatform;offscreen"}},
         .arguments = {},
         .expected = PlatformChoice{"offscreen", true}},
        {.name = "command line before environment",
         .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", unset}},
         .arguments = {"-platform", "offscreen"},
         .expected = PlatformChoice{"offscreen", false}},
        {.name = "xcb without DISPLAY",
         .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", unset}},
         .arguments = {},
         .expected = std::nullopt},
        {.name = "xcb with no server",
         .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", dead}},
         .arguments = {},
         .expected = std::nullopt},
        {.name = "xcb with no server on the command line",
         .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", unset}},
         .arguments = {"-display", dead},
         .expected = std::nullopt},
        {.name = "an unknown platform",
         .environment = {{"QT_QPA_PLATFORM", "nosuchplatform"}},
         .arguments = {},
         .expected = std::nullopt},
        {.name = "nothing asked, no display",
         .environment =
             {{"QT_QPA_PLATFORM", unset}, {"DISPLAY", unset}, {"WAYLAND_DISPLAY", unset}, {"XDG_SESSION_TYPE", unset}},
         .arguments = {},
         .expected = std::nullopt},
        {.name = "Wayland session without a compositor",
         .environment = {{"QT_QPA_PLATFORM", unset},
                         {"DISPLAY", unset},
                         {"WAYLAND_DISPLAY", "korvane-no-such-socket"},
                         {"XDG_SESSION_TYPE", "wayland"}},
         .arguments = {},
         .expected = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // It needs a name: an unnamed temporary would put the old values back at the end of this
        // statement, before ChoosePlatform runs. Destroyed at the end of each round, it lets the
        // next case start from the original environment.
        ScopedEnvironment environment(c.environment);
        std::vector<std::string> words{"korvane"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        // argv points into the strings of words, so words must be complete by now; adding to it
        // later could move the strings and leave these pointers dangling.
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        // Laid out like main's argv, with a closing null that the count leaves out: "-platform
        // offscreen" makes a count of 3 and 4 entries.
        argv.push_back(nullptr);
        const std::optional<PlatformChoice> choice = ChoosePlatform(static_cast<int>(words.size()), argv.data());
        // An ASSERT, because the lines below read c.expected whenever there is a choice; it must
        // be known to hold a value by then.
        ASSERT_EQ(choice.has_value(), c.expected.has_value());
        if (choice) {
            EXPECT_EQ(choice->name, c.expected->name);
            EXPECT_EQ(choice->chosenByUs, c.expected->chosenByUs);
        }
    }
}

TEST(DisplayProbe, KnowsTheInstalledPlugins)
{
    // These two expectations need Qt's offscreen and xcb plugins on the machine that runs the
    // test.
    EXPECT_TRUE(platform::qt::PlatformPluginInstalled("offscreen"));
    EXPECT_TRUE(platform::qt::PlatformPluginInstalled("xcb"));
    EXPECT_FALSE(platform::qt::PlatformPluginInstalled("nosuchplatform"));
    EXPECT_FALSE(platform::qt::X11DisplayReachable(DeadDisplay()));
}

#ifdef KORVANE_PROGRAM
TEST(DisplayProbe, TheProgramWithoutADisplaySaysSoAndEndsWith255)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/korvane-qt-nodisplay-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    struct Case {
        const char* name;
        // Pasted into the env command after its other -u options. It may therefore start with a -u
        // of its own, and an assignment here wins over the earlier removal, as DISPLAY does in the
        // last case.
        std::string environment;
    };
    const std::vector<Case> cases{
        {"nothing asked, no DISPLAY", "-u QT_QPA_PLATFORM"},
        {"xcb, no DISPLAY", "QT_QPA_PLATFORM=xcb"},
        {"xcb, dead DISPLAY", "QT_QPA_PLATFORM=xcb DISPLAY=" + DeadDisplay()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE " + c.environment +
                                    " XDG_DATA_HOME='" + root.string() + "' '" KORVANE_PROGRAM "' >'" +
                                    (root / "out").string() + "' 2>'" + (root / "err").string() + "' </dev/null";
        const int status = std::system(command.c_str());
        // system returns a wait status, not an exit code. A program ended by abort would show up
        // as a signal here or as 134 from the shell, so neither can pass for the 255 expected
        // below.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        std::ifstream err(root / "err");
        std::stringstream text;
        text << err.rdbuf();
        const std::string message = text.str();
        EXPECT_FALSE(message.empty());
        // Exactly one line: further output from Qt on standard error would raise the count and
        // fail the case.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_EQ(fs::file_size(root / "out"), 0u);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

TEST(DisplayProbe, TheCommandLineIsReadBeforeAnyDisplay)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/korvane-qt-arguments-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    // Built by appending: GCC 12 warns falsely of overlapping copies in a literal
    // put before a string.
    auto quoted = [](const fs::path& path) {
        // Single quotes are enough because these paths come from the fixed pattern above and hold
        // no quote themselves.
        std::string text = "'";
        text += path.string();
        text += "'";
        return text;
    };
    auto slurp = [](const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    struct Case {
        const char* name;
        // Goes into the shell command unquoted, so "a.mp2 b.mp2" arrives as two arguments; a path
        // must be quoted in the table.
        std::string arguments;
        int status;
        std::string outStart; // what standard output begins with
        std::string err;      // a piece of standard error; empty: nothing at all
    };
    const std::vector<Case> cases{
        {.name = "help", .arguments = "--help", .status = 0, .outStart = "Usage: korvane [FILE]\n", .err = ""},
        {.name = "version",
         .arguments = "--version",
         .status = 0,
         .outStart = "korvane " KORVANE_VERSION "\n",
         .err = ""},
        {.name = "unknown option",
         .arguments = "--frames=exact",
         .status = 2,
         .outStart = "",
         .err = "korvane: unknown option '--frames=exact'\ntry 'korvane --help'\n"},
        {.name = "two files", .arguments = "a.mp2 b.mp2", .status = 2, .outStart = "", .err = "only one FILE"},
        {.name = "a toolkit option without its value",
         .arguments = "-platform",
         .status = 2,
         .outStart = "",
         .err = "needs a value"},
        {.name = "a file that is not there",
         .arguments = quoted(root / "none.mp2"),
         .status = 1,
         .outStart = "",
         .err = "none.mp2: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With every display variable removed, a program that looked for a display first would
        // fail for that reason; statuses 0, 1 and 2 show that the arguments were handled before
        // it.
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM";
        // This folder is deliberately not created here, so finding it after the run means that the
        // program made it.
        command += " XDG_DATA_HOME=" + quoted(root / "data");
        command += " '" KORVANE_PROGRAM "' ";
        command += c.arguments;
        // The shell truncates both files on each run, so a case never sees the output of the one
        // before.
        command += " >" + quoted(root / "out");
        command += " 2>" + quoted(root / "err");
        command += " </dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string out = slurp(root / "out"), err = slurp(root / "err");
        // Empty needs its own branch: a comparison of the first 0 characters would accept any
        // output.
        if (c.outStart.empty())
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out.substr(0, c.outStart.size()), c.outStart) << out;
        // The same holds here, since find of an empty string succeeds at position 0 in any text.
        if (c.err.empty())
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(root / "data")) << "the program's folder is made only by a window's start";
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
#endif

} // namespace
} // namespace korvane::qttest
