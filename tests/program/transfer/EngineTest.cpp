// SPDX-License-Identifier: GPL-2.0-or-later
// The copy routines and safe file operations on real files: the block copy with its
// ends, file identities, the creation that spares a file, the replacement of a file
// in one step, and descriptors that never outlive their scope.

#include "engine/files/CopyBlocks.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileIdentity.h"
#include "program/transfer/TransferTesting.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

using namespace transfertest;
namespace fs = std::filesystem;

// Replaces whatever the file held. The stream closes on return, so the bytes can be read back
// through another descriptor and the stream leaves none of its own for OpenDescriptors to count.
void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a fresh folder under /tmp and checks at the end that as many descriptors are
// open as at the start. A test opens files through local owners, which are gone by the time
// TearDown counts.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over
        // the six X's in place.
        char pattern[] = "/tmp/korvane-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        descriptors = OpenDescriptors();
    }
    void TearDown() override
    {
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
        // The small disk is mounted inside root, so it has to go first: a folder that still has a
        // file system mounted on it cannot be removed.
        small.reset();
        // With an error code given, remove_all reports a file system failure there instead of
        // throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Mounts the small disk at root/small, or says why it cannot.
    bool MountSmall(const std::string& size = "64k")
    {
        // The object is kept even when the mount fails, so that the test can still ask it for
        // Why().
        small = std::make_unique<SmallDisk>(root / "small", size);
        return small->Mounted();
    }

    fs::path root;
    // Null until a test calls MountSmall.
    std::unique_ptr<SmallDisk> small;
    int descriptors = 0;
};

TEST_F(EngineTest, CopyBlocksCopiesFromTheInputsPositionToItsEnd)
{
    // Sizes around the block of 2048 bytes: a whole number of blocks ends with a
    // read of nothing, as the empty input does at once.
    for (std::size_t size : {0, 1, 2047, 2048, 2049, 6144, 10000}) {
        SCOPED_TRACE(size);
        // Three bytes more than are to be copied, since the copy starts at offset 3. For 2049 the
        // file holds 2052 bytes and 2049 remain, one full block and a single byte; for 0 the input
        // already stands at its end.
        const Bytes input = AudioLike(size + 3, 1);
        Write(root / "in", input);
        Write(root / "out", {'o', 'l', 'd'});
        OpenedFile in = OpenExisting((root / "in").string(), OpenAccess::ReadOnly);
        OpenedFile out = OpenExisting((root / "out").string(), OpenAccess::ReadWrite);
        ASSERT_TRUE(in.Ok() && out.Ok());
        // The input from its fourth byte, the output after its own three.
        ASSERT_EQ(::lseek(in.file.Get(), 3, SEEK_SET), 3);
        ASSERT_EQ(::lseek(out.file.Get(), 3, SEEK_SET), 3);
        // Starts at a value no copy can report, so a count left unset fails even for the empty
        // input.
        std::int64_t written = -1;
        const Done copy = CopyBlocks(in.file.Get(), out.file.Get(), written);
        EXPECT_TRUE(copy.Ok());
        EXPECT_EQ(written, static_cast<std::int64_t>(size));
        // The old three bytes must survive: the copy writes from the output's current position and
        // neither rewinds nor truncates.
        Bytes expected{'o', 'l', 'd'};
        expected.insert(expected.end(), input.begin() + 3, input.end());
        EXPECT_EQ(ReadBytes(root / "out"), expected);
    }
}

TEST_F(EngineTest, CopyBlocksTellsReadErrorsAndShortWritesApart)
{
    // A read error half-way: /proc/self/mem read over two mapped pages into one that
    // is no longer mapped fails there with EIO, after the mapped bytes.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Three pages are mapped together and the last is then given back, so the address right after
    // the two filled pages was this test's own to unmap.
    auto* area = static_cast<std::uint8_t*>(
        ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    // 251 does not divide the block size, so neighbouring blocks differ: the byte at 2048 is 40,
    // not 0. A block that is repeated or out of place therefore shows in the comparison.
    for (std::size_t i = 0; i < 2 * page; ++i)
        area[i] = static_cast<std::uint8_t>(i % 251);
    ASSERT_EQ(::munmap(area + 2 * page, page), 0);
    const Bytes mapped(area, area + 2 * page);

    const bool haveSmall = MountSmall();
    // 200 KiB against a disk of 64k, so the copy cannot fit whatever the file system keeps for
    // itself.
    Write(root / "big", AudioLike(200 * 1024, 2));
    struct Case {
        const char* name;
        std::string input;
        off_t inputOffset;
        std::string output; // "" for an output that is not open
        FailureKind end;
        int error;
    };
    const Case cases[] = {
        {.name = "a read error after two pages",
         .input = "/proc/self/mem",
         .inputOffset = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(area)),
         .output = (root / "out").string(),
         .end = FailureKind::ReadFailed,
         .error = EIO},
        {.name = "a device that is always full",
         .input = (root / "big").string(),
         .inputOffset = 0,
         .output = "/dev/full",
         .end = FailureKind::WriteFailed,
         .error = ENOSPC},
        {.name = "an output that is not open",
         .input = (root / "big").string(),
         .inputOffset = 0,
         .output = "",
         .end = FailureKind::WriteFailed,
         .error = EBADF},
        {.name = "a disk that fills",
         .input = (root / "big").string(),
         .inputOffset = 0,
         .output = (root / "small" / "out").string(),
         .end = FailureKind::WriteFailed,
         .error = ENOSPC},
    };
    // Cases that could not run are collected and reported after the loop, so a missing small disk
    // does not keep the other cases from being checked.
    std::vector<std::string> unchecked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "a disk that fills" && !haveSmall) {
            unchecked.push_back(c.name);
            continue;
        }
        OpenedFile in = OpenExisting(c.input, OpenAccess::ReadOnly);
        ASSERT_TRUE(in.Ok()) << std::strerror(in.error);
        // For /proc/self/mem the file offset is a memory address, so this places the read at the
        // start of the mapped area.
        ASSERT_EQ(::lseek(in.file.Get(), c.inputOffset, SEEK_SET), c.inputOffset);
        // Stays without a descriptor when the case names no output; the copy must then fail with
        // EBADF at its first write.
        OpenedFile out;
        if (!c.output.empty()) {
            out = CreateOrTruncate(c.output);
            ASSERT_TRUE(out.Ok()) << std::strerror(out.error);
        }
        std::int64_t bytesWritten = -1;
        const Done copy = CopyBlocks(in.file.Get(), out.file.Get(), bytesWritten);
        ASSERT_FALSE(copy.Ok());
        EXPECT_EQ(copy.Error().kind, c.end);
        EXPECT_EQ(copy.Error().error, c.error);
        if (c.end == FailureKind::ReadFailed) {
            // With pages of 4096 bytes this is 8192, four whole blocks; the next read begins in
            // the unmapped page and fails. Everything read before the error must already be
            // written and counted.
            EXPECT_EQ(bytesWritten, static_cast<std::int64_t>(2 * page));
            // A prefix test: of the outputs whose writes fail, only the one on the small disk lies
            // under root. /dev/full and the output that is not open take the last branch, where
            // nothing is written.
            EXPECT_EQ(ReadBytes(c.output), mapped);
        } else if (c.output.rfind(root.string(), 0) == 0) {
            // What reached the full disk is the input's beginning, and only that.
            const Bytes written = ReadBytes(c.output);
            const Bytes big = ReadBytes(root / "big");
            // The count must match the file's real length, including any part of a block that
            // still fitted.
            EXPECT_EQ(bytesWritten, static_cast<std::int64_t>(written.size()));
            EXPECT_GT(written.size(), 0u);
            EXPECT_LT(written.size(), big.size());
            EXPECT_TRUE(std::equal(written.begin(), written.end(), big.begin()));
        } else {
            EXPECT_EQ(bytesWritten, 0);
        }
    }
    // Only a real small disk shows these; where none can be mounted the test says so.
    if (!unchecked.empty())
        GTEST_SKIP() << "not checked: " << ::testing::PrintToString(unchecked) << ": " << small->Why();
    ::munmap(area, 2 * page);
}

TEST_F(EngineTest, SameFileKnowsAFileByItsIdentity)
{
    Write(root / "a.mp2", AudioLike(100, 3));
    Write(root / "b.mp2", AudioLike(100, 3));
    ASSERT_EQ(::symlink((root / "a.mp2").c_str(), (root / "soft.mp2").c_str()), 0);
    ASSERT_EQ(::link((root / "a.mp2").c_str(), (root / "hard.mp2").c_str()), 0);
    // The folder must exist for the spelling with "sub/.." below, because the path is resolved
    // through it.
    fs::create_directory(root / "sub");
    const std::string a = (root / "a.mp2").string();
    struct Case {
        const char* name;
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {.name = "the same name", .other = a, .same = true},
        {.name = "a symbolic link", .other = (root / "soft.mp2").string(), .same = true},
        {.name = "a hard link", .other = (root / "hard.mp2").string(), .same = true},
        {.name = "another spelling", .other = root.string() + "/sub/..//./a.mp2", .same = true},
        {.name = "a file of the same bytes", .other = (root / "b.mp2").string(), .same = false},
        {.name = "no such file", .other = (root / "none.mp2").string(), .same = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameFile(a, c.other), c.same);
        // Asked both ways round, as the answer must not depend on which name comes first.
        EXPECT_EQ(SameFile(c.other, a), c.same);
    }
    // A missing file has no identity to compare, so even two equal names are not the same file.
    EXPECT_FALSE(SameFile((root / "none.mp2").string(), (root / "none.mp2").string()));
}

TEST_F(EngineTest, CreateSparingNeverEmptiesTheSparedFile)
{
    const Bytes source = AudioLike(3000, 4);
    Write(root / "src.mp2", source);
    Write(root / "old.mp2", AudioLike(500, 5));
    ASSERT_EQ(::symlink((root / "src.mp2").c_str(), (root / "link.mp2").c_str()), 0);
    // Taken from the file and not from its name, which is how the link in the first case can be
    // recognised as the spared file.
    const FileIdentity spared = *IdentityOf((root / "src.mp2").string());
    struct Case {
        const char* name;
        std::string target;
        bool isSpared;
        // Stays 0 for the spared file as well: that refusal is told by its kind, SameFile, and
        // carries no system error.
        int error;
        std::optional<Bytes> after; // the target's bytes afterwards
    };
    const Case cases[] = {
        {.name = "the spared file through a link",
         .target = (root / "link.mp2").string(),
         .isSpared = true,
         .error = 0,
         .after = source},
        {.name = "an existing other file is emptied",
         .target = (root / "old.mp2").string(),
         .isSpared = false,
         .error = 0,
         .after = Bytes{}},
        {.name = "a new file is made",
         .target = (root / "new.mp2").string(),
         .isSpared = false,
         .error = 0,
         .after = Bytes{}},
        {.name = "a folder that does not exist",
         .target = (root / "none" / "x.mp2").string(),
         .isSpared = false,
         .error = ENOENT,
         .after = std::nullopt},
        {.name = "a device is written as it is",
         .target = "/dev/null",
         .isSpared = false,
         .error = 0,
         .after = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<FileDescriptor> created = CreateSparing(c.target, std::span(&spared, 1));
        EXPECT_EQ(created.Failed(FailureKind::SameFile), c.isSpared);
        EXPECT_EQ(created.Ok() ? 0 : created.Error().error, c.error);
        EXPECT_EQ(created.Ok(), !c.isSpared && c.error == 0);
        if (created.Ok()) {
            EXPECT_TRUE(created->IsOpen());
        }
        if (c.after) {
            // Nothing has been written through the new descriptor yet, so an emptied or new file
            // reads as no bytes, while the spared one still holds all of its 3000.
            EXPECT_EQ(ReadBytes(c.target), *c.after);
        }
    }
    EXPECT_EQ(ReadBytes(root / "src.mp2"), source);
}

TEST_F(EngineTest, AFileDescriptorIsClosedOnceByItsLastOwner)
{
    Write(root / "f", {1, 2, 3});
    const int open = OpenDescriptors();
    {
        OpenedFile opened = OpenExisting((root / "f").string(), OpenAccess::ReadWrite);
        ASSERT_TRUE(opened.Ok());
        FileDescriptor moved = std::move(opened.file);
        // The moved-from owner is looked at on purpose: it must hold nothing, or both owners would
        // close the same number when the scope ends.
        EXPECT_FALSE(opened.file.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
        EXPECT_EQ(OpenDescriptors(), open + 1);
        // The flag keeps the descriptor from passing to a program started with exec.
        EXPECT_EQ(::fcntl(moved.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    EXPECT_EQ(OpenDescriptors(), open);

    OpenedFile opened = OpenExisting((root / "f").string(), OpenAccess::ReadOnly);
    EXPECT_EQ(opened.file.Close(), 0);
    // The second call must do nothing and report success. Closing the old number again would fail
    // with EBADF, or close another file that had since been given that number.
    EXPECT_EQ(opened.file.Close(), 0);
    EXPECT_EQ(OpenDescriptors(), open);

    // A folder is no file to read, and a missing file tells why.
    EXPECT_EQ(OpenExisting(root.string(), OpenAccess::ReadOnly).error, EISDIR);
    // ReadWrite does not create the file: a missing one stays missing and is reported.
    EXPECT_EQ(OpenExisting((root / "none").string(), OpenAccess::ReadWrite).error, ENOENT);
    // Failed openings count too: however the folder was refused, no descriptor for it may remain.
    EXPECT_EQ(OpenDescriptors(), open);
}

} // namespace
} // namespace korvane
