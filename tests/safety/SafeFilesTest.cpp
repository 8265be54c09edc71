// SPDX-License-Identifier: GPL-2.0-or-later
// The safe file routines on their own: only regular files are opened, and never in
// a way that blocks; a new file appears only whole, in one step, and a failure or an
// interruption leaves nothing of it; a program folder is owned by one program; a
// standard stream closed at start is filled before any file can take it.

#include "SafetyTesting.h"

#include "engine/files/Leftovers.h"
#include "engine/files/NewFile.h"
#include "engine/files/NewFileBatch.h"
#include "engine/files/ProgramFolderLock.h"
#include "engine/files/RegularFile.h"
#include "engine/files/StandardStreams.h"
#include "engine/frames/SaveFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using safetytest::NamesIn;
using test::Bytes;

// Runs the file routines on real files in temporary folders and judges them mostly by the names
// and bytes found there afterwards. A new file goes through Beside, writes to its descriptor, and
// then PutInPlace or Abandon; a batch repeats Start, write and Finish for each file before a
// single PutInPlace. Most tests walk a table of cases, with SCOPED_TRACE naming the one that
// failed. Where a signal, a lock or a closed stream is involved, a forked child does the work and
// reports through a pipe or its exit status, so the test process keeps its own handlers and
// streams. Each test makes its own folder, so none depends on files of another.
TEST(OpenRegular, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    test::TempDir dir;
    test::WriteFile(dir.File("audio.mp2"), {0xFF, 0xFB, 0x90, 0x64});
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/urandom", dir.File("random.mp2").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("audio.mp2").c_str(), dir.File("link.mp2").c_str()), 0);
    int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = dir.File("socket");
    // Strictly less, because the path also needs its terminating zero. The copy below does not
    // write one; it comes from the zero-initialised address.
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    std::copy(socketName.begin(), socketName.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder; nothing ever listens on it.
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);

    // At most one of notRegular and error is set. A folder counts as an error, EISDIR, and not as
    // notRegular. A plain read-only open(2) of a folder succeeds, so for ReadOnly that EISDIR has
    // to come from a check of its own.
    struct Case {
        const char* name;
        std::string path;
        bool notRegular;
        int error;
    } cases[] = {
        {.name = "a regular file", .path = dir.File("audio.mp2"), .notRegular = false, .error = 0},
        {.name = "a link to a regular file", .path = dir.File("link.mp2"), .notRegular = false, .error = 0},
        {.name = "a FIFO without a writer", .path = dir.File("fifo"), .notRegular = true, .error = 0},
        {.name = "a device that never ends", .path = "/dev/urandom", .notRegular = true, .error = 0},
        {.name = "a .mp2 link to that device", .path = dir.File("random.mp2"), .notRegular = true, .error = 0},
        {.name = "a socket", .path = socketName, .notRegular = true, .error = 0},
        {.name = "a pipe", .path = "/proc/self/fd/" + std::to_string(pipeFds[0]), .notRegular = true, .error = 0},
        {.name = "a folder", .path = dir.Path(), .notRegular = false, .error = EISDIR},
        {.name = "a missing file", .path = dir.File("none"), .notRegular = false, .error = ENOENT},
    };
    // Both kinds of access are tried since they behave differently: on Linux, opening a FIFO
    // without a writer blocks for reading but not for reading and writing.
    for (OpenAccess access : {OpenAccess::ReadOnly, OpenAccess::ReadWrite}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            // The open runs in a thread of its own so that the wait for it can have a limit. The
            // async policy must be named: a deferred call would not start by itself, and wait_for
            // would report it as deferred, not ready.
            auto opening = std::async(std::launch::async, [&] { return OpenRegular(k.path, access); });
            ASSERT_EQ(opening.wait_for(10s), std::future_status::ready) << "the open blocks";
            OpenedFile opened = opening.get();
            EXPECT_EQ(opened.notRegular, k.notRegular);
            EXPECT_EQ(opened.error, k.error);
            EXPECT_EQ(opened.Ok(), !k.notRegular && k.error == 0);
            if (opened.Ok()) {
                // The two flags are read in different ways. O_NONBLOCK belongs to the open file
                // and must be off, so that a caller gets ordinary reads and writes; FD_CLOEXEC
                // belongs to the descriptor and must be on, so that programs started later do not
                // inherit it.
                EXPECT_EQ(::fcntl(opened.file.Get(), F_GETFL) & O_NONBLOCK, 0) << "still non-blocking";
                EXPECT_EQ(::fcntl(opened.file.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            } else {
                // What did not open becomes the failure a front end names.
                const Failure failure = OpenFailure(opened, k.path, FileRole::Source);
                EXPECT_EQ(failure.kind, k.notRegular ? FailureKind::NotRegular : FailureKind::CannotOpen);
                EXPECT_EQ(failure.error, k.error);
                EXPECT_EQ(failure.file, k.path);
                EXPECT_EQ(failure.role, FileRole::Source);
                // With true as the last argument a failed open is told as CannotLock instead of
                // CannotOpen. NotRegular stays the same either way, as that reason does not depend
                // on what the file was wanted for.
                EXPECT_EQ(OpenFailure(opened, k.path, FileRole::Target, true).kind,
                          k.notRegular ? FailureKind::NotRegular : FailureKind::CannotLock);
            }
        }
    }
    ::close(socketFd);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// Every way a new file can end, with the content held unnamed and held in a named
// temporary alike: the folder afterwards holds exactly the expected files.
TEST(NewFile, AppearsWholeOrNotAtAll)
{
    // Common Linux file systems allow 255 bytes in a name. A temporary named by adding something
    // to the target's name would not fit here, so its name must be made another way.
    const std::string longName = std::string(251, 'n') + ".mp2"; // 255 bytes
    const Bytes fresh = safetytest::AudioLike(30000, 2), old = safetytest::AudioLike(7000, 3);
    // What happens between writing the bytes and the end: nothing, giving up, another program
    // changing the target, or another program taking the name that was free at the start.
    enum class Then { PutInPlace, Abandon, ChangeFirst, TakeNameFirst };
    struct Case {
        const char* name;
        std::string target;
        Placing placing;
        bool exists;
        Then then;
        // startEnd is the failure expected from Beside, end the one expected from PutInPlace. If
        // Beside fails, or the case abandons the file, PutInPlace is not called and end is not
        // looked at.
        std::optional<FailureKind> startEnd, end; // nothing: done
        bool getsFresh;                           // the target holds the new bytes afterwards
    } cases[] = {
        {.name = "a new name",
         .target = "out.mp2",
         .placing = Placing::NewName,
         .exists = false,
         .then = Then::PutInPlace,
         .startEnd = std::nullopt,
         .end = std::nullopt,
         .getsFresh = true},
        {.name = "a new name of 255 bytes",
         .target = longName,
         .placing = Placing::NewName,
         .exists = false,
         .then = Then::PutInPlace,
         .startEnd = std::nullopt,
         .end = std::nullopt,
         .getsFresh = true},
        {.name = "a taken name",
         .target = "out.mp2",
         .placing = Placing::NewName,
         .exists = true,
         .then = Then::PutInPlace,
         .startEnd = FailureKind::Exists,
         .end = FailureKind::Exists,
         .getsFresh = false},
        {.name = "a name taken while writing",
         .target = "out.mp2",
         .placing = Placing::NewName,
         .exists = false,
         .then = Then::TakeNameFirst,
         .startEnd = std::nullopt,
         .end = FailureKind::Exists,
         .getsFresh = false},
        {.name = "a replacement",
         .target = "out.mp2",
         .placing = Placing::Replace,
         .exists = true,
         .then = Then::PutInPlace,
         .startEnd = std::nullopt,
         .end = std::nullopt,
         .getsFresh = true},
        {.name = "a replacement of 255 bytes",
         .target = longName,
         .placing = Placing::Replace,
         .exists = true,
         .then = Then::PutInPlace,
         .startEnd = std::nullopt,
         .end = std::nullopt,
         .getsFresh = true},
        {.name = "a replacement of a file changed meanwhile",
         .target = "out.mp2",
         .placing = Placing::Replace,
         .exists = true,
         .then = Then::ChangeFirst,
         .startEnd = std::nullopt,
         .end = FailureKind::Changed,
         .getsFresh = false},
        {.name = "a replacement given up",
         .target = "out.mp2",
         .placing = Placing::Replace,
         .exists = true,
         .then = Then::Abandon,
         .startEnd = std::nullopt,
         .end = std::nullopt,
         .getsFresh = false},
        {.name = "a new file given up",
         .target = "out.mp2",
         .placing = Placing::NewName,
         .exists = false,
         .then = Then::Abandon,
         .startEnd = std::nullopt,
         .end = std::nullopt,
         .getsFresh = false},
    };
    for (Holding holding : {Holding::Unnamed, Holding::Named}) {
        SCOPED_TRACE(holding == Holding::Unnamed ? "unnamed" : "named");
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            test::TempDir dir;
            const std::string target = dir.File(k.target);
            if (k.exists) {
                test::WriteFile(target, old);
                // The mode 0640 is set explicitly so that the check at the end can tell a
                // replacement that took over the old file's permissions from one that kept those
                // of its temporary.
                ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
            }
            // Taken after the old file is written, so it is in the set and only a temporary or a
            // new target can add to it.
            const std::set<std::string> before = NamesIn(dir.Path());
            Result<NewFile> started = NewFile::Beside(target, k.placing, nullptr, holding);
            ASSERT_EQ(started.Ok() ? std::nullopt : std::optional(started.Error().kind), k.startEnd);
            Bytes expected = k.exists ? old : Bytes{};
            if (started.Ok()) {
                NewFile& file = *started;
                ASSERT_EQ(::write(file.Fd(), fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
                // Only the unnamed form can be checked here. A named temporary is rightly visible
                // in the folder until it is put in place or given up.
                if (holding == Holding::Unnamed) {
                    EXPECT_TRUE(file.Unnamed());
                    EXPECT_EQ(NamesIn(dir.Path()), before) << "the unwhole file has a name";
                }
                // The old bytes plus one '!' change the target's content and its length.
                // PutInPlace must then refuse with Changed and leave this newer content, not the
                // bytes from before.
                if (k.then == Then::ChangeFirst) {
                    expected = old;
                    expected.push_back('!');
                    test::WriteFile(target, expected);
                }
                // The name was free when Beside looked, so only the last step can notice that it
                // is taken. That step must therefore refuse an existing name by itself and not
                // rely on the earlier look.
                if (k.then == Then::TakeNameFirst) {
                    expected = {'o', 't', 'h', 'e', 'r'};
                    test::WriteFile(target, expected);
                }
                if (k.then == Then::Abandon)
                    file.Abandon();
                else {
                    const Result<std::vector<AttributeLoss>> placed = file.PutInPlace();
                    EXPECT_EQ(placed.Ok() ? std::nullopt : std::optional(placed.Error().kind), k.end);
                }
            }
            // A set takes a name once, so inserting the target changes nothing for a replacement
            // and adds one name for a new file.
            std::set<std::string> after = before;
            if (k.getsFresh || k.then == Then::TakeNameFirst)
                after.insert(k.target);
            // The NewFile object is still alive at this point. The temporary must thus be gone
            // through PutInPlace, also when it fails, or through Abandon; its destructor has not
            // run yet.
            EXPECT_EQ(NamesIn(dir.Path()), after) << "a temporary was left, or a file is missing";
            if (k.getsFresh) {
                EXPECT_EQ(test::ReadFile(target), fresh);
                struct stat info;
                ASSERT_EQ(::stat(target.c_str(), &info), 0);
                if (k.exists) {
                    // The mask 07777 keeps the permission bits with set-user-ID, set-group-ID and
                    // sticky, and drops the file type that st_mode also holds.
                    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced file's permissions";
                }
            } else if (!expected.empty()) {
                // expected is empty only where no file of that name should exist, and the
                // comparison of names above covers that case.
                EXPECT_EQ(test::ReadFile(target), expected) << "the file of that name was touched";
            }
        }
    }
}

// The refusal comes from Beside, before the caller has a descriptor to write to, so no work is
// lost on a target that could not be replaced. Putting a new file under one of two hard-linked
// names would split them: the other name would keep the old bytes.
TEST(NewFile, RefusesToReplaceWhatItCannotReplaceWhole)
{
    test::TempDir dir;
    test::WriteFile(dir.File("shared.mp2"), {1, 2, 3});
    ASSERT_EQ(::link(dir.File("shared.mp2").c_str(), dir.File("other-name.mp2").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string target;
        FailureKind end;
        // Zero where the kind says it all. CreateFailed has several causes, so it also carries the
        // errno value that tells a folder from a missing parent folder.
        int error;
    } cases[] = {
        {.name = "a file with another hard link",
         .target = dir.File("shared.mp2"),
         .end = FailureKind::HardLinked,
         .error = 0},
        {.name = "a FIFO", .target = dir.File("fifo"), .end = FailureKind::NotRegular, .error = 0},
        {.name = "a device", .target = "/dev/null", .end = FailureKind::NotRegular, .error = 0},
        {.name = "a folder", .target = dir.Path(), .end = FailureKind::CreateFailed, .error = EISDIR},
        {.name = "a missing folder",
         .target = dir.File("none/out.mp2"),
         .end = FailureKind::CreateFailed,
         .error = ENOENT},
    };
    const std::set<std::string> before = NamesIn(dir.Path());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Result<NewFile> file = NewFile::Beside(k.target, Placing::Replace);
        ASSERT_FALSE(file.Ok());
        EXPECT_EQ(file.Error().kind, k.end);
        EXPECT_EQ(file.Error().error, k.error);
        EXPECT_EQ(file.Error().file, k.target);
    }
    EXPECT_EQ(NamesIn(dir.Path()), before);
    // Read through the second name, to show that the content which both names share was left
    // alone.
    EXPECT_EQ(test::ReadFile(dir.File("other-name.mp2")), (Bytes{1, 2, 3}));
}

// A process interrupted while it writes a new file leaves nothing of it: a named
// temporary is removed by the interruption's handler, and an unnamed one has no name
// for even SIGKILL to leave behind.
TEST(NewFile, AnInterruptedWriterLeavesNothing)
{
    struct Case {
        const char* name;
        Holding holding;
        int signal;
    } cases[] = {
        {.name = "named, SIGINT", .holding = Holding::Named, .signal = SIGINT},
        {.name = "named, SIGTERM", .holding = Holding::Named, .signal = SIGTERM},
        {.name = "named, SIGHUP", .holding = Holding::Named, .signal = SIGHUP},
        {.name = "unnamed, SIGINT", .holding = Holding::Unnamed, .signal = SIGINT},
        {.name = "unnamed, SIGKILL", .holding = Holding::Unnamed, .signal = SIGKILL},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempDir dir;
        test::WriteFile(dir.File("out.mp2"), {7, 7, 7});
        // The child writes one byte here once its data is written. Without that, the signal could
        // arrive before there is a temporary to clean up, and the test would prove nothing.
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Called in the child only, so the handlers do not replace those of the test process.
            InstallLeftoverCleanup();
            Result<NewFile> file = NewFile::Beside(dir.File("out.mp2"), Placing::Replace, nullptr, k.holding);
            const Bytes block(1 << 16, 0x55);
            bool wrote = file.Ok() && ::write(file->Fd(), block.data(), block.size()) > 0;
            char byte = wrote ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            // The child never leaves this loop, so the destructor of its NewFile never runs.
            // Whatever disappears from the folder is removed by the signal handler or, for an
            // unnamed file, by the kernel when the process ends.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // and the assertion fails, where it would otherwise wait for ever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(byte, 'y');
        // While the child waits, the named form shows two entries, the target and its temporary.
        // The unnamed form shows the target alone.
        EXPECT_EQ(NamesIn(dir.Path()).size(), k.holding == Holding::Named ? 2u : 1u);
        ::kill(child, k.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // After cleaning up, the handler must still let the process end by the same signal. A
        // shell or parent program can then see that it was interrupted, which a normal exit would
        // hide.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == k.signal) << "ended by its signal";
        EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"out.mp2"});
        EXPECT_EQ(test::ReadFile(dir.File("out.mp2")), (Bytes{7, 7, 7}));
    }
}

// Save as without a window: every end of it, and in each the folder holds exactly
// what it should, with no temporary beside the target.
TEST(SaveCopy, CopiesWholeOrLeavesEverythingAsItWas)
{
    const Bytes source = safetytest::AudioLike(9000, 4), old = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        std::string from, to;
        Placing placing;
        std::optional<FailureKind> end; // nothing: done
        // The errno value expected with the failure. Unlike Beside on a taken name, where only the
        // kind is checked, Exists comes with EEXIST here.
        int error;
        bool targetGetsSource;
    } cases[] = {
        {.name = "a new name",
         .from = "src.mp2",
         .to = "new.mp2",
         .placing = Placing::NewName,
         .end = std::nullopt,
         .error = 0,
         .targetGetsSource = true},
        {.name = "a taken name not to be replaced",
         .from = "src.mp2",
         .to = "old.mp2",
         .placing = Placing::NewName,
         .end = FailureKind::Exists,
         .error = EEXIST,
         .targetGetsSource = false},
        {.name = "a taken name to be replaced",
         .from = "src.mp2",
         .to = "old.mp2",
         .placing = Placing::Replace,
         .end = std::nullopt,
         .error = 0,
         .targetGetsSource = true},
        {.name = "the source itself",
         .from = "src.mp2",
         .to = "src.mp2",
         .placing = Placing::Replace,
         .end = FailureKind::SameFile,
         .error = 0,
         .targetGetsSource = false},
        {.name = "a link to the source",
         .from = "src.mp2",
         .to = "link.mp2",
         .placing = Placing::Replace,
         .end = FailureKind::SameFile,
         .error = 0,
         .targetGetsSource = false},
        {.name = "a FIFO as the source",
         .from = "fifo",
         .to = "new.mp2",
         .placing = Placing::NewName,
         .end = FailureKind::NotRegular,
         .error = 0,
         .targetGetsSource = false},
        {.name = "a FIFO as the target",
         .from = "src.mp2",
         .to = "fifo",
         .placing = Placing::Replace,
         .end = FailureKind::NotRegular,
         .error = 0,
         .targetGetsSource = false},
        {.name = "a source that cannot be read",
         .from = "/proc/self/mem",
         .to = "new.mp2",
         .placing = Placing::NewName,
         .end = FailureKind::ReadFailed,
         .error = EIO,
         .targetGetsSource = false},
        {.name = "a missing source",
         .from = "none.mp2",
         .to = "new.mp2",
         .placing = Placing::NewName,
         .end = FailureKind::CannotOpen,
         .error = ENOENT,
         .targetGetsSource = false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempDir dir;
        test::WriteFile(dir.File("src.mp2"), source);
        test::WriteFile(dir.File("old.mp2"), old);
        // Replacing through this link would reach the source, so SaveCopy has to compare the files
        // themselves and not their paths to answer SameFile.
        ASSERT_EQ(::symlink(dir.File("src.mp2").c_str(), dir.File("link.mp2").c_str()), 0);
        ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
        std::set<std::string> expected = NamesIn(dir.Path());
        // Absolute paths are used as they stand, the others lie in the folder. /proc/self/mem
        // counts as a regular file, so it passes the check of its type and fails only at the first
        // read, when a new file may already have been started.
        const std::string from = k.from[0] == '/' ? k.from : dir.File(k.from);
        const Result<Saved> saved = SaveCopy(from, dir.File(k.to), k.placing);
        EXPECT_EQ(saved.Ok() ? std::nullopt : std::optional(saved.Error().kind), k.end);
        EXPECT_EQ(saved.Ok() ? 0 : saved.Error().error, k.error);
        if (saved.Ok()) {
            EXPECT_TRUE(saved->attributesLost.empty());
        }
        if (k.targetGetsSource) {
            // For old.mp2 the name is already in the set; only new.mp2 adds one. The check below
            // then also finds a temporary left beside either of them.
            expected.insert(k.to);
            EXPECT_EQ(test::ReadFile(dir.File(k.to)), source);
        }
        EXPECT_EQ(NamesIn(dir.Path()), expected);
        EXPECT_EQ(test::ReadFile(dir.File("src.mp2")), source);
        // Looked at in the failing cases only. In one of the succeeding cases old.mp2 is the
        // target and rightly holds other bytes.
        if (!k.targetGetsSource) {
            EXPECT_EQ(test::ReadFile(dir.File("old.mp2")), old);
        }
    }
}

// Two real programs on one program folder: the second finds it owned, also when it
// is another program altogether (flock(1)); the lock ends with its holder, SIGKILL
// included.
TEST(ProgramFolderLock, OneProgramOwnsAFolder)
{
    test::TempDir dir;
    const std::string lockFile = dir.File(ProgramLockName);
    // Tries the lock from a forked child and gives its exit status: 0 for got it, 1 for owned by
    // another, 2 for some other failure, and -1 if the child did not exit normally. The child
    // leaves by _exit, so it does not run the test program's own exit handlers.
    auto otherProcessLocks = [&] {
        pid_t child = ::fork();
        if (child == 0) {
            ProgramFolderLock lock = LockProgramFolder(dir.Path());
            ::_exit(lock.Held() ? 0 : lock.heldByOther ? 1 : 2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        // The lock lives as long as this object. The inner braces end it, and the check after them
        // must find the folder free.
        ProgramFolderLock lock = LockProgramFolder(dir.Path());
        ASSERT_TRUE(lock.Held()) << std::strerror(lock.error);
        EXPECT_EQ(otherProcessLocks(), 1) << "a second program took a held folder";
        // flock(1) exits with 1 when --nonblock finds the lock taken. That it does so here shows
        // that the lock is on this very file and of the kind that other programs can see.
        EXPECT_EQ(test::Run({"flock", "--nonblock", lockFile, "true"}).status, 1);
    }
    EXPECT_EQ(otherProcessLocks(), 0) << "the folder stays locked after its holder let go";

    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ProgramFolderLock lock = LockProgramFolder(dir.Path());
        char byte = lock.Held() ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        // Keeps the lock object alive in the child until SIGKILL, which no handler or destructor
        // can answer. The release must therefore come from the kernel closing the dead process's
        // files.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 'y');
    // Tried while the child is known to hold the lock, as its byte has arrived. heldByOther sets
    // this refusal apart from a failure to open or lock the file.
    ProgramFolderLock refused = LockProgramFolder(dir.Path());
    EXPECT_FALSE(refused.Held());
    EXPECT_TRUE(refused.heldByOther);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The parent has waited for the child by now, so its descriptors are closed. Asking right
    // after the kill could still find the folder locked.
    EXPECT_TRUE(LockProgramFolder(dir.Path()).Held()) << "a killed holder keeps the folder";
}

// A program started with its standard streams closed: once they are filled, no
// file it opens takes descriptor 0, 1 or 2, and using them fails as on a closed
// descriptor. Each combination runs in a child of its own, whose exit status says
// which check failed.
TEST(StandardStreams, AClosedStreamIsFilledSoThatNoFileTakesIt)
{
    test::TempDir dir;
    // Bit n of the mask closes descriptor n, so 1 to 7 are all combinations with at least one
    // closed. Mask 5, for example, closes 0 and 2 and leaves 1 open.
    for (int closed = 1; closed < 8; ++closed) {
        SCOPED_TRACE("closed mask " + std::to_string(closed));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int fd = 0; fd < 3; ++fd)
                if (closed & (1 << fd))
                    ::close(fd);
            // The exit codes name the check: 10 the filling failed, 11 the new file took a
            // stream's number or did not open, 12 to 14 using filled stream 0 to 2 did not fail as
            // it should, 15 a filled standard output passed as open for writing.
            if (!FillStandardStreams())
                ::_exit(10);
            // open(2) gives the lowest free descriptor, so any stream left unfilled would be taken
            // by this file and show as a number below 3.
            const int file = ::open(dir.File("new").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (file < 3)
                ::_exit(11);
            char byte = 'x';
            for (int fd = 0; fd < 3; ++fd) {
                if (!(closed & (1 << fd)))
                    continue;
                // Input is tried by reading, the other two by writing. A filled stream is an open
                // descriptor, so EBADF must come from its lacking that direction of access. A
                // filler opened for both would swallow output or give an empty input without an
                // error.
                const bool fails = fd == 0 ? ::read(fd, &byte, 1) == -1 && errno == EBADF
                                           : ::write(fd, &byte, 1) == -1 && errno == EBADF;
                if (!fails)
                    ::_exit(12 + fd);
                if (fd == 1 && OpenForWriting(fd))
                    ::_exit(15);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        // Zero means that the child passed every check. Any other value is the code of the first
        // check that failed.
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Streams that are open are left as they are.
    EXPECT_TRUE(FillStandardStreams());
    EXPECT_TRUE(OpenForWriting(STDERR_FILENO));
}

// A batch of new files gets its names only when every file is whole: a name taken
// meanwhile leaves none of the batch's names and every replaced file as it was,
// whether the files are held open or wait in a hidden folder (more than can be held
// open at once); and a batch put in place leaves nothing beside its files.
TEST(NewFileBatch, AllFilesOrNone)
{
    const std::size_t held = NewFileBatch::HeldOpenLimit();
    // Three files can all be held open, while ten more than the limit cannot, so the second round
    // takes the way through the hidden folder.
    for (const std::size_t count : {std::size_t{3}, held + 10}) {
        SCOPED_TRACE(count);
        test::TempDir dir;
        const Bytes old = {'o', 'l', 'd'};
        test::WriteFile(dir.File("file-0"), old);
        // The order for each file is Start, write, Finish. The descriptor stays the batch's own,
        // so the caller must not close it. Assertions leave only this lambda and need it to return
        // nothing.
        const auto fill = [&](NewFileBatch& batch, std::size_t i) {
            Result<int> fd = batch.Start(dir.File("file-" + std::to_string(i)));
            ASSERT_TRUE(fd) << fd.Error().error;
            ASSERT_EQ(::write(*fd, "new", 3), 3);
            ASSERT_TRUE(batch.Finish());
        };
        {
            // Only file-0 exists at this point, so Replace has one old file to replace and the
            // other names are new. The empty last argument means that there is no source to spare.
            NewFileBatch batch(dir.Path(), count, Placing::Replace, std::nullopt);
            for (std::size_t i = 0; i < count; ++i)
                fill(batch, i);
            EXPECT_EQ(batch.Staged(), count > held);
            // A name of the batch is taken before the files are put in place.
            test::WriteFile(dir.File("file-" + std::to_string(count - 1)), old);
            // The last name was free when its file was started, so although the batch may replace
            // files, one that turned up since must stop it. With three files that is file-2.
            Result<std::vector<NamedLosses>> placed = batch.PutInPlace();
            ASSERT_FALSE(placed);
            EXPECT_EQ(placed.Error().kind, FailureKind::Exists);
            // A file held open replaces its old one at once and keeps its new bytes.
            EXPECT_EQ(batch.ReplacedKept(), count > held ? 0u : 1u);
        }
        std::set<std::string> names = NamesIn(dir.Path());
        // Looked at after the batch is gone, so its destructor has had its turn. With three files,
        // file-1 must be missing, and nothing hidden may be left either.
        EXPECT_EQ(names, (std::set<std::string>{"file-0", "file-" + std::to_string(count - 1)}));
        // The two ways differ here. With the files held open, file-0 already has its new bytes and
        // keeps them, matching the count of 1 above; with the hidden folder it still has the old
        // ones.
        EXPECT_EQ(test::ReadFile(dir.File("file-0")), count > held ? old : Bytes({'n', 'e', 'w'}));

        ::unlink(dir.File("file-" + std::to_string(count - 1)).c_str());
        {
            // The name taken in between has been removed, so the same files now go through in
            // full. This is also a second use of a folder where a batch has failed.
            NewFileBatch batch(dir.Path(), count, Placing::Replace, std::nullopt);
            for (std::size_t i = 0; i < count; ++i)
                fill(batch, i);
            Result<std::vector<NamedLosses>> placed = batch.PutInPlace();
            ASSERT_TRUE(placed);
            EXPECT_TRUE(placed->empty());
        }
        // The number of names equals the number of files, so neither the hidden folder nor a
        // temporary remains once the batch has ended.
        EXPECT_EQ(NamesIn(dir.Path()).size(), count) << "nothing beside the files";
        EXPECT_EQ(test::ReadFile(dir.File("file-" + std::to_string(count - 1))), Bytes({'n', 'e', 'w'}));
    }
}

// The source the files are made from is never one of them, by any name.
TEST(NewFileBatch, SparesTheSource)
{
    test::TempDir dir;
    test::WriteFile(dir.File("source"), {'s'});
    ASSERT_EQ(::symlink(dir.File("source").c_str(), dir.File("link").c_str()), 0);
    // Identifies the file itself and not its path, which is why the link below is recognised as
    // the source.
    const std::optional<FileIdentity> source = IdentityOf(dir.File("source"));
    // One file is held open; one more than the limit goes through the hidden folder. The source
    // must be spared in both.
    for (const std::size_t count : {std::size_t{1}, NewFileBatch::HeldOpenLimit() + 1}) {
        SCOPED_TRACE(count);
        NewFileBatch batch(dir.Path(), count, Placing::Replace, source);
        // The refusal has to come at Start, before there is a descriptor, as Replace would
        // otherwise allow writing over the file that the link leads to.
        Result<int> fd = batch.Start(dir.File("link"));
        ASSERT_FALSE(fd);
        EXPECT_EQ(fd.Error().kind, FailureKind::SameFile);
    }
    EXPECT_EQ(test::ReadFile(dir.File("source")), Bytes({'s'}));
    // The link must still be there beside its file, and a batch that ends after a refused Start
    // may leave nothing of its own in the folder.
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"link", "source"}));
}

} // namespace
} // namespace korvane
