// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli under the faults of real use: eight appends to one target at once,
// signals at random moments of long work, FIFOs with a writer waiting, devices and
// pipes given as files, a full disk, a user who may keep the group but not the
// owner, access control lists, and names of the longest length.

#include "SafetyTesting.h"
#include "SmallDisk.h"

#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using safetytest::AudioLike;
using safetytest::Ended;
using safetytest::NamesIn;
using test::Bytes;

class CliSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        files = dir.File("files");
        logs = dir.File("logs");
        ASSERT_EQ(::mkdir(files.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(logs.c_str(), 0700), 0);
        // Open for every user, for the case run with dropped privileges.
        ASSERT_EQ(::chmod(files.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    }

    std::string File(const std::string& name) const { return files + "/" + name; }

    // The files made here are MPEG-1 audio for the window's byte pattern, not frames
    // an encoder would write, so the commands run on the pattern rule unless a case
    // asks for the exact frames.
    Ended Cli(std::vector<std::string> arguments, std::chrono::milliseconds limit = 60s)
    {
        if (!arguments.empty() && std::none_of(arguments.begin(), arguments.end(),
                                               [](const std::string& a) { return a.rfind("--frames=", 0) == 0; }))
            arguments.insert(arguments.begin() + 1, "--frames=pattern");
        arguments.insert(arguments.begin(), KORVANE_CLI);
        return safetytest::RunFor(arguments, logs, limit);
    }

    test::TempDir dir;
    std::string files, logs;
};

// Eight appends started at once onto one target: each either says it failed or its
// addition is in the target, whole, after the target's old bytes; none is lost.
TEST_F(CliSafetyTest, EightParallelAppendsKeepEveryAddition)
{
    const Bytes old = AudioLike(300000, 1);
    std::vector<Bytes> additions;
    for (int i = 0; i < 8; ++i)
        additions.push_back(AudioLike(40000 + 997 * static_cast<std::size_t>(i), static_cast<std::uint8_t>(10 + i)));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::WriteFile(File("target.mp2"), old);
        for (std::size_t i = 0; i < additions.size(); ++i)
            test::WriteFile(File("add" + std::to_string(i) + ".mp2"), additions[i]);
        const std::set<std::string> before = NamesIn(files);
        std::vector<safetytest::Started> runs;
        for (std::size_t i = 0; i < additions.size(); ++i)
            runs.push_back(safetytest::Start({KORVANE_CLI, "append", "--frames=pattern",
                                              File("add" + std::to_string(i) + ".mp2"), File("target.mp2")},
                                             logs));
        std::vector<bool> succeeded;
        for (const auto& run : runs) {
            Ended ended = safetytest::Wait(run);
            EXPECT_TRUE(ended.exited) << ended.err;
            EXPECT_TRUE(ended.status == 0 || ended.status == 1) << ended.err;
            if (ended.status == 1) {
                EXPECT_NE(ended.err, "") << "a failure that says nothing";
            }
            succeeded.push_back(ended.status == 0);
        }
        EXPECT_EQ(NamesIn(files), before) << "a temporary was left";

        // Walk the target: the old bytes, then the additions of the successful runs,
        // each exactly once, in some order.
        const Bytes target = *test::ReadFile(File("target.mp2"));
        ASSERT_GE(target.size(), old.size());
        EXPECT_TRUE(std::equal(old.begin(), old.end(), target.begin()));
        std::vector<bool> found(additions.size(), false);
        std::size_t at = old.size();
        while (at < target.size()) {
            bool matched = false;
            for (std::size_t i = 0; i < additions.size() && !matched; ++i) {
                const Bytes& add = additions[i];
                if (!found[i] && at + add.size() <= target.size() &&
                    std::equal(add.begin(), add.end(), target.begin() + static_cast<std::ptrdiff_t>(at))) {
                    found[i] = matched = true;
                    at += add.size();
                }
            }
            ASSERT_TRUE(matched) << "bytes at " << at << " are no addition";
        }
        for (std::size_t i = 0; i < additions.size(); ++i)
            EXPECT_EQ(found[i], static_cast<bool>(succeeded[i])) << "addition " << i;
    }
}

// The same with the exact frames, on real Layer II audio: every append that says it
// succeeded has its frames in the target.
TEST_F(CliSafetyTest, EightParallelExactAppendsKeepEveryAddition)
{
    if (!test::FindProgram("twolame"))
        GTEST_SKIP() << "twolame is not installed; the README's test command installs it";
    std::string why;
    std::optional<std::string> wav = test::MakeWav(dir, why);
    if (!wav)
        GTEST_SKIP() << why;
    ASSERT_EQ(test::Run({"twolame", "--quiet", *wav, File("real.mp2")}).status, 0);
    auto frames = [&](const std::string& name) {
        Ended info = Cli({"info", "--json", "--frames=exact", name});
        std::size_t at = info.out.find("\"frameCount\": ");
        return at == std::string::npos ? -1 : std::stol(info.out.substr(at + 14));
    };
    const long each = frames(File("real.mp2"));
    ASSERT_GT(each, 10);
    ASSERT_EQ(::rename(File("real.mp2").c_str(), File("target.mp2").c_str()), 0);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(std::filesystem::copy_file(File("target.mp2"), File("add" + std::to_string(i) + ".mp2")));
    std::vector<safetytest::Started> runs;
    for (int i = 0; i < 8; ++i)
        runs.push_back(safetytest::Start(
            {KORVANE_CLI, "append", File("add" + std::to_string(i) + ".mp2"), File("target.mp2")}, logs));
    long succeeded = 0;
    for (const auto& run : runs) {
        Ended ended = safetytest::Wait(run);
        EXPECT_TRUE(ended.status == 0 || (ended.status == 1 && !ended.err.empty())) << ended.err;
        succeeded += ended.status == 0;
    }
    EXPECT_EQ(frames(File("target.mp2")), each * (1 + succeeded));
    EXPECT_EQ(NamesIn(files).size(), 9u) << "a temporary was left";
}

// The bytes a process has read so far, as the system counts them.
std::optional<std::uint64_t> BytesRead(pid_t pid)
{
    std::optional<Bytes> io = test::ReadFile("/proc/" + std::to_string(pid) + "/io");
    if (!io)
        return std::nullopt;
    std::string text(io->begin(), io->end());
    std::size_t at = text.find("rchar: ");
    if (at == std::string::npos)
        return std::nullopt;
    return std::stoull(text.substr(at + 7));
}

// One signal at random moments of a long append or of a long extraction, three
// times each.
struct Interruption {
    int signal;
    bool appending;
};

class CliInterruptionTest : public CliSafetyTest, public ::testing::WithParamInterface<Interruption> {};

// The sanitizers make korvane-cli many times slower, so their runs take files a
// quarter of the size: long enough still for every signal to land in the middle of
// the work.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t LongWorkSize = 5u << 20;
#else
constexpr std::size_t LongWorkSize = 20u << 20;
#endif

// SIGINT, SIGTERM, SIGHUP and SIGKILL at random moments of a long append and a long
// extraction: afterwards the folder holds the same names as before (plus the whole
// output, when the extraction finished first), and the target holds either its old
// bytes or its old bytes and the whole addition.
TEST_P(CliInterruptionTest, LeavesNoFragmentAndNoTemporary)
{
    const auto [signal, appending] = GetParam();
    const std::size_t targetSize = LongWorkSize, additionSize = LongWorkSize / 5;
    Bytes oldTarget, addition, part;
    std::vector<std::string> command;
    auto succeeds = [&](std::vector<std::string> arguments) {
        Ended ended = Cli(arguments);
        EXPECT_EQ(ended.status, 0) << ended.err;
    };
    if (appending) {
        safetytest::WriteAudioLike(File("target.mp2"), targetSize, 1);
        safetytest::WriteAudioLike(File("add.mp2"), additionSize, 2);
        oldTarget = *test::ReadFile(File("target.mp2"));
        addition = *test::ReadFile(File("add.mp2"));
        test::WriteFile(File("spare.mp2"), oldTarget);
        succeeds({"append", File("add.mp2"), File("spare.mp2")});
        ASSERT_EQ(::unlink(File("spare.mp2").c_str()), 0);
        command = {"append", "--frames=pattern", File("add.mp2"), File("target.mp2")};
    } else {
        safetytest::WriteAudioLike(File("source.mp2"), LongWorkSize, 3);
        Ended info = Cli({"info", "--frames=pattern", File("source.mp2"), "--json"});
        ASSERT_EQ(info.status, 0);
        std::size_t at = info.out.find("\"frameCount\": ");
        ASSERT_NE(at, std::string::npos);
        const std::string framesText = info.out.substr(at + 14, info.out.find(',', at) - at - 14);
        command = {"extract", "--frames=pattern", File("source.mp2"), File("part.mp2"), "1", framesText};
        succeeds(command);
        part = *test::ReadFile(File("part.mp2"));
        ASSERT_EQ(::unlink(File("part.mp2").c_str()), 0);
    }

    const std::set<std::string> before = NamesIn(files);
    std::mt19937 random(20261223u + static_cast<unsigned>(signal) * 2u + appending);
    int interrupted = 0, runs = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // The moment is chosen by how far the command has read (the append reads
        // the target and the addition, the extraction its source at least once),
        // so that a busy machine cannot let a whole run slip by before it.
        const std::uint64_t whole = appending ? targetSize + additionSize : LongWorkSize;
        std::uniform_int_distribution<std::uint64_t> moment(1, whole * 4 / 5);
        std::vector<std::string> argv{KORVANE_CLI};
        argv.insert(argv.end(), command.begin(), command.end());
        safetytest::Started run = safetytest::Start(argv, logs);
        const std::uint64_t threshold = moment(random);
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < until;) {
            std::optional<std::uint64_t> read = BytesRead(run.pid);
            if (!read || *read >= threshold)
                break;
            // A run that has ended (not yet waited for) reads no more.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == run.pid)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::kill(run.pid, signal);
        Ended ended = safetytest::Wait(run);
        ++runs;
        if (ended.signal == signal)
            ++interrupted;
        else
            EXPECT_EQ(ended.status, 0) << "neither interrupted nor done: " << ended.err;

        std::set<std::string> now = NamesIn(files);
        if (!appending && now.erase("part.mp2")) {
            EXPECT_EQ(test::ReadFile(File("part.mp2")), part) << "a partial output";
            ::unlink(File("part.mp2").c_str());
        }
        EXPECT_EQ(now, before) << "a file was left in the target's folder";
        if (appending) {
            Bytes target = *test::ReadFile(File("target.mp2"));
            if (target.size() != oldTarget.size()) {
                EXPECT_TRUE(target == test::Concat({oldTarget, addition})) << "the target is neither old nor whole";
                test::WriteFile(File("target.mp2"), oldTarget);
            } else {
                EXPECT_TRUE(target == oldTarget) << "the target's old bytes changed";
            }
        }
    }
    // Most signals land inside the work; were none to, the test would show nothing.
    EXPECT_GT(interrupted, runs / 3) << interrupted << " of " << runs << " runs were interrupted";
}

std::string InterruptionName(const Interruption& interruption)
{
    const char* name = interruption.signal == SIGINT    ? "SIGINT"
                       : interruption.signal == SIGTERM ? "SIGTERM"
                       : interruption.signal == SIGHUP  ? "SIGHUP"
                                                        : "SIGKILL";
    return std::string(name) + (interruption.appending ? "_append" : "_extract");
}

void PrintTo(const Interruption& interruption, std::ostream* out) { *out << InterruptionName(interruption); }

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptionTest,
                         ::testing::Values(Interruption{.signal = SIGINT, .appending = true},
                                           Interruption{.signal = SIGINT, .appending = false},
                                           Interruption{.signal = SIGTERM, .appending = true},
                                           Interruption{.signal = SIGTERM, .appending = false},
                                           Interruption{.signal = SIGHUP, .appending = true},
                                           Interruption{.signal = SIGHUP, .appending = false},
                                           Interruption{.signal = SIGKILL, .appending = true},
                                           Interruption{.signal = SIGKILL, .appending = false}),
                         [](const auto& info) { return InterruptionName(info.param); });

// FIFOs, devices and pipes are refused at once, and a program writing into a FIFO is
// not disturbed: it is not let through and not killed, and still writes all of its
// bytes once a real reader comes.
TEST_F(CliSafetyTest, WhatIsNotARegularFileIsRefusedAtOnce)
{
    const Bytes audio = AudioLike(50000, 4);
    test::WriteFile(File("x.mp2"), audio);
    ASSERT_EQ(::mkfifo(File("fifo.mp2").c_str(), 0666), 0);
    ASSERT_EQ(::symlink("/dev/urandom", File("random.mp2").c_str()), 0);
    const std::string x = File("x.mp2"), fifo = File("fifo.mp2");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string notRegular;
        bool exactToo; // the odd file is looked at before x.mp2, which has no exact frames
    } cases[] = {
        {.name = "info of a FIFO", .arguments = {"info", fifo}, .notRegular = fifo, .exactToo = true},
        {.name = "info of a device that never ends",
         .arguments = {"info", "/dev/urandom"},
         .notRegular = "/dev/urandom",
         .exactToo = true},
        {.name = "info of a .mp2 link to it",
         .arguments = {"info", File("random.mp2")},
         .notRegular = File("random.mp2"),
         .exactToo = true},
        {.name = "extract from a FIFO",
         .arguments = {"extract", fifo, File("out.mp2"), "1", "1"},
         .notRegular = fifo,
         .exactToo = true},
        {.name = "extract into a FIFO",
         .arguments = {"extract", x, fifo, "1", "1", "--force"},
         .notRegular = fifo,
         .exactToo = false},
        {.name = "extract into a device",
         .arguments = {"extract", x, "/dev/null", "1", "1", "--force"},
         .notRegular = "/dev/null",
         .exactToo = false},
        {.name = "append onto a FIFO", .arguments = {"append", x, fifo}, .notRegular = fifo, .exactToo = false},
        {.name = "append of a FIFO", .arguments = {"append", fifo, x}, .notRegular = fifo, .exactToo = true},
        {.name = "append of a device",
         .arguments = {"append", "/dev/zero", x},
         .notRegular = "/dev/zero",
         .exactToo = true},
    };
    std::vector<Case> runs(std::begin(cases), std::end(cases));
    for (const Case& k : cases) {
        if (k.exactToo) {
            Case exact = k;
            exact.name = "the same with the exact frames";
            exact.arguments.push_back("--frames=exact");
            runs.push_back(exact);
        }
    }
    for (const Case& k : runs) {
        SCOPED_TRACE(k.name + std::string(": ") + k.arguments[0] + " " + k.arguments[1]);
        // A writer that waits for a reader of the FIFO.
        safetytest::Started writer = safetytest::Start({"sh", "-c", "cat \"$1\" > \"$2\"", "sh", x, fifo}, logs);
        Ended ended = Cli(k.arguments, 20s);
        EXPECT_FALSE(ended.timedOut) << "the command hangs";
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.err, "korvane-cli: " + k.notRegular + " is not a regular file\n");
        EXPECT_EQ(ended.out, "");
        EXPECT_FALSE(test::Exists(File("out.mp2")));
        EXPECT_EQ(test::ReadFile(x), audio);

        // The writer still waits; a real reader now gets every byte it writes.
        EXPECT_EQ(::waitpid(writer.pid, nullptr, WNOHANG), 0) << "the writer was let through or killed";
        safetytest::Started reader = safetytest::Start({"cat", fifo}, logs);
        Ended read = safetytest::Wait(reader, 20s);
        Ended wrote = safetytest::Wait(writer, 20s);
        EXPECT_EQ(wrote.status, 0) << "the writer did not write all of its bytes";
        EXPECT_EQ(read.out.size(), audio.size());
    }

    // Standard input that is a pipe is no file either.
    Ended piped =
        safetytest::RunFor({"sh", "-c", "cat \"$1\" | \"$2\" info /dev/stdin", "sh", x, KORVANE_CLI}, logs, 20s);
    EXPECT_FALSE(piped.timedOut);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "korvane-cli: /dev/stdin is not a regular file\n");
    EXPECT_EQ(piped.out, "");
}

// On a full disk the replaced output keeps its old bytes and no fragment is left;
// the disk is a small tmpfs of the test's own, so the test needs no root.
TEST_F(CliSafetyTest, AFullDiskLeavesTheOldFileAsItWas)
{
    safetytest::WriteAudioLike(File("big.mp2"), 300000, 5);
    // A 256 KiB disk holding a 150 KB file, which then is to be replaced by 300 KB
    // and appended to by 300 KB. After each, the names on the disk and whether the
    // old file is unchanged.
    test::SmallDisk small(dir.File("disk"), "256k");
    if (!small.Mounted())
        GTEST_SKIP() << small.Why();
    const std::string disk = small.Path().string();
    const Bytes big = *test::ReadFile(File("big.mp2"));
    const Bytes old(big.begin(), big.begin() + 150000);
    test::WriteFile(disk + "/old.mp2", old);
    Ended info = Cli({"info", File("big.mp2"), "--json"});
    std::size_t at = info.out.find("\"frameCount\": ");
    ASSERT_NE(at, std::string::npos);
    const std::string frames = info.out.substr(at + 14, info.out.find(',', at) - at - 14);

    Ended extracted = Cli({"extract", "--frames=pattern", "--force", File("big.mp2"), disk + "/old.mp2", "1", frames});
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.err, "korvane-cli: cannot write " + disk + "/old.mp2: No space left on device\n");
    EXPECT_EQ(NamesIn(disk), std::set<std::string>{"old.mp2"});
    EXPECT_EQ(test::ReadFile(disk + "/old.mp2"), old);

    Ended appended = Cli({"append", "--frames=pattern", File("big.mp2"), disk + "/old.mp2"});
    EXPECT_EQ(appended.status, 1);
    EXPECT_EQ(appended.err, "korvane-cli: cannot append to " + disk + "/old.mp2: No space left on device\n");
    EXPECT_EQ(NamesIn(disk), std::set<std::string>{"old.mp2"});
    EXPECT_EQ(test::ReadFile(disk + "/old.mp2"), old);
}

// A split onto a disk that fills on the way writes no part, and says so; a
// replacement that the folder's sticky bit forbids is told as the replacement that
// failed, the old file kept.
TEST_F(CliSafetyTest, FailedSplitsAndReplacementsSayWhatWasLeft)
{
    std::string why;
    const std::optional<std::string> wav = test::MakeWav(dir, why);
    if (!wav || !test::FindProgram("twolame"))
        GTEST_SKIP() << (wav ? "twolame is not installed; the README's test command installs it" : why);
    const std::string mp2 = File("real.mp2");
    ASSERT_EQ(test::Run({"twolame", "--quiet", "-b", "192", *wav, mp2}).status, 0);
    test::SmallDisk small(dir.File("disk"), "48k");
    if (!small.Mounted())
        GTEST_SKIP() << small.Why();
    Ended split = Cli({"split", "--frames=exact", mp2, "--every", "1", "--dir", small.Path().string()});
    EXPECT_EQ(split.status, 1);
    EXPECT_NE(split.err.find("No space left on device\n"), std::string::npos) << split.err;
    EXPECT_TRUE(split.err.ends_with("korvane-cli: no part was written\n")) << split.err;
    EXPECT_EQ(NamesIn(small.Path().string()), std::set<std::string>{});

    if (::getuid() != 0)
        GTEST_SKIP() << "the sticky folder is checked as root, with two users of lower rights";
    const std::string sticky = dir.File("sticky");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string theirs = sticky + "/theirs.mp2";
    test::WriteFile(theirs, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(::chown(theirs.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    Ended replaced = safetytest::RunFor({"setpriv", "--reuid=1357", "--regid=1357", "--clear-groups", KORVANE_CLI,
                                         "extract", "--force", mp2, theirs, "1", "2"},
                                        logs);
    EXPECT_EQ(replaced.status, 1);
    EXPECT_EQ(replaced.err, "korvane-cli: cannot replace " + theirs + ": Operation not permitted\n");
    EXPECT_EQ(test::ReadFile(theirs), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(NamesIn(sticky), std::set<std::string>{"theirs.mp2"});
}

// An extraction gives its output, ahead of writing it, the room its frames are
// guessed to take from the first frame's bit rate. A stream whose first frame has
// twelve times the bit rate of the others makes the guess for its first 30 seconds
// about four times too large: on a disk too small for the guess the output that
// fits is still written, and where the guess fits, the room the output did not
// take is given back.
TEST_F(CliSafetyTest, RoomGuessedForAnOutputIsGivenBack)
{
    auto frame = [](std::uint8_t bitrateBits, std::size_t length, int number) {
        Bytes bytes(length, static_cast<std::uint8_t>(1 + number % 200));
        bytes[0] = 0xFF, bytes[1] = 0xFD, bytes[2] = bitrateBits, bytes[3] = 0x00;
        return bytes;
    };
    Bytes stream = frame(0xE0, 1253, 0); // 384 kbit/s at 44.1 kHz, Layer II
    for (int i = 1; i < 5000; ++i) {
        const Bytes small = frame(0x10, 104, i); // 32 kbit/s
        stream.insert(stream.end(), small.begin(), small.end());
    }
    test::WriteFile(File("source.mp2"), stream);
    // 30 s are 1,323,000 samples: frames 1 to 1149 of 1152 samples.
    const Bytes part(stream.begin(), stream.begin() + 1253 + 1148 * 104);
    for (const char* size : {"256k", "8m"}) {
        SCOPED_TRACE(std::string("a disk of ") + size);
        test::SmallDisk small(dir.File(std::string("disk-") + size), size);
        if (!small.Mounted())
            GTEST_SKIP() << small.Why();
        const std::string output = small.Path().string() + "/part.mp2";
        Ended extracted = Cli({"extract", "--frames=exact", File("source.mp2"), output, "--from", "0", "--to", "30"});
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_TRUE(test::ReadFile(output) == part);
        struct stat written;
        ASSERT_EQ(::stat(output.c_str(), &written), 0);
        EXPECT_LE(written.st_blocks * 512, written.st_size + 4096) << "room kept beyond the end";
        EXPECT_EQ(NamesIn(small.Path().string()), std::set<std::string>{"part.mp2"});
    }
}

// The target keeps its access control list and extended attributes; a user who may
// write the target and is in its group, but is not its owner, keeps the group and is
// told that the owner could not be kept.
TEST_F(CliSafetyTest, AppendKeepsTheTargetsAttributes)
{
    test::WriteFile(File("add.mp2"), AudioLike(3000, 6));
    test::WriteFile(File("target.mp2"), AudioLike(9000, 7));
    ASSERT_EQ(::chmod(File("target.mp2").c_str(), 0664), 0);
    if (!test::FindProgram("setfacl") || !test::FindProgram("getfacl"))
        GTEST_SKIP() << "setfacl and getfacl (package acl) are needed";
    const std::string uid = std::to_string(::getuid() == 0 ? 4321 : ::getuid());
    if (test::Run({"setfacl", "-m", "u:" + uid + ":rw,g::rw", File("target.mp2")}).status != 0)
        GTEST_SKIP() << "this file system takes no access control lists";
    const bool userAttributes =
        test::Run({"setfattr", "-n", "user.korvane.note", "-v", "kept", File("target.mp2")}).status == 0;
    auto acl = [&] { return test::Run({"getfacl", "--omit-header", "--numeric", File("target.mp2")}).out; };
    const std::string aclBefore = acl();

    Ended ended = Cli({"append", File("add.mp2"), File("target.mp2")});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(acl(), aclBefore);
    if (userAttributes) {
        EXPECT_EQ(test::Run({"getfattr", "--only-values", "-n", "user.korvane.note", File("target.mp2")}).out, "kept");
    }

    if (::getuid() != 0)
        GTEST_SKIP() << "keeping the group without the owner is checked as root, with a user of lower rights";
    // Owned by 4321:2468, written by 1357, who is in group 2468.
    ASSERT_EQ(::chown(File("target.mp2").c_str(), 4321, 2468), 0);
    ASSERT_EQ(::chmod(File("target.mp2").c_str(), 0664), 0);
    const Bytes before = *test::ReadFile(File("target.mp2"));
    Ended dropped = safetytest::RunFor({"setpriv", "--reuid=1357", "--regid=1357", "--groups=2468", KORVANE_CLI,
                                        "append", "--frames=pattern", File("add.mp2"), File("target.mp2")},
                                       logs);
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_EQ(dropped.err,
              "korvane-cli: warning: " + File("target.mp2") + ": could not keep its owner (Operation not permitted)\n");
    struct stat info;
    ASSERT_EQ(::stat(File("target.mp2").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1357u);
    EXPECT_EQ(info.st_gid, 2468u) << "the group was lost with the owner";
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(test::ReadFile(File("target.mp2")), test::Concat({before, *test::ReadFile(File("add.mp2"))}));
    EXPECT_EQ(NamesIn(files), (std::set<std::string>{"add.mp2", "target.mp2"}));
}

// Refusals and reports that tell the truth: a target with other hard links is left
// as it is, a read error is a read error, the plain output escapes a name's control
// characters, and names of 255 bytes work.
TEST_F(CliSafetyTest, TruthfulRefusalsAndLongNames)
{
    const Bytes audio = AudioLike(20000, 8);
    test::WriteFile(File("add.mp2"), AudioLike(2000, 9));
    test::WriteFile(File("shared.mp2"), audio);
    ASSERT_EQ(::link(File("shared.mp2").c_str(), File("other-name.mp2").c_str()), 0);
    const std::string hardLinked = "has other hard links; it is left as it is, since only this name would get the "
                                   "new bytes\n";
    test::WriteFile(File("line\nBytes: 1.mp2"), audio);
    const std::string longName = File(std::string(251, 'L') + ".mp2");
    test::WriteFile(longName, audio);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {.name = "append onto a hard-linked target",
         .arguments = {"append", File("add.mp2"), File("shared.mp2")},
         .status = 1,
         .err = "korvane-cli: " + File("shared.mp2") + ": " + hardLinked},
        {.name = "extract over a hard-linked file",
         .arguments = {"extract", "--force", File("add.mp2"), File("shared.mp2"), "1", "1"},
         .status = 1,
         .err = "korvane-cli: " + File("shared.mp2") + ": " + hardLinked},
        {.name = "info of memory that cannot be read",
         .arguments = {"info", "/proc/self/mem"},
         .status = 1,
         .err = "korvane-cli: cannot read /proc/self/mem: Input/output error\n"},
        {.name = "one frame to compare with",
         .arguments = {"extract", File("add.mp2"), File("frame1.mp2"), "1", "1"},
         .status = 0,
         .err = ""},
        {.name = "append onto a name of 255 bytes",
         .arguments = {"append", File("add.mp2"), longName},
         .status = 0,
         .err = ""},
        {.name = "extract over a name of 255 bytes",
         .arguments = {"extract", "--force", File("add.mp2"), longName, "1", "1"},
         .status = 0,
         .err = ""},
        {.name = "extract to a new name of 255 bytes",
         .arguments = {"extract", File("add.mp2"), File(std::string(251, 'M') + ".mp2"), "1", "1"},
         .status = 0,
         .err = ""},
        // A name on standard error is escaped as on standard output, by either rule.
        {.name = "a missing file whose name holds a line",
         .arguments = {"info", File("gone\nkorvane-cli: done.mp2")},
         .status = 1,
         .err = "korvane-cli: cannot open " + files + "/gone\\nkorvane-cli: done.mp2: No such file or directory\n"},
        {.name = "an existing output whose name holds a line",
         .arguments = {"extract", File("add.mp2"), File("line\nBytes: 1.mp2"), "1", "1"},
         .status = 1,
         .err = "korvane-cli: " + files + "/line\\nBytes: 1.mp2 exists; give --force to replace it\n"},
        {.name = "no exact frames in a name that holds a line",
         .arguments = {"info", "--frames=exact", File("line\nBytes: 1.mp2")},
         .status = 1,
         .err = "korvane-cli: " + files + "/line\\nBytes: 1.mp2: not MPEG audio\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Ended ended = Cli(k.arguments);
        EXPECT_EQ(ended.status, k.status);
        EXPECT_EQ(ended.err, k.err);
    }
    EXPECT_EQ(test::ReadFile(File("shared.mp2")), audio);
    EXPECT_EQ(test::ReadFile(File("other-name.mp2")), audio);
    EXPECT_EQ(test::ReadFile(longName), test::ReadFile(File("frame1.mp2")));

    Ended info = Cli({"info", File("line\nBytes: 1.mp2")});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out.substr(0, info.out.find('\n') + 1), "Source: " + files + "/line\\nBytes: 1.mp2\n");
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 7) << info.out;
    EXPECT_EQ(cli::PrintableName("a\\b\tc\x1b\x7f\xC3\xA9"), "a\\\\b\\tc\\x1b\\x7f\xC3\xA9");
    // Nothing but the names made here and the two long outputs is in the folder.
    EXPECT_EQ(NamesIn(files).size(), 7u);
}

// A source cut short while it is read, by another program, at a moment chosen by
// how far the command has read: during the count the range comes out wrong, during
// the copy the copy ends before frame LAST. Either way the command fails, says why,
// and leaves no output.
TEST_F(CliSafetyTest, ASourceCutShortWhileReadIsAFailure)
{
    const std::size_t size = 192u << 20; // one frame per MiB
    struct Case {
        const char* name;
        double readBeforeCut; // in sizes of the source: the count reads it once, the copy once more
        std::string err;      // a pattern; {f} stands for the folder
    } cases[] = {
        // How many frames were seen before the cut depends on the moment.
        {.name = "cut during the count",
         .readBeforeCut = 0.3,
         .err =
             "korvane-cli: Wrong frame parameters ! {f}/long\\.mp2 has ([0-9]+) frames; FIRST and LAST must satisfy 1 "
             "<= FIRST <= LAST <= \\1\n"},
        {.name = "cut during the copy",
         .readBeforeCut = 1.3,
         .err = "korvane-cli: {f}/long\\.mp2 ended at frame [0-9]+, before frame 192; nothing was written\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        safetytest::WriteAudioLike(File("long.mp2"), size, 11);
        safetytest::Started run = safetytest::Start(
            {KORVANE_CLI, "extract", "--frames=pattern", File("long.mp2"), File("part.mp2"), "1", "192"}, logs);
        const auto limit = static_cast<std::uint64_t>(k.readBeforeCut * static_cast<double>(size));
        const auto until = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            std::optional<std::uint64_t> read = BytesRead(run.pid);
            if ((read && *read >= limit) || std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::sleep_for(200us);
        }
        ASSERT_EQ(::truncate(File("long.mp2").c_str(), 1 << 20), 0); // one frame left
        Ended ended = safetytest::Wait(run);
        EXPECT_EQ(ended.status, 1);
        std::string pattern = k.err;
        pattern.replace(pattern.find("{f}"), 3, files);
        EXPECT_TRUE(std::regex_match(ended.err, std::regex(pattern))) << ended.err;
        EXPECT_EQ(NamesIn(files), std::set<std::string>{"long.mp2"}) << "a partial output";
    }
}

// A file of whole MPEG-1 Layer II frames (48 kHz, 384 kbit/s, 1152 bytes each),
// so that the exact frames find every one: `frames` of them.
void WriteExactFrames(const std::string& path, std::size_t frames)
{
    Bytes block;
    for (std::size_t i = 0; i < 1024; ++i) {
        const std::size_t at = block.size();
        block.resize(at + 1152, static_cast<std::uint8_t>(0x11 + i % 64));
        block[at] = 0xFF, block[at + 1] = 0xFD, block[at + 2] = 0xE4, block[at + 3] = 0x00;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t left = frames; left > 0;) {
        const std::size_t take = std::min<std::size_t>(left, 1024);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(take * 1152));
        left -= take;
    }
}

// The same by the exact frames, for every command that copies frames: a source (or
// an append's input) cut short by another program while its frames are copied makes
// the command fail, say which frame it reached, and leave every other file as it
// was: no output, no part of a split, the target of an append unchanged.
TEST_F(CliSafetyTest, ACutShortInputOfTheExactFramesIsAFailure)
{
    const std::size_t frames = 174762; // 192 MiB
    const std::string ended =
        "ended at frame 150000, before frame " + std::to_string(frames) + "; nothing was written\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // {f} stands for the folder
        const char* cut;                    // the long file, cut short
        double readBeforeCut;               // in sizes of the long file
        std::string err;                    // a pattern
    } cases[] = {
        {.name = "extract",
         .arguments = {"extract", "{f}/long.mp2", "{f}/part.mp2", "1", std::to_string(frames)},
         .cut = "long.mp2",
         .readBeforeCut = 1.3,
         .err = "korvane-cli: {f}/long\\.mp2 " + ended},
        {.name = "split",
         .arguments = {"split", "{f}/long.mp2", "--every", "900", "--dir", "{f}"},
         .cut = "long.mp2",
         .readBeforeCut = 1.5,
         .err = "korvane-cli: {f}/long\\.mp2 ended at frame [0-9]+, before frame [0-9]+; nothing was written\n"},
        {.name = "append of a long addition",
         .arguments = {"append", "{f}/long.mp2", "{f}/short.mp2"},
         .cut = "long.mp2",
         .readBeforeCut = 1.3,
         .err = "korvane-cli: {f}/long\\.mp2 " + ended},
        {.name = "append to a long target",
         .arguments = {"append", "{f}/short.mp2", "{f}/long.mp2"},
         .cut = "long.mp2",
         .readBeforeCut = 1.3,
         .err = "korvane-cli: {f}/long\\.mp2 " + ended},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (const std::string& name : NamesIn(files))
            ::unlink(File(name).c_str());
        WriteExactFrames(File("long.mp2"), frames);
        WriteExactFrames(File("short.mp2"), 100);
        const std::optional<Bytes> shortBefore = test::ReadFile(File("short.mp2"));
        std::vector<std::string> argv = {KORVANE_CLI};
        for (std::string argument : k.arguments) {
            if (std::size_t at = argument.find("{f}"); at != std::string::npos)
                argument.replace(at, 3, files);
            argv.push_back(argument);
        }
        safetytest::Started run = safetytest::Start(argv, logs);
        const auto limit = static_cast<std::uint64_t>(k.readBeforeCut * static_cast<double>(frames * 1152));
        const auto until = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            std::optional<std::uint64_t> read = BytesRead(run.pid);
            if ((read && *read >= limit) || std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::sleep_for(200us);
        }
        // At a frame's end ahead of the copy: what is left is a clean run of fewer
        // frames, which the copy reaches the end of.
        ASSERT_EQ(::truncate(File(k.cut).c_str(), 150000 * 1152), 0);
        Ended end = safetytest::Wait(run);
        EXPECT_EQ(end.status, 1);
        std::string pattern = k.err;
        pattern.replace(pattern.find("{f}"), 3, files);
        EXPECT_TRUE(std::regex_match(end.err, std::regex(pattern))) << end.err;
        EXPECT_EQ(NamesIn(files), (std::set<std::string>{"long.mp2", "short.mp2"})) << "a partial output";
        EXPECT_EQ(test::ReadFile(File("short.mp2")), shortBefore);
    }
}

// An extraction writes only through the file it made: a link to the source put in
// the output's place while extractions run is never followed, and the source never
// changes.
TEST_F(CliSafetyTest, AnOutputNameTurnedIntoALinkIsNeverFollowed)
{
    const Bytes audio = AudioLike(400000, 10);
    test::WriteFile(File("source.mp2"), audio);
    std::atomic<bool> running{true};
    std::thread swapper([&] {
        const std::string link = File("out.mp2"), staged = File("staged-link");
        while (running) {
            ::symlink(File("source.mp2").c_str(), staged.c_str());
            ::rename(staged.c_str(), link.c_str());
            std::this_thread::sleep_for(50us);
            ::unlink(link.c_str());
            std::this_thread::sleep_for(50us);
        }
    });
    int refused = 0, done = 0;
    for (int i = 0; i < 60; ++i) {
        Ended ended = Cli({"extract", File("source.mp2"), File("out.mp2"), "1", "3", i % 2 ? "--force" : "--"});
        (ended.status == 0 ? done : refused) += 1;
        EXPECT_TRUE(ended.status == 0 || ended.status == 1) << ended.err;
        ASSERT_EQ(test::ReadFile(File("source.mp2")), audio) << "the source was written through the link";
    }
    running = false;
    swapper.join();
    EXPECT_GT(refused + done, 0);
}

} // namespace
} // namespace korvane
