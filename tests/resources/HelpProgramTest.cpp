// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-help as a program: a file it cannot show ends it at once with a
// non-zero exit and one line on standard error; a page starts a window.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts the real viewer as a child process and judges it by its wait status, its output and
// whether it outlives a deadline. RunViewer does all the process work and returns a ViewerRun; the
// tests choose arguments and a deadline and read the result. The refusal tests allow plenty of
// time and expect an early end, while the window test allows little and expects the deadline to
// pass. POSIX leaves the declaration of `environ` to the program, and RunViewer copies from it.
extern char** environ;

namespace {

const std::string Viewer = KORVANE_HELP_VIEWER;
const std::string HelpDir = std::string(KORVANE_RESOURCES_DIR) + "/help";

// `status` is the raw value from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS.
// `exited` is also true for a child that a signal ended by itself.
struct ViewerRun {
    bool exited = false; // false when it was still running at the deadline
    int status = -1;
    std::string out;
    std::string err;
};

// Reads up to end of file, which a pipe reports only once every write end is closed, the parent's
// own copy included.
std::string Drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Runs the viewer on the offscreen platform with `args`; a run still going at
// the deadline is ended and reported as not exited.
ViewerRun RunViewer(const std::vector<std::string>& args, std::chrono::milliseconds deadline)
{
    ViewerRun run;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);

    // The two settings come first and inherited entries of the same names are dropped, so the
    // child sees one value for each.
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=/tmp"};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.push_back(entry);
    }
    // The pointers lead into the strings of `env`, so that vector must be complete before this
    // loop and stay unchanged until the spawn.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{Viewer};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, Viewer.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's write ends are closed next, since Drain would otherwise wait for an end of file
    // that never comes.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    pid_t done = 0;
    // waitpid gives 0 while the child runs and its pid once it has ended. It is asked before the
    // clock is looked at, so a child that ends during the last sleep still counts as exited.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == pid) {
        run.exited = true;
        run.status = status;
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // The pipes are read only after the child is gone, so its output has to fit in the pipe
    // buffers.
    run.out = Drain(outPipe[0]);
    run.err = Drain(errPipe[0]);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return run;
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* named; // a piece of the one line on standard error
};

TEST(HelpProgram, FileItCannotShowEndsItWithOneLine)
{
    // Exit 1 goes with a file that cannot be shown, exit 2 with no file given. The Qt option case
    // puts the file name behind two other arguments.
    const std::array<Refusal, 4> cases{{
        {.name = "missing file",
         .args = {"/nonexistent/korvane/WINHELP.HLP"},
         .exitCode = 1,
         .named = "/nonexistent/korvane/WINHELP.HLP"},
        {.name = "a folder", .args = {HelpDir}, .exitCode = 1, .named = "is not a help file"},
        {.name = "missing file after a Qt option",
         .args = {"-platform", "offscreen", "/nonexistent/x.html"},
         .exitCode = 1,
         .named = "/nonexistent/x.html"},
        {.name = "no file at all", .args = {}, .exitCode = 2, .named = "usage: korvane-help FILE"},
    }};
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewerRun run = RunViewer(c.args, std::chrono::seconds(20));
        ASSERT_TRUE(run.exited) << "still running";
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), c.exitCode);
        EXPECT_TRUE(run.out.empty()) << run.out;
        // Must stop the test when empty, because back() on an empty string is undefined.
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.back(), '\n');
        // The first line break must also be the last byte: for "abc\n" both sides are 3, while a
        // second line would put the first break earlier.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
}

TEST(HelpProgram, NameWithALineBreakStillGivesOneLine)
{
    // If the name were printed as it is, its own line break would come before the one that ends
    // the message.
    const ViewerRun run = RunViewer({"/nonexistent/two\nlines.html"}, std::chrono::seconds(20));
    ASSERT_TRUE(run.exited);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST(HelpProgram, PageOpensAWindowThatStaysUntilClosed)
{
    // The viewer shows the page and waits for the user: it is still running
    // when the test ends it.
    const ViewerRun run = RunViewer({HelpDir + "/WINHELP.HLP"}, std::chrono::milliseconds(1500));
    EXPECT_FALSE(run.exited) << "ended by itself, status " << run.status << ": " << run.err;
}

} // namespace
