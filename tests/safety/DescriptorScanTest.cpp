// SPDX-License-Identifier: GPL-2.0-or-later
// The probe, the count and the extraction through one open descriptor give exactly
// what they give by name, report a read error as such, and tell a range that the
// source no longer reaches.

#include "SafetyTesting.h"

#include "engine/pattern/FrameScanner.h"
#include "engine/pattern/HeaderProbe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace korvane {
namespace {

using test::Bytes;
using test::Concat;
using test::Repeat;

// Feeds byte strings to the probing, counting and extracting functions and compares what the
// overloads taking a descriptor return with what the overloads taking a path return. ScanCases
// supplies the inputs of the comparison, and the expected values there are simply the results by
// name, so that test holds no frame numbers of its own. The other two tests state their
// expectations outright: one checks which error a failing read carries, the other shortens a file
// between the count and the copy, while its descriptor stays open.
struct ScanCase {
    const char* name;
    Bytes bytes;
};

// The inputs differ in where a header lies and how much follows it: none at all, at offset 0, at
// offset 700 behind filler, and in the last two of three bytes, where it is incomplete. The long
// case has header bytes at offsets 0, 1502 and 4004 of its 5006 bytes.
std::vector<ScanCase> ScanCases()
{
    return {
        {"empty", {}},
        {"two frames", {0xFF, 0xFB, 0x11, 0x22, 0xFF, 0xFB, 0x33, 0x44}},
        {"junk before the header", Concat({Repeat(0x41, 700), {0xFF, 0xFD, 0x80, 0x44}, Repeat(0x12, 3000)})},
        {"a header cut short", {0x00, 0xFF, 0xFB}},
        {"text only", Repeat('t', 5000)},
        {"long frames across buffers", Concat({{0xFF, 0xFB},
                                               Repeat(0x61, 1500),
                                               {0xFF, 0xFB},
                                               Repeat(0x62, 2500),
                                               {0xFF, 0xF3, 0x00},
                                               Repeat(0x63, 999)})},
        {"patterned", safetytest::AudioLike(100000, 7)},
    };
}

TEST(DescriptorScan, GivesExactlyTheResultsByName)
{
    test::TempDir dir;
    std::vector<ScanCase> cases = ScanCases();
    std::string why;
    // The real file joins the cases only where a WAV can be made, twolame is installed and its run
    // succeeds. Elsewhere the test still runs on the synthetic inputs instead of failing.
    if (std::optional<std::string> wav = test::MakeWav(dir, why); wav && test::FindProgram("twolame")) {
        const std::string mp2 = dir.File("real.mp2");
        if (test::Run({"twolame", "--quiet", *wav, mp2}).status == 0)
            cases.push_back({"a real Layer II file", *test::ReadFile(mp2)});
    }
    // The last two ranges are malformed on purpose: 3..2 ends before it starts and 0..5 starts
    // below the first frame, as frames count from 1. Both forms must still succeed and agree on
    // them, as they must on ranges past the last frame.
    const std::pair<std::int32_t, std::int32_t> ranges[] = {{1, 1}, {2, 3}, {1, 40}, {7, 7}, {3, 2}, {0, 5}};
    for (const ScanCase& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string source = dir.File("source");
        test::WriteFile(source, k.bytes);
        int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A position moved away from the start changes nothing.
        ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);

        HeaderInfo byName, byFd;
        byName.layerCode = byFd.layerCode = 2; // a previous header, kept when refused
        const bool found = ProbeHeader(source, byName);
        const Result<Probed> probed = ProbeHeader(fd, byFd);
        ASSERT_TRUE(probed.Ok());
        EXPECT_EQ(probed->found, found);
        EXPECT_EQ(byFd, byName);

        // Both sides start from the same values. An output that one form sets and the other leaves
        // alone therefore shows as a difference, for example 0 against -5.
        std::int32_t countName = -5, countFd = -5, first1 = 0, last1 = 0, first2 = 0, last2 = 0;
        std::int64_t sizeName = 0, sizeFd = 0;
        const Result<CountedFrames> c1 = CountFrames(source, countName, sizeName, first1, last1);
        const Result<CountedFrames> c2 = CountFrames(fd, countFd, sizeFd, first2, last2);
        ASSERT_TRUE(c1.Ok());
        ASSERT_TRUE(c2.Ok());
        EXPECT_EQ(c2->capped, c1->capped);
        EXPECT_EQ(std::tie(countFd, sizeFd, first2, last2), std::tie(countName, sizeName, first1, last1));

        for (auto [first, last] : ranges) {
            SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last));
            const Result<Extracted> e1 = ExtractFrames(source, dir.File("by-name"), first, last);
            // The two output names are used again for each range. O_TRUNC is needed here, or the
            // tail of a longer earlier extraction would remain and spoil the comparison of bytes.
            int out = ::open(dir.File("by-fd").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(out, 0);
            const Result<Extracted> e2 = ExtractFrames(fd, out, first, last);
            ::close(out);
            ASSERT_TRUE(e1.Ok());
            ASSERT_TRUE(e2.Ok());
            EXPECT_EQ(e2->reached, e1->reached);
            EXPECT_EQ(test::ReadFile(dir.File("by-fd")), test::ReadFile(dir.File("by-name")));
        }
        // The test put the position at 3 before the first call. Finding it there after the probe,
        // the count and all extractions shows that a caller may go on using the descriptor's
        // position across these calls.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3) << "the descriptor's position moved";
        ::close(fd);
    }
}

// Reads that fail are told by their reason, not taken for a file without a header:
// a descriptor open for writing only, and the first page of a process's memory,
// which is never mapped.
TEST(DescriptorScan, AReadErrorIsNotAMissingHeader)
{
    test::TempDir dir;
    test::WriteFile(dir.File("audio"), safetytest::AudioLike(5000, 1));
    struct Case {
        const char* name;
        std::string path;
        int flags;
        // The errno value expected inside the failure; the kind is ReadFailed for both cases.
        int error;
    } cases[] = {
        {.name = "open for writing only", .path = dir.File("audio"), .flags = O_WRONLY, .error = EBADF},
        {.name = "memory that is not mapped", .path = "/proc/self/mem", .flags = O_RDONLY, .error = EIO},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int fd = ::open(k.path.c_str(), k.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        HeaderInfo header;
        const Result<Probed> probed = ProbeHeader(fd, header);
        // Asserted, not merely expected, because the next line reads the error, which is there
        // only when the result has failed.
        ASSERT_TRUE(probed.Failed(FailureKind::ReadFailed));
        EXPECT_EQ(probed.Error().error, k.error);
        ::close(fd);
    }
}

// What was counted is not always there when it is copied: the file may be cut short
// in between. The extraction then tells the frame it reached.
TEST(DescriptorScan, AnExtractionThatEndsBeforeTheLastFrameSaysWhere)
{
    test::TempDir dir;
    Bytes frames;
    // Each frame is 2 header bytes and 300 filler bytes, so 302 in all and 3020 for the file. The
    // filler runs from 0x10 to 0x19 and never contains 0xFF, so no false header can arise inside a
    // frame.
    for (int i = 0; i < 10; ++i)
        frames = Concat({frames, {0xFF, 0xFB}, Repeat(static_cast<std::uint8_t>(0x10 + i), 300)});
    const std::string source = dir.File("source");
    test::WriteFile(source, frames);
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::int32_t count = 0, first = 0, last = 0;
    std::int64_t size = 0;
    ASSERT_TRUE(CountFrames(fd, count, size, first, last).Ok());
    ASSERT_EQ(count, 10);

    struct Case {
        const char* name;
        std::int32_t first, last;
        // The highest frame whose start was met, which can be one past the range: copying 2..4
        // ends on meeting frame 5. Copying 1..10 gives 10, as no eleventh frame follows.
        std::int64_t reached;
        bool complete;
    } cases[] = {
        {.name = "the whole file, before it is cut", .first = 1, .last = 10, .reached = 10, .complete = true},
        {.name = "a range inside", .first = 2, .last = 4, .reached = 5, .complete = true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int out = ::open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const Result<Extracted> result = ExtractFrames(fd, out, k.first, k.last);
        ::close(out);
        ASSERT_TRUE(result.Ok());
        EXPECT_EQ(result->reached, k.reached);
        EXPECT_EQ(result->ReachedLast(k.last), k.complete);
    }

    // Cut in the middle of frame 6, through another descriptor, as another program
    // would.
    ASSERT_EQ(::truncate(source.c_str(), 5 * 302 + 100), 0);
    // Five frames take 1510 bytes, so the cut at 1610 leaves frame 6 its header and 98 filler
    // bytes. All three ranges reach 6: that is short of 10 and of 9, but beyond 5, so only 2..5 is
    // complete. The descriptor opened earlier still refers to the same file and sees its new
    // length.
    const Case shortened[] = {
        {.name = "the counted range of the cut file", .first = 1, .last = 10, .reached = 6, .complete = false},
        {.name = "a range wholly past the cut", .first = 8, .last = 9, .reached = 6, .complete = false},
        {.name = "a range before the cut", .first = 2, .last = 5, .reached = 6, .complete = true},
    };
    for (const Case& k : shortened) {
        SCOPED_TRACE(k.name);
        int out = ::open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const Result<Extracted> result = ExtractFrames(fd, out, k.first, k.last);
        ::close(out);
        // Meeting the end of the file early is not a failure. A caller that looks only at Ok()
        // would take a short copy for a full one, so it must ask ReachedLast as well.
        ASSERT_TRUE(result.Ok()) << "no read or write failed";
        EXPECT_EQ(result->reached, k.reached);
        EXPECT_EQ(result->ReachedLast(k.last), k.complete);
    }
    ::close(fd);
}

} // namespace
} // namespace korvane
