// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pattern/BufferedStream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace korvane {
namespace {

using test::Bytes;

// These tests fix how a buffered file stream reads, writes and fails. Reading goes byte by byte or
// by handing over what the buffer holds; writing collects 1000 bytes before they reach the file,
// and the rest follows at release or destruction. The end of the file, a failed open and a failed
// write all lead to one lasting failed state, in which the error number tells a system error from
// a plain end. A caller therefore reads first and asks for failure afterwards.
TEST(BufferedStream, ReadsEveryByteThenFailsWithZero)
{
    test::TempDir dir;
    Bytes bytes;
    // Seven is odd, so the values run through all 256 before they repeat, and 1000 is no multiple
    // of 256: a buffer delivered twice or in the wrong order would not match.
    for (int i = 0; i < 2500; ++i) // beyond two buffers, to cross their edges
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    test::WriteFile(dir.File("f"), bytes);

    BufferedStream stream(dir.File("f"), BufferedStream::Access::Read);
    ASSERT_FALSE(stream.Failed());
    EXPECT_EQ(stream.Size(), 2500);
    Bytes read;
    for (;;) {
        std::uint8_t b = stream.ReadByte();
        // The returned byte cannot mark the end, since 0x00 is also data here: i = 73 gives 73 * 7
        // + 1 = 512, which is stored as 0. The flag has to be asked after each read.
        if (stream.Failed()) {
            EXPECT_EQ(b, 0x00);
            break;
        }
        read.push_back(b);
    }
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(stream.Error(), 0) << "the end of the file is no system error";
    // The size is lost once the stream has failed, so a caller who needs it must take it before
    // reading to the end.
    EXPECT_EQ(stream.Size(), -1);
    EXPECT_EQ(stream.ReadByte(), 0x00) << "a failed stream stays failed";
    EXPECT_TRUE(stream.Failed());
}

TEST(BufferedStream, BufferedReadsHandOverAtMostOneBuffer)
{
    test::TempDir dir;
    test::WriteFile(dir.File("f"), test::Repeat(0x42, 2500));
    BufferedStream stream(dir.File("f"), BufferedStream::Access::Read);
    // One byte taken singly leaves 999 in the first buffer. The next call hands over that
    // remainder without refilling, then come 1000 and 500, and 1 + 999 + 1000 + 500 makes 2500.
    EXPECT_EQ(stream.ReadByte(), 0x42);
    std::vector<std::size_t> sizes;
    for (auto part = stream.ReadBuffered(); !part.empty(); part = stream.ReadBuffered())
        sizes.push_back(part.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{999, 1000, 500}));
    EXPECT_TRUE(stream.Failed());
}

// A failed open leaves an object that can still be used: reads give zero, writes are ignored and
// release reports false. On Linux a read-only open() of a folder succeeds, so that row needs more
// than a look at the result of open().
TEST(BufferedStream, OpenFailuresKeepTheSystemsReason)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        BufferedStream::Access access;
        int error;
    } cases[] = {
        {.name = "read a missing file",
         .path = dir.File("missing"),
         .access = BufferedStream::Access::Read,
         .error = ENOENT},
        {.name = "read a folder", .path = dir.Path(), .access = BufferedStream::Access::Read, .error = EISDIR},
        {.name = "create in a missing folder",
         .path = dir.File("missing/f"),
         .access = BufferedStream::Access::Create,
         .error = ENOENT},
        {.name = "create over a folder", .path = dir.Path(), .access = BufferedStream::Access::Create, .error = EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferedStream stream(c.path, c.access);
        EXPECT_TRUE(stream.Failed());
        EXPECT_EQ(stream.Error(), c.error);
        EXPECT_EQ(stream.Size(), -1);
        EXPECT_EQ(stream.ReadByte(), 0x00);
        stream.WriteByte(0x12); // does nothing
        EXPECT_FALSE(stream.Release());
    }
}

TEST(BufferedStream, CreateEmptiesAndWritesOnRelease)
{
    test::TempDir dir;
    test::WriteFile(dir.File("f"), test::Repeat('x', 5000));
    Bytes written;
    {
        BufferedStream stream(dir.File("f"), BufferedStream::Access::Create);
        ASSERT_FALSE(stream.Failed());
        // This is checked before the first write, so it is the opening that drops the 5000 old
        // bytes.
        EXPECT_EQ(test::ReadFile(dir.File("f"))->size(), 0u) << "emptied at once";
        for (int i = 0; i < 1500; ++i) {
            written.push_back(static_cast<std::uint8_t>(i));
            stream.WriteByte(static_cast<std::uint8_t>(i));
        }
        // Of the 1500 bytes, 500 are still in the buffer here; comparing the whole content has to
        // wait until the stream's scope has closed.
        EXPECT_EQ(test::ReadFile(dir.File("f"))->size(), 1000u) << "a full buffer goes to the file";
    } // the destructor writes out the rest
    EXPECT_EQ(test::ReadFile(dir.File("f")), written);
}

// /dev/full opens normally and refuses each write with ENOSPC. With 1500 bytes the failure comes
// while bytes are still being written, and the remaining calls must do no harm; with 10 bytes
// nothing reaches the device before the release, so the checks must follow it.
TEST(BufferedStream, FullDiskFailsTheStream)
{
    struct Case {
        const char* name;
        int bytes;
    } cases[] = {
        {"when a full buffer is written", 1500},
        {"when the rest is written at release", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferedStream stream("/dev/full", BufferedStream::Access::Create);
        ASSERT_FALSE(stream.Failed());
        for (int i = 0; i < c.bytes; ++i)
            stream.WriteByte(0x55);
        EXPECT_FALSE(stream.Release());
        EXPECT_TRUE(stream.Failed());
        EXPECT_EQ(stream.Error(), ENOSPC);
    }
}

} // namespace
} // namespace korvane
