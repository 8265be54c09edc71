// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pattern/FrameScanner.h"
#include "engine/mpeg/FrameMasks.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

using test::Bytes;
using test::Concat;
using test::Repeat;

// a, b, c and d of the examples: bytes below 0xF0.
constexpr std::uint8_t a = 0x11, b = 0x22, c = 0x33, d = 0x44;
// The starts are at offsets 1 and 5, the bytes after each 0xFF. Frame 1 therefore covers offsets 1
// to 4, including the 0xFF of the second header, and frame 2 covers 5 to 7.
const Bytes TwoFrames = {0xFF, 0xFB, a, b, 0xFF, 0xFB, c, d};

// The -7 is a value that no case expects, so an output parameter that CountFrames leaves unwritten
// shows up in the checks.
struct Counted {
    std::int32_t frameCount = -7, firstFrame = -7, lastFrame = -7;
    std::int64_t fileSize = -7;
    Result<CountedFrames> result = CountedFrames{};
};

Counted Count(const std::string& path)
{
    Counted counted;
    counted.result = CountFrames(path, counted.frameCount, counted.fileSize, counted.firstFrame, counted.lastFrame);
    return counted;
}

// The cases spell out the rule: a 0xFF raises a flag, other bytes below 0xF0 leave it up, and the
// next byte from 0xF0 to 0xFE is a start and clears it. So 0xFF 0x00 0xFB counts one, and in 0xFF
// 0xFB 0xFB the second 0xFB finds no flag and is not counted.
TEST(CountFrames, CountsStarts)
{
    // For the edge cases, 999 filler bytes put the 0xFF last in a buffer of 1000 and the start
    // first in the next. In the other one the flag is raised at offset 500 and used at offset
    // 2001, two buffers later.
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t count;
    } cases[] = {
        {.name = "two frames", .bytes = TwoFrames, .count = 2},
        {.name = "bytes before the first start", .bytes = {a, 0xFF, 0xFB, b}, .count = 1},
        {.name = "other bytes between 0xFF and the start", .bytes = {0xFF, 0x00, 0xFB}, .count = 1},
        {.name = "0xFF 0xFF then the start", .bytes = {0xFF, 0xFF, 0xFB}, .count = 1},
        {.name = "a start clears the flag", .bytes = {0xFF, 0xFB, 0xFB}, .count = 1},
        {.name = "the second byte before the 0xFF", .bytes = {0xFB, 0xFF}, .count = 0},
        {.name = "empty", .bytes = {}, .count = 0},
        {.name = "only 0xFF", .bytes = Repeat(0xFF, 3000), .count = 0},
        {.name = "pairs in a row", .bytes = {0xFF, 0xF0, 0xFF, 0xF1, 0xFF, 0xFE}, .count = 3},
        {.name = "a start across the buffer's edge", .bytes = Concat({Repeat(a, 999), {0xFF, 0xFB}}), .count = 1},
        {.name = "the flag kept across the buffer's edge",
         .bytes = Concat({Repeat(a, 500), {0xFF}, Repeat(a, 1500), {0xFB}}),
         .count = 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempDir dir;
        test::WriteFile(dir.File("f"), k.bytes);
        Counted counted = Count(dir.File("f"));
        EXPECT_EQ(counted.frameCount, k.count);
        // The first frame is 1 even if there are no starts; with a last frame of 0 that makes an
        // empty range.
        EXPECT_EQ(counted.firstFrame, 1);
        EXPECT_EQ(counted.lastFrame, k.count);
        EXPECT_EQ(counted.fileSize, static_cast<std::int64_t>(k.bytes.size()));
        EXPECT_TRUE(counted.result.Ok());
    }
}

TEST(CountFrames, SourceThatCannotBeOpened)
{
    test::TempDir dir;
    Counted counted = Count(dir.File("missing.mp2"));
    EXPECT_EQ(counted.frameCount, 0);
    // A size of -1 tells a file that could not be opened from an empty one, whose size is 0.
    EXPECT_EQ(counted.fileSize, -1);
    EXPECT_EQ(counted.firstFrame, 1);
    EXPECT_EQ(counted.lastFrame, 0);
    ASSERT_TRUE(counted.result.Failed(FailureKind::CannotOpen));
    EXPECT_EQ(counted.result.Error().error, ENOENT);
    EXPECT_EQ(counted.result.Error().file, dir.File("missing.mp2"));
}

// The bulk count is the rule applied byte by byte, whatever the bytes and however
// they are cut into pieces.
TEST(FrameStartRule, BulkCountAgreesWithTheRule)
{
    // The fixed seed gives the same engine output in each run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    // Mostly bytes that matter, so that every arrangement of them turns up.
    const std::uint8_t alphabet[] = {0xFF, 0xFF, 0xFF, 0xF0, 0xFB, 0xFE, 0x00, 0xEF, 0x7F, 0x80};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bytes bytes(std::uniform_int_distribution<std::size_t>(0, 700)(random));
        // Even rounds draw from the alphabet, odd ones from all byte values, where a 0xFF is rare
        // and long stretches pass without a start.
        bool dense = round % 2 == 0;
        for (auto& byte : bytes)
            byte = dense ? alphabet[random() % std::size(alphabet)] : static_cast<std::uint8_t>(random());

        FrameStartRule one;
        std::int64_t expected = 0;
        for (std::uint8_t byte : bytes)
            expected += one.Apply(byte);

        // One rule object takes all the pieces, since a 0xFF at the end of one piece must still
        // count for the next.
        FrameStartRule bulk;
        std::int64_t counted = 0;
        std::size_t at = 0;
        while (at < bytes.size()) {
            // Pieces are 1 to 150 bytes long, the last one cut to what is left. Without the + 1 a
            // piece could be empty and test nothing.
            std::size_t piece = std::min<std::size_t>(bytes.size() - at, random() % 150 + 1);
            counted += bulk.CountStarts(std::span(bytes).subspan(at, piece));
            at += piece;
        }
        ASSERT_EQ(counted, expected);
        // A wrong flag after the last piece would not change this count, only that of bytes still
        // to come, so it is compared separately.
        ASSERT_EQ(bulk.sawFF, one.sawFF);
        // The reference is a separate implementation, which guards against Apply and CountStarts
        // sharing the same mistake.
        ASSERT_EQ(counted, static_cast<std::int64_t>(test::ReferenceStarts(bytes).size()));
    }
}

#if defined(KORVANE_X86_SCAN)
TEST(FrameStartRule, VectorMasksAgreeWithPortableOnes)
{
    std::mt19937 random(7);
    // The processor is asked at run time, because executing AVX2 instructions where they are
    // absent would end the test program.
    const bool avx2 = HasAvx2Scan();
    for (int round = 0; round < 2000; ++round) {
        std::uint8_t block[FrameMasks::BlockSize];
        // About a quarter of the bytes are forced into 0xF0 to 0xFF, where the masks have to tell
        // values apart; evenly random bytes would fall there just once in 16.
        for (auto& byte : block)
            byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xF0 + random() % 16 : random());
        FrameMasks portable = PortableMasksOf(block), sse2 = Sse2MasksOf(block);
        ASSERT_EQ(sse2.ff, portable.ff);
        ASSERT_EQ(sse2.high, portable.high);
        if (avx2) {
            FrameMasks wide = Avx2MasksOf(block);
            ASSERT_EQ(wide.ff, portable.ff);
            ASSERT_EQ(wide.high, portable.high);
        }
    }
    // The skip comes last, so the SSE2 comparison has already run in full, and a mismatch there
    // would have ended the test as failed before this point.
    if (!avx2)
        GTEST_SKIP() << "this processor has no AVX2; only the 16-byte masks were compared";
}
#endif

// The output is one 0xFF followed by the source from the start of the first frame up to the start
// after the last. For frame 1 of the two frames that is 0xFF plus offsets 1 to 4, five bytes in
// all. A range without any frame writes nothing, not even the lead byte.
TEST(ExtractFrames, WritesTheLeadByteAndTheRange)
{
    struct Case {
        const char* name;
        Bytes source;
        std::int32_t first, last;
        Bytes output;
    } cases[] = {
        {.name = "first of two frames, with the next header's 0xFF",
         .source = TwoFrames,
         .first = 1,
         .last = 1,
         .output = {0xFF, 0xFB, a, b, 0xFF}},
        {.name = "last frame, to the source's last byte",
         .source = TwoFrames,
         .first = 2,
         .last = 2,
         .output = {0xFF, 0xFB, c, d}},
        {.name = "both frames: the whole source", .source = TwoFrames, .first = 1, .last = 2, .output = TwoFrames},
        {.name = "bytes before the first start are left out",
         .source = {a, 0xFF, 0xFB, b},
         .first = 1,
         .last = 1,
         .output = {0xFF, 0xFB, b}},
        {.name = "first beyond the starts", .source = TwoFrames, .first = 3, .last = 3, .output = {}},
        {.name = "first above last", .source = TwoFrames, .first = 2, .last = 1, .output = {}},
        {.name = "last beyond the starts", .source = TwoFrames, .first = 2, .last = 9, .output = {0xFF, 0xFB, c, d}},
        {.name = "empty source", .source = {}, .first = 1, .last = 1, .output = {}},
        {.name = "long frames across buffers",
         .source = Concat({{0xFF, 0xFB}, Repeat(a, 1500), {0xFF, 0xFB}, Repeat(b, 1500)}),
         .first = 2,
         .last = 2,
         .output = Concat({{0xFF, 0xFB}, Repeat(b, 1500)})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempDir dir;
        test::WriteFile(dir.File("source"), k.source);
        test::WriteFile(dir.File("output"), Repeat('x', 100)); // emptied by the extraction
        const Result<Extracted> result = ExtractFrames(dir.File("source"), dir.File("output"), k.first, k.last);
        // A range that is reversed or lies beyond the starts is no failure; the caller can tell it
        // only by the empty output.
        EXPECT_TRUE(result.Ok());
        EXPECT_EQ(test::ReadFile(dir.File("output")), k.output);
    }
}

// The output is emptied even though the source cannot be opened, so a caller must not expect its
// old content to survive a failure.
TEST(ExtractFrames, SourceThatCannotBeOpenedLeavesAnEmptyOutput)
{
    test::TempDir dir;
    test::WriteFile(dir.File("output"), Repeat('x', 100));
    const Result<Extracted> result = ExtractFrames(dir.File("missing"), dir.File("output"), 1, 1);
    ASSERT_TRUE(result.Failed(FailureKind::CannotOpen));
    EXPECT_EQ(result.Error().error, ENOENT);
    EXPECT_EQ(result.Error().file, dir.File("missing"));
    // Two files take part in an extraction, and the role tells which one the error number belongs
    // to.
    EXPECT_EQ(result.Error().role, FileRole::Source);
    EXPECT_EQ(test::ReadFile(dir.File("output")), Bytes{});
}

TEST(ExtractFrames, OutputFailures)
{
    test::TempDir dir;
    // The single frame is longer than three buffers of 1000 bytes, so there is more to write than
    // a buffer can hold back.
    test::WriteFile(dir.File("source"), Concat({{0xFF, 0xFB}, Repeat(a, 3000)}));
    struct Case {
        const char* name;
        std::string output;
        FailureKind kind;
        int error;
    } cases[] = {
        {.name = "cannot be created",
         .output = dir.File("missing/output"),
         .kind = FailureKind::CreateFailed,
         .error = ENOENT},
        {.name = "disk full", .output = "/dev/full", .kind = FailureKind::WriteFailed, .error = ENOSPC},
    };
    // The two rows fail at different moments: a missing folder stops the creation, while /dev/full
    // can be opened and refuses the first write.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Result<Extracted> result = ExtractFrames(dir.File("source"), k.output, 1, 1);
        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.Error().kind, k.kind);
        EXPECT_EQ(result.Error().error, k.error);
        EXPECT_EQ(result.Error().file, k.output);
        EXPECT_EQ(result.Error().role, FileRole::Output);
    }
}

// After frame last nothing more is read: from a pipe whose writer stays open, the
// extraction returns as soon as it has seen the start of the next frame, where a
// scan to the end would wait for more.
TEST(ExtractFrames, StopsReadingAfterTheLastFrame)
{
    test::TempDir dir;
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC); // open for both, so that neither end waits
    ASSERT_GE(writer, 0);
    // Eight bytes fit into the pipe's own buffer, so this write returns although nobody is reading
    // yet.
    ASSERT_EQ(::write(writer, TwoFrames.data(), TwoFrames.size()), static_cast<ssize_t>(TwoFrames.size()));

    // The extraction needs its own thread, since it could block in a read while the test has to
    // keep the time.
    auto extraction = std::async(std::launch::async, [&] { return ExtractFrames(fifo, dir.File("output"), 1, 1); });
    // The result is kept and not asserted at once: leaving here with the pipe still open could
    // hang, as the future's destructor waits for the thread.
    bool returned = extraction.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(writer); // ends the pipe, so that a waiting extraction returns
    (void)extraction.get();
    EXPECT_TRUE(returned) << "the extraction went on reading after frame 1";
    // The output is read after get() has returned, when the extraction has finished with the file.
    // It ends with the 0xFF of frame 2, which still belongs to frame 1.
    EXPECT_EQ(test::ReadFile(dir.File("output")), (Bytes{0xFF, 0xFB, a, b, 0xFF}));
}

} // namespace
} // namespace korvane
