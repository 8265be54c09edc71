// SPDX-License-Identifier: GPL-2.0-or-later
// A recording of more than 4 GiB, made as a sparse file: a few blocks of real MP2
// frames at the start, around 2 GiB and beyond 4 GiB, and holes between them that
// cost no disk and read as zeros, which the frame-start rule passes over. The size
// must show true everywhere (the probe, korvane-cli info, the panel's texts), the
// count must take in the frames beyond 2 and 4 GiB, an extraction from beyond 4 GiB
// must be byte-exact, and korvane-cli's memory must stay what it is for a small file.

#include "engine/pattern/HeaderProbe.h"
#include "engine/support/TextRoutines.h"
#include "program/ui/InformationPanel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {
namespace {

using test::Bytes;

constexpr std::int64_t GiB = std::int64_t{1} << 30;
constexpr std::int64_t LargeSize = 4 * GiB + 3 * (1 << 20);

// korvane-cli's peak memory may not pass this, whatever the file. The address
// sanitizer's shadow memory alone takes some 20 MB.
#if defined(__SANITIZE_ADDRESS__)
constexpr long PeakLimitKiB = 64 * 1024;
#else
constexpr long PeakLimitKiB = 20 * 1024;
#endif

// What a child process did: its exit status, its standard output and its peak
// resident memory in KiB, as the kernel counted it for that process alone.
struct Measured {
    int status = -1;
    std::string out;
    long peakKiB = -1;
};

Measured RunMeasured(const std::vector<std::string>& argv, const std::string& folder)
{
    const std::string outPath = folder + "/stdout";
    Measured measured;
    const pid_t pid = test::Spawn(argv, outPath, {});
    if (pid < 0)
        return measured;
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        measured.status = WEXITSTATUS(status);
    measured.peakKiB = usage.ru_maxrss;
    const Bytes out = test::ReadFile(outPath).value_or(Bytes{});
    measured.out.assign(out.begin(), out.end());
    return measured;
}

std::string LineAfter(const std::string& text, const std::string& label)
{
    std::smatch match;
    if (std::regex_search(text, match, std::regex("(^|\n)" + label + ": ([^\n]*)")))
        return match[2].str();
    return "(no " + label + " line)";
}

// A block of bytes and where it lies in the large file.
struct Block {
    std::int64_t offset;
    Bytes bytes;
};

// The large file and the model of it: the blocks, and the frame starts of the
// blocks joined without the holes, which hold no start and keep the rule's state.
class LargeFile {
public:
    static LargeFile& Get()
    {
        static LargeFile file;
        return file;
    }

    std::string why; // why the file could not be made, when it could not
    std::string folder, path, small;
    std::vector<Block> blocks;
    std::vector<std::size_t> starts;        // positions in the joined blocks
    std::vector<std::int64_t> startOffsets; // the same starts as offsets in the file

    ~LargeFile()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

private:
    LargeFile()
    {
        // Memory-backed when there is such a folder: its holes read fastest.
        std::string base = "/tmp";
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
            base = tmp;
        else if (::access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        std::string pattern = base + "/korvane-large-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            why = "cannot make a folder in " + base;
            return;
        }
        folder = pattern;
        if (!MakeSource() || !MakeSparseFile())
            return;
    }

    bool MakeSource()
    {
        test::TempDir work;
        auto wav = test::MakeWav(work, why);
        if (!wav)
            return false;
        if (!test::FindProgram("twolame")) {
            why = "twolame is not installed (Debian package twolame)";
            return false;
        }
        small = folder + "/small.mp2";
        test::RunResult encoded = test::Run({"twolame", "--quiet", "-b", "192", *wav, small});
        std::optional<Bytes> mp2 = test::ReadFile(small);
        if (encoded.status != 0 || !mp2 || mp2->size() < 60000) {
            why = "twolame could not make an MP2: " + encoded.err;
            return false;
        }
        auto slice = [&](std::size_t from, std::size_t to) {
            return Bytes(mp2->begin() + static_cast<std::ptrdiff_t>(from),
                         mp2->begin() + static_cast<std::ptrdiff_t>(to));
        };
        blocks = {
            {0, slice(0, 8000)},                     // where the probe looks
            {2 * GiB - 3, {0xFF, 0x00, 0x00, 0x00}}, // a 0xFF just before 2 GiB ...
            {2 * GiB + 1, {0xFD, 0x80, 0x44, 0x11}}, // ... whose start lies beyond it
            {2 * GiB + 777, slice(20000, 30000)},    // frames beyond 2 GiB
            {4 * GiB - 1, {0xFF, 0xFD, 0x80, 0x44}}, // a header across the 4 GiB mark
            {4 * GiB + 4321, slice(40000, 60000)},   // frames beyond 4 GiB
        };
        Bytes joined;
        std::vector<std::int64_t> offsetOf;
        for (const Block& block : blocks)
            for (std::size_t i = 0; i < block.bytes.size(); ++i) {
                joined.push_back(block.bytes[i]);
                offsetOf.push_back(block.offset + static_cast<std::int64_t>(i));
            }
        starts = test::ReferenceStarts(joined);
        for (std::size_t start : starts)
            startOffsets.push_back(offsetOf[start]);
        return true;
    }

    bool MakeSparseFile()
    {
        path = folder + "/long recording.mp2";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool made = fd >= 0 && ::ftruncate(fd, LargeSize) == 0;
        for (const Block& block : blocks)
            made = made && ::pwrite(fd, block.bytes.data(), block.bytes.size(), block.offset) ==
                               static_cast<ssize_t>(block.bytes.size());
        made = fd >= 0 && ::close(fd) == 0 && made;
        struct stat info {};
        if (!made || ::stat(path.c_str(), &info) != 0) {
            why = "cannot make the sparse file: " + std::string(std::strerror(errno));
            return false;
        }
        if (static_cast<std::int64_t>(info.st_blocks) * 512 > 64 * (1 << 20)) {
            why = "the file system of " + folder + " keeps no holes";
            return false;
        }
        return true;
    }
};

class LargeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!large.why.empty())
            GTEST_SKIP() << large.why;
    }

    // The frames whose starts lie beyond `offset`, as frame numbers from 1.
    std::vector<std::int32_t> FramesBeyond(std::int64_t offset) const
    {
        std::vector<std::int32_t> frames;
        for (std::size_t i = 0; i < large.startOffsets.size(); ++i)
            if (large.startOffsets[i] >= offset)
                frames.push_back(static_cast<std::int32_t>(i + 1));
        return frames;
    }

    LargeFile& large = LargeFile::Get();
};

TEST_F(LargeFileTest, TheModelHasFramesBeyondEachMark)
{
    // The test means something only when frames start beyond each 32-bit mark,
    // and on each of the marks' edges.
    EXPECT_GT(FramesBeyond(0).size(), FramesBeyond(2 * GiB).size());
    EXPECT_GT(FramesBeyond(2 * GiB).size(), FramesBeyond(4 * GiB).size());
    EXPECT_GE(FramesBeyond(4 * GiB + 4321).size(), 10u);
    EXPECT_NE(std::find(large.startOffsets.begin(), large.startOffsets.end(), 2 * GiB + 1), large.startOffsets.end());
    EXPECT_NE(std::find(large.startOffsets.begin(), large.startOffsets.end(), 4 * GiB), large.startOffsets.end());
}

TEST_F(LargeFileTest, TheProbeAndThePanelShowTheTrueSize)
{
    HeaderInfo header;
    ASSERT_TRUE(ProbeHeader(large.path, header));
    EXPECT_EQ(header.fileSize, LargeSize);
    EXPECT_EQ(header.layerCode, 2);

    const std::int32_t frameCount = static_cast<std::int32_t>(large.starts.size());
    const std::vector<PanelText> texts = PanelTexts(large.path, header, frameCount);
    auto at = [&](int x, int y) {
        for (const PanelText& text : texts)
            if (text.x == x && text.y == y)
                return text.text;
        return std::string("(nothing)");
    };
    EXPECT_EQ(at(120, 135), std::to_string(LargeSize));  // Bytes
    EXPECT_EQ(at(300, 135), std::to_string(frameCount)); // Frames
    EXPECT_EQ(at(120, 155), "Layer 2");
}

TEST_F(LargeFileTest, InfoShowsTheTrueSizeAndCountInFlatMemory)
{
    Measured smallInfo = RunMeasured({KORVANE_CLI, "info", "--frames=pattern", large.small}, large.folder);
    ASSERT_EQ(smallInfo.status, 0) << smallInfo.out;

    Measured info = RunMeasured({KORVANE_CLI, "info", "--frames=pattern", large.path}, large.folder);
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(LineAfter(info.out, "Bytes"), std::to_string(LargeSize));
    EXPECT_EQ(LineAfter(info.out, "Frames"), std::to_string(large.starts.size()));
    EXPECT_EQ(LineAfter(info.out, "Audio type"), "Layer 2, Stereo");

    // Reading 4 GiB takes no more memory than reading 72 KB.
    std::printf("peak memory of korvane-cli info: %ld KiB, %ld KiB for the small file\n", info.peakKiB,
                smallInfo.peakKiB);
    EXPECT_LT(info.peakKiB, PeakLimitKiB);
    EXPECT_LE(info.peakKiB, smallInfo.peakKiB + 1024)
        << "peak memory " << info.peakKiB << " KiB against " << smallInfo.peakKiB << " KiB for the small file";
}

TEST_F(LargeFileTest, AnExtractionFromBeyond4GiBIsByteExactInFlatMemory)
{
    // Frames 3..8 of the block beyond 4 GiB: one 0xFF, then the bytes from the
    // start of the first of them up to the start of the one after the last.
    const std::vector<std::int32_t> beyond = FramesBeyond(4 * GiB + 4321);
    ASSERT_GE(beyond.size(), 10u);
    const std::int32_t first = beyond[2], last = beyond[7];
    const Block& block = large.blocks.back();
    const std::int64_t from = large.startOffsets[static_cast<std::size_t>(first - 1)];
    const std::int64_t to = large.startOffsets[static_cast<std::size_t>(last)];
    Bytes expected{0xFF};
    expected.insert(expected.end(), block.bytes.begin() + (from - block.offset),
                    block.bytes.begin() + (to - block.offset));

    const std::string output = large.folder + "/part.mp2";
    Measured extract = RunMeasured(
        {KORVANE_CLI, "extract", "--frames=pattern", large.path, output, std::to_string(first), std::to_string(last)},
        large.folder);
    ASSERT_EQ(extract.status, 0);
    EXPECT_EQ(test::ReadFile(output), expected);

    const std::string smallOutput = large.folder + "/small-part.mp2";
    Measured smallExtract =
        RunMeasured({KORVANE_CLI, "extract", "--frames=pattern", large.small, smallOutput, "3", "8"}, large.folder);
    ASSERT_EQ(smallExtract.status, 0);
    std::printf("peak memory of korvane-cli extract: %ld KiB, %ld KiB for the small file\n", extract.peakKiB,
                smallExtract.peakKiB);
    EXPECT_LT(extract.peakKiB, PeakLimitKiB);
    EXPECT_LE(extract.peakKiB, smallExtract.peakKiB + 1024)
        << "peak memory " << extract.peakKiB << " KiB against " << smallExtract.peakKiB << " KiB for the small file";
}

} // namespace
} // namespace korvane
