// SPDX-License-Identifier: GPL-2.0-or-later
// The exact engine on small byte buffers: headers of every version, the walker's
// edge cases, the tags and containers around a stream, and the header frame.

#include "engine/edit/OutputBuffer.h"
#include "engine/exact/FrameHeader.h"
#include "engine/exact/InfoFrame.h"
#include "engine/exact/MusicCrc.h"
#include "engine/exact/StreamCount.h"
#include "engine/exact/StreamWalker.h"
#include "engine/frames/ExactCuts.h"
#include "engine/frames/FrameEngine.h"
#include "engine/support/TypedTimes.h"
#include "engine/support/WorkHook.h"

#include "CountCheck.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace korvane {
namespace {

using test::Bytes;

// A frame of `length` bytes with the header bytes given; its body holds no 0xFF.
Bytes Frame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::size_t length, std::uint8_t fill = 0x55)
{
    Bytes frame(length, fill);
    frame[0] = 0xFF, frame[1] = b1, frame[2] = b2, frame[3] = b3;
    return frame;
}

// MPEG-1 Layer II, 44.1 kHz, 128 kbit/s, stereo: 417 bytes, 418 with padding.
Bytes Layer2(bool padding = false) { return Frame(0xFD, padding ? 0x82 : 0x80, 0x00, padding ? 418 : 417); }

Bytes Times(const Bytes& frame, int count)
{
    Bytes all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

TEST(FrameHeaderTest, DecodesEveryVersionAndLayer)
{
    struct Case {
        const char* name;
        std::uint8_t b1, b2, b3;
        MpegVersion version;
        int layer, kbps, rate, samples, length;
    } cases[] = {
        {.name = "MPEG-1 Layer I 448k 32 kHz padded",
         .b1 = 0xFF,
         .b2 = 0xEA,
         .b3 = 0x00,
         .version = MpegVersion::Mpeg1,
         .layer = 1,
         .kbps = 448,
         .rate = 32000,
         .samples = 384,
         .length = 676},
        {.name = "MPEG-1 Layer II 128k 44.1 kHz",
         .b1 = 0xFD,
         .b2 = 0x80,
         .b3 = 0x00,
         .version = MpegVersion::Mpeg1,
         .layer = 2,
         .kbps = 128,
         .rate = 44100,
         .samples = 1152,
         .length = 417},
        {.name = "MPEG-1 Layer III 320k 48 kHz",
         .b1 = 0xFB,
         .b2 = 0xE4,
         .b3 = 0xC0,
         .version = MpegVersion::Mpeg1,
         .layer = 3,
         .kbps = 320,
         .rate = 48000,
         .samples = 1152,
         .length = 960},
        {.name = "MPEG-2 Layer III 64k 22.05 kHz",
         .b1 = 0xF3,
         .b2 = 0x80,
         .b3 = 0x40,
         .version = MpegVersion::Mpeg2,
         .layer = 3,
         .kbps = 64,
         .rate = 22050,
         .samples = 576,
         .length = 208},
        {.name = "MPEG-2 Layer II 160k 16 kHz",
         .b1 = 0xF5,
         .b2 = 0xE8,
         .b3 = 0x00,
         .version = MpegVersion::Mpeg2,
         .layer = 2,
         .kbps = 160,
         .rate = 16000,
         .samples = 1152,
         .length = 1440},
        {.name = "MPEG-2 Layer I 256k 24 kHz",
         .b1 = 0xF7,
         .b2 = 0xE4,
         .b3 = 0x00,
         .version = MpegVersion::Mpeg2,
         .layer = 1,
         .kbps = 256,
         .rate = 24000,
         .samples = 384,
         .length = 512},
        {.name = "MPEG-2.5 Layer III 16k 8 kHz",
         .b1 = 0xE3,
         .b2 = 0x28,
         .b3 = 0xC0,
         .version = MpegVersion::Mpeg25,
         .layer = 3,
         .kbps = 16,
         .rate = 8000,
         .samples = 576,
         .length = 144},
        {.name = "MPEG-2.5 Layer III 8k 11.025 kHz padded",
         .b1 = 0xE3,
         .b2 = 0x12,
         .b3 = 0xC0,
         .version = MpegVersion::Mpeg25,
         .layer = 3,
         .kbps = 8,
         .rate = 11025,
         .samples = 576,
         .length = 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t bytes[4] = {0xFF, c.b1, c.b2, c.b3};
        std::optional<FrameHeader> header = DecodeFrameHeader(bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->version, c.version);
        EXPECT_EQ(header->layer, c.layer);
        EXPECT_EQ(header->bitrateKbps, c.kbps);
        EXPECT_EQ(header->sampleRate, c.rate);
        EXPECT_EQ(header->samplesPerFrame, c.samples);
        EXPECT_EQ(header->Length(), c.length);
    }
    EXPECT_EQ(SampleRateText(22050), "22.05 kHz");
    EXPECT_EQ(SampleRateText(11025), "11.025 kHz");
    EXPECT_EQ(SampleRateText(8000), "8 kHz");
}

TEST(FrameHeaderTest, ReservedValuesAreNoHeaders)
{
    const std::uint8_t cases[][4] = {
        {0xFF, 0xEF, 0x80, 0x00}, // version 01
        {0xFF, 0xF9, 0x80, 0x00}, // layer 00
        {0xFF, 0xFD, 0xF0, 0x00}, // bit-rate index 15
        {0xFF, 0xFD, 0x8C, 0x00}, // sampling index 3
        {0xFF, 0xDD, 0x80, 0x00}, // sync cut short
        {0xFE, 0xFD, 0x80, 0x00},
    };
    for (const auto& bytes : cases)
        EXPECT_FALSE(DecodeFrameHeader(bytes)) << std::hex << int(bytes[1]) << " " << int(bytes[2]);
}

class ExactBuffer : public ::testing::Test {
protected:
    StreamFacts Analyse(const Bytes& bytes)
    {
        test::WriteFile(dir.File("f"), bytes);
        int fd = ::open(dir.File("f").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        StreamFacts facts;
        EXPECT_TRUE(AnalyseStream(fd, facts).Ok());
        ::close(fd);
        return facts;
    }
    // The offsets of the frames the walker finds, with a block of `blockSize` bytes.
    std::vector<std::int64_t> Walk(const Bytes& bytes, std::size_t blockSize, std::int64_t* skipped = nullptr)
    {
        test::WriteFile(dir.File("w"), bytes);
        int fd = ::open(dir.File("w").c_str(), O_RDONLY);
        StreamLayout layout;
        int error = 0;
        EXPECT_TRUE(ReadStreamLayout(fd, static_cast<std::int64_t>(bytes.size()), layout, error));
        StreamWalker walker(fd, layout, nullptr, blockSize);
        std::vector<std::int64_t> offsets;
        WalkedFrame frame;
        while (walker.Next(frame))
            offsets.push_back(frame.offset);
        if (skipped)
            *skipped = walker.SkippedBytes();
        ::close(fd);
        return offsets;
    }
    test::TempDir dir;
};

TEST_F(ExactBuffer, WalkerEdgeCases)
{
    const Bytes frame = Layer2(), padded = Layer2(true);
    // Junk that looks like a header but is not confirmed by the next one.
    const Bytes falseSync = {0x00, 0xFF, 0xFD, 0x80, 0x00, 0x12};
    Bytes freeFrame = Frame(0xFD, 0x00, 0x00, 500), freePadded = Frame(0xFD, 0x02, 0x00, 501);
    Bytes truncated(frame.begin(), frame.begin() + 200);
    const Bytes mono = Frame(0xFD, 0x80, 0xC0, 417);
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::int64_t> offsets;
        std::int64_t skipped;
    } cases[] = {
        {.name = "frames with and without padding",
         .bytes = test::Concat({frame, padded, frame}),
         .offsets = {0, 417, 835},
         .skipped = 0},
        {.name = "leading junk with a false sync",
         .bytes = test::Concat({falseSync, frame, frame}),
         .offsets = {6, 423},
         .skipped = 6},
        {.name = "resync after junk inside",
         .bytes = test::Concat({frame, frame, falseSync, frame, frame}),
         .offsets = {0, 417, 840, 1257},
         .skipped = 6},
        {.name = "one lone frame filling the file", .bytes = frame, .offsets = {0}, .skipped = 0},
        {.name = "truncated last frame",
         .bytes = test::Concat({frame, frame, truncated}),
         .offsets = {0, 417},
         .skipped = 200},
        {.name = "one frame turned mono",
         .bytes = test::Concat({frame, frame, mono, frame}),
         .offsets = {0, 417, 834, 1251},
         .skipped = 0},
        {.name = "turned mono for good",
         .bytes = test::Concat({frame, frame, mono, mono}),
         .offsets = {0, 417, 834, 1251},
         .skipped = 0},
        {.name = "a frame turned mono before junk",
         .bytes = test::Concat({frame, frame, mono, falseSync, frame, frame}),
         .offsets = {0, 417, 1257, 1674},
         .skipped = 423},
        {.name = "free format",
         .bytes = test::Concat({freeFrame, freePadded, freeFrame}),
         .offsets = {0, 500, 1001},
         .skipped = 0},
    };
    for (const Case& c : cases) {
        for (std::size_t block : {std::size_t{64}, std::size_t{419}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", block of " + std::to_string(block));
            std::int64_t skipped = -1;
            EXPECT_EQ(Walk(c.bytes, block, &skipped), c.offsets);
            EXPECT_EQ(skipped, c.skipped);
        }
    }
}

// A count on several threads walks stretches ahead from wherever they begin, so
// the stream here gives them every way to begin out of step: frames whose bodies
// hold a chain of false headers, junk with a false sync, a change of sampling rate
// and of bit rate, frames with and without padding and a truncated last frame.
TEST_F(ExactBuffer, CountOnSeveralThreadsIsTheCountOfOneWalk)
{
    Bytes chained = Layer2();
    // A header at the same place in each frame: each confirms the one before.
    chained[100] = 0xFF, chained[101] = 0xFD, chained[102] = 0x80, chained[103] = 0x00;
    const Bytes frame = Layer2(), padded = Layer2(true);
    const Bytes at48k = Frame(0xFD, 0x84, 0x00, 384), at192k = Frame(0xFD, 0xA0, 0x00, 626);
    const Bytes junk = {0x00, 0xFF, 0xFD, 0x80, 0x00, 0x12, 0xFF};
    Bytes mixed;
    for (int i = 0; i < 40; ++i)
        mixed = test::Concat({mixed, i % 3 ? frame : at192k, i % 5 ? Bytes{} : padded});
    const Bytes truncated(frame.begin(), frame.begin() + 200);
    const Bytes stream = test::Concat({Times(frame, 30), Times(chained, 25), junk, Times(padded, 10), Times(at48k, 20),
                                       junk, mixed, Times(chained, 8), frame, truncated});
    test::WriteFile(dir.File("stretches"), stream);
    test::ExpectSameCountOnThreads(dir.File("stretches"), {1, 37, 417, 1000, 5003, 100000});
}

// A stream in the page cache is counted on several threads; one the system has
// dropped from memory, which would be read from the disk, on one, in order.
TEST_F(ExactBuffer, OnlyAStreamInMemoryIsCountedOnSeveralThreads)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "this machine has one core";
    test::WriteFile(dir.File("long"), Times(Layer2(), 50000)); // about 20 MiB
    const int fd = ::open(dir.File("long").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    StreamLayout layout;
    int error = 0;
    ASSERT_TRUE(ReadStreamLayout(fd, 50000 * 417, layout, error));
    EXPECT_GT(ChooseCountSplit(fd, layout).threads, 1);

    ASSERT_EQ(::fdatasync(fd), 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    // Whether the pages are gone is the file system's choice: a tmpfs keeps them.
    void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    unsigned char resident = 1;
    ASSERT_EQ(::mincore(map, 4096, &resident), 0);
    ::munmap(map, 4096);
    if (resident & 1) {
        ::close(fd);
        GTEST_SKIP() << "the file system of " << dir.Path() << " keeps a file's pages in memory";
    }
    EXPECT_EQ(ChooseCountSplit(fd, layout).threads, 1);
    ::close(fd);
}

TEST_F(ExactBuffer, TagsAroundTheStream)
{
    const Bytes frames = Times(Layer2(), 3);
    Bytes id3v23 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x01, 0x00}; // 128 bytes of frames
    id3v23.resize(10 + 128, 0xFF);                             // bytes a probe would take for a sync
    Bytes id3v24 = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20};   // with a footer
    id3v24.resize(10 + 20, 0x00);
    id3v24 = test::Concat({id3v24, {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 20}});
    Bytes id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128, 0xFF);
    Bytes ape(32, 0);
    std::memcpy(ape.data(), "APETAGEX", 8);
    ape[8] = 0xD0, ape[9] = 0x07; // version 2000
    ape[12] = 32;                 // the footer alone
    Bytes lyrics = {'L', 'Y', 'R', 'I', 'C', 'S', 'B', 'E', 'G', 'I', 'N', 'x', 'y', '0',
                    '0', '0', '0', '1', '3', 'L', 'Y', 'R', 'I', 'C', 'S', '2', '0', '0'};

    StreamFacts facts = Analyse(test::Concat({id3v23, id3v24, frames, lyrics, ape, id3v1}));
    ASSERT_TRUE(facts.IsMpeg());
    EXPECT_EQ(facts.frameCount, 3);
    EXPECT_EQ(facts.layout.id3v2Bytes, 138 + 40);
    EXPECT_EQ(facts.firstFrameOffset, 178);
    EXPECT_EQ(facts.layout.trailingTagBytes, 28 + 32 + 128);
    EXPECT_EQ(facts.skippedBytes, 0);
    ASSERT_EQ(facts.layout.tags.size(), 5u);
    EXPECT_EQ(facts.layout.tags[2].kind, TagKind::Lyrics3v2);
    EXPECT_EQ(facts.layout.tags[3].kind, TagKind::Apev2);
    EXPECT_EQ(facts.layout.tags[4].kind, TagKind::Id3v1);

    // A tag at the end that cuts into what the last frame's header promised: that
    // frame is not whole, and its bytes are skipped.
    const Bytes last = Layer2();
    Bytes cut = test::Concat({Times(last, 2), Bytes(last.begin(), last.begin() + 100), id3v1});
    facts = Analyse(cut);
    EXPECT_EQ(facts.frameCount, 2);
    EXPECT_EQ(facts.skippedBytes, 100);
    EXPECT_EQ(facts.layout.trailingTagBytes, 128);
}

TEST_F(ExactBuffer, RiffAndOtherFiles)
{
    auto riff = [](std::uint16_t format, const Bytes& data) {
        Bytes fmt = {
            'f', 'm', 't', ' ', 16, 0, 0, 0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(format >> 8)};
        fmt.resize(8 + 16, 0);
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        Bytes chunk = {'d', 'a', 't', 'a', static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), 0, 0};
        return test::Concat({{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, fmt, chunk, data});
    };
    const Bytes frames = Times(Layer2(), 4);
    StreamFacts facts = Analyse(riff(0x0050, frames));
    EXPECT_TRUE(facts.IsMpeg());
    EXPECT_EQ(facts.frameCount, 4);
    EXPECT_EQ(facts.firstFrameOffset, 44);
    EXPECT_FALSE(Analyse(riff(0x0001, frames)).IsMpeg()) << "PCM holding frame-like bytes";
    EXPECT_FALSE(Analyse(test::Repeat('n', 3000)).IsMpeg());
    EXPECT_FALSE(Analyse(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}).IsMpeg());
}

// A hook that lets the work run for a number of reports and then cancels it.
class CancellingHook : public WorkHook {
public:
    explicit CancellingHook(int allowed) : allowed_(allowed) {}
    void BeginWork(std::string_view, std::int64_t total) override { total_ = total; }
    bool Progress(std::int64_t done) override
    {
        reports.push_back(done);
        return static_cast<int>(reports.size()) <= allowed_;
    }
    void EndWork() override { ended = true; }
    std::vector<std::int64_t> reports;
    bool ended = false;
    std::int64_t total_ = 0;

private:
    int allowed_;
};

TEST_F(ExactBuffer, CountReportsEachBlockAndStopsWhenCancelled)
{
    // Far more than one block of the walker's reader.
    const Bytes bytes = Times(Layer2(), 6000);
    for (int allowed : {1000, 1}) {
        SCOPED_TRACE(allowed == 1 ? "cancelled after the first block" : "run to the end");
        CancellingHook hook(allowed);
        WorkHook* previous = InstallWorkHook(&hook);
        test::WriteFile(dir.File("long"), bytes);
        int fd = ::open(dir.File("long").c_str(), O_RDONLY);
        StreamFacts facts;
        const Done result = AnalyseStream(fd, facts);
        ::close(fd);
        InstallWorkHook(previous);
        EXPECT_TRUE(hook.ended);
        EXPECT_EQ(hook.total_, static_cast<std::int64_t>(bytes.size()));
        if (allowed == 1) {
            EXPECT_TRUE(result.Failed(FailureKind::Cancelled));
            EXPECT_EQ(hook.reports.size(), 2u);
        } else {
            EXPECT_TRUE(result.Ok());
            EXPECT_EQ(facts.frameCount, 6000);
            EXPECT_GE(hook.reports.size(), 3u);
            EXPECT_TRUE(std::is_sorted(hook.reports.begin(), hook.reports.end()));
        }
    }
}

// An extraction writes runs of frames that follow each other straight from its
// reader's buffer. Over a stream of many blocks, with junk that breaks the runs and
// frames that straddle the blocks, every output is still the frames byte for byte.
TEST_F(ExactBuffer, CopiesAcrossManyBlocksAreTheFramesByteForByte)
{
    std::vector<Bytes> frames;
    Bytes stream;
    for (int i = 0; i < 7000; ++i) {
        Bytes frame = Layer2(i % 7 == 0);
        frame[4] = static_cast<std::uint8_t>(1 + i % 200); // bodies that differ, and hold no 0xFF
        frame[5] = static_cast<std::uint8_t>(1 + i / 200);
        frames.push_back(frame);
        stream.insert(stream.end(), frame.begin(), frame.end());
        if (i % 997 == 500)
            stream.insert(stream.end(), {0x00, 0x12, 0x34});
    }
    ASSERT_GT(stream.size(), 2 * BlockReader::DefaultBlockSize);
    test::WriteFile(dir.File("long"), stream);
    const int source = ::open(dir.File("long").c_str(), O_RDONLY);
    ASSERT_GE(source, 0);
    StreamFacts facts;
    ASSERT_TRUE(AnalyseStream(source, facts).Ok());
    ASSERT_EQ(facts.frameCount, 7000);
    auto framesOf = [&](std::int64_t first, std::int64_t last) {
        Bytes all;
        for (std::int64_t k = first; k <= last; ++k)
            all.insert(all.end(), frames[static_cast<std::size_t>(k - 1)].begin(),
                       frames[static_cast<std::size_t>(k - 1)].end());
        return all;
    };
    const std::pair<std::int64_t, std::int64_t> ranges[] = {
        {1, 7000}, {2, 2}, {1000, 6000}, {2508, 2512}, {6999, 7000}};
    for (const auto& [first, last] : ranges) {
        SCOPED_TRACE("frames " + std::to_string(first) + " to " + std::to_string(last));
        const int output = ::open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_TRUE(ExtractExact(source, facts, first, last, output).Ok());
        ::close(output);
        EXPECT_TRUE(test::ReadFile(dir.File("out")) == framesOf(first, last));
    }
    const int output = ::open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_TRUE(AppendExact(source, facts, source, facts, output).Ok());
    ::close(output);
    EXPECT_TRUE(test::ReadFile(dir.File("out")) == test::Concat({framesOf(1, 7000), framesOf(1, 7000)}));
    ::close(source);
}

// A file shortened after it was analysed (by another program, as a real file can
// be) holds fewer frames than the facts say. An extraction or an append that meets
// its end before the last frame fails and says how far it got, and an append says
// which of its two inputs it could not read.
TEST_F(ExactBuffer, AFileShortenedSinceItWasAnalysedIsAFailure)
{
    const std::int64_t frame = static_cast<std::int64_t>(Layer2().size()); // one more with padding
    struct Case {
        const char* name;
        std::int64_t first, last;  // the extraction's range; 0 for an append
        std::int64_t targetKept;   // the target's (or source's) bytes left, -1 for all
        std::int64_t additionKept; // the addition's bytes left, -1 for all
        bool additionUnreadable;   // the addition's descriptor cannot be read
        FileRole unread;
        bool endedEarly;
        std::int64_t reached, wanted;
    } cases[] = {
        {.name = "an extraction cut inside frame 11",
         .first = 1,
         .last = 40,
         .targetKept = 10 * frame + 100,
         .additionKept = -1,
         .additionUnreadable = false,
         .unread = FileRole::Unknown,
         .endedEarly = true,
         .reached = 10,
         .wanted = 40},
        {.name = "an extraction whose range lies past the new end",
         .first = 30,
         .last = 40,
         .targetKept = 20 * frame,
         .additionKept = -1,
         .additionUnreadable = false,
         .unread = FileRole::Unknown,
         .endedEarly = true,
         .reached = 20,
         .wanted = 40},
        {.name = "an append whose addition was cut",
         .first = 0,
         .last = 0,
         .targetKept = -1,
         .additionKept = 12 * (frame + 1) + 5,
         .additionUnreadable = false,
         .unread = FileRole::Addition,
         .endedEarly = true,
         .reached = 12,
         .wanted = 30},
        {.name = "an append whose target was cut",
         .first = 0,
         .last = 0,
         .targetKept = 7 * frame,
         .additionKept = -1,
         .additionUnreadable = false,
         .unread = FileRole::Target,
         .endedEarly = true,
         .reached = 7,
         .wanted = 40},
        {.name = "an append whose addition cannot be read",
         .first = 0,
         .last = 0,
         .targetKept = -1,
         .additionKept = -1,
         .additionUnreadable = true,
         .unread = FileRole::Addition,
         .endedEarly = false,
         .reached = 0,
         .wanted = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir.File("t"), Times(Layer2(), 40));
        test::WriteFile(dir.File("a"), Times(Layer2(true), 30));
        const int target = ::open(dir.File("t").c_str(), O_RDWR);
        int addition = ::open(dir.File("a").c_str(), O_RDWR);
        ASSERT_GE(target, 0);
        ASSERT_GE(addition, 0);
        StreamFacts targetFacts, additionFacts;
        ASSERT_TRUE(AnalyseStream(target, targetFacts).Ok());
        ASSERT_TRUE(AnalyseStream(addition, additionFacts).Ok());
        if (c.targetKept >= 0) {
            ASSERT_EQ(::ftruncate(target, c.targetKept), 0);
        }
        if (c.additionKept >= 0) {
            ASSERT_EQ(::ftruncate(addition, c.additionKept), 0);
        }
        if (c.additionUnreadable) {
            ::close(addition);
            addition = ::open(dir.File("a").c_str(), O_WRONLY);
        }
        const int output = ::open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const Done result = c.first > 0 ? ExtractExact(target, targetFacts, c.first, c.last, output)
                                        : AppendExact(target, targetFacts, addition, additionFacts, output);
        ASSERT_FALSE(result.Ok());
        const Failure& failure = result.Error();
        EXPECT_EQ(failure.kind, c.endedEarly ? FailureKind::EndedEarly : FailureKind::ReadFailed);
        EXPECT_EQ(failure.role, c.first > 0 ? FileRole::Source : c.unread);
        if (c.endedEarly) {
            EXPECT_EQ(failure.error, 0);
            EXPECT_EQ(failure.reached, c.reached);
            EXPECT_EQ(failure.wanted, c.wanted);
        } else {
            EXPECT_EQ(failure.error, EBADF);
        }
        if (c.first > 0) {
            // Through the frame engine's one interface, which tells it alike for both rules.
            FrameFacts facts;
            facts.mode = FrameMode::Exact;
            facts.exact = targetFacts;
            const Result<Extracted> extracted = Extract(facts, {target, "t"}, c.first, c.last, {output, "out"});
            ASSERT_TRUE(extracted.Failed(FailureKind::EndedEarly));
            EXPECT_EQ(extracted.Error().reached, c.reached);
            EXPECT_EQ(extracted.Error().wanted, c.last);
            EXPECT_EQ(extracted.Error().file, "t");
        }
        ::close(output);
        ::close(addition);
        ::close(target);
    }
}

// A header frame is written over its stand-in once the frames after it are known.
// The output may begin past its file's start (a split writes a part's tag first),
// the rewrite must land on the bytes the buffer wrote, and one that cannot (an
// output that cannot seek, or bytes past the written end) fails with the reason.
TEST(OutputBufferTest, OverwriteLandsOnlyOnBytesItWrote)
{
    struct Case {
        const char* name;
        bool pipe;          // the output is a pipe, which cannot seek
        std::int64_t at;    // where the overwrite begins, from the buffer's first byte
        std::size_t length; // the bytes written over
        int error;          // 0 for an overwrite that lands
    } cases[] = {
        {.name = "inside", .pipe = false, .at = 2, .length = 3, .error = 0},
        {.name = "at the very end", .pipe = false, .at = 5, .length = 3, .error = 0},
        {.name = "past the end", .pipe = false, .at = 6, .length = 3, .error = EINVAL},
        {.name = "before the start", .pipe = false, .at = -1, .length = 1, .error = EINVAL},
        {.name = "onto a pipe", .pipe = true, .at = 0, .length = 1, .error = ESPIPE},
    };
    const Bytes prefix = {'t', 'a', 'g'};
    const Bytes written = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        int fds[2] = {-1, -1};
        int fd = -1;
        if (c.pipe) {
            ASSERT_EQ(::pipe(fds), 0);
            fd = fds[1];
        } else {
            fd = ::open(dir.File("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, prefix.data(), prefix.size()), static_cast<ssize_t>(prefix.size()));
        }
        OutputBuffer out(fd);
        ASSERT_TRUE(out.Append(written.data(), written.size()));
        const Bytes over(c.length, 0xEE);
        EXPECT_EQ(out.Overwrite(c.at, over), c.error == 0);
        EXPECT_EQ(out.Error(), c.error);
        if (!c.pipe) {
            Bytes expected = test::Concat({prefix, written});
            if (c.error == 0)
                std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(prefix.size() + c.at), c.length, 0xEE);
            EXPECT_EQ(test::ReadFile(dir.File("out")), expected);
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(expected.size())) << "the position moved";
        }
        ::close(fd);
        if (c.pipe)
            ::close(fds[0]);
    }
}

// The music check word of the bytes from a place on, taken as they are added (and,
// past the first 16 MB, by the follower that reads them back), is the word of the
// file's bytes there: for a short and a long output, for a word of all of them or
// of fewer, and after an overwrite of a byte it covers, which makes it read back.
TEST(OutputBufferTest, TheFollowedMusicWordIsTheWordOfTheBytesWritten)
{
    struct Case {
        const char* name;
        std::size_t bytes;      // added after the first `from`
        std::int64_t shorter;   // the word asked for leaves out this many at the end
        std::int64_t overwrite; // where a byte is overwritten, from the followed one; -1 for none
    } cases[] = {
        {.name = "short", .bytes = 3 << 20, .shorter = 0, .overwrite = -1},
        {.name = "short, asked for fewer", .bytes = 3 << 20, .shorter = 1000, .overwrite = -1},
        {.name = "short, overwritten", .bytes = 3 << 20, .shorter = 0, .overwrite = 12345},
        {.name = "long", .bytes = (40 << 20) + 77, .shorter = 0, .overwrite = -1},
        {.name = "long, asked for fewer", .bytes = (40 << 20) + 77, .shorter = (3 << 20) + 5, .overwrite = -1},
        {.name = "long, overwritten past the follower's start",
         .bytes = (40 << 20) + 77,
         .shorter = 0,
         .overwrite = 30 << 20},
    };
    std::mt19937 random(17);
    Bytes bytes((40 << 20) + 77);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    const std::int64_t from = 417;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const int fd = ::open(dir.File("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        Bytes file;
        {
            OutputBuffer out(fd);
            const Bytes head(static_cast<std::size_t>(from), 0x55);
            ASSERT_TRUE(out.Append(head.data(), head.size()));
            out.FollowMusicCrc(from);
            // In pieces of many lengths, as frames and runs of frames come.
            for (std::size_t at = 0; at < c.bytes;) {
                const std::size_t piece = std::min<std::size_t>(c.bytes - at, 1 + random() % 300000);
                ASSERT_TRUE(out.Append(bytes.data() + at, piece));
                at += piece;
            }
            if (c.overwrite >= 0) {
                const Bytes over = {0xA5};
                ASSERT_TRUE(out.Overwrite(from + c.overwrite, over));
            }
            const std::int64_t count = static_cast<std::int64_t>(c.bytes) - c.shorter;
            const std::optional<std::uint16_t> crc = out.MusicCrcOf(from, count);
            ASSERT_TRUE(crc.has_value());
            file = *test::ReadFile(dir.File("out"));
            ASSERT_EQ(file.size(), static_cast<std::size_t>(from) + c.bytes);
            EXPECT_EQ(*crc, MusicCrc({file.data() + from, static_cast<std::size_t>(count)}));
        }
        ::close(fd);
    }
}

// Times on a stream of 100 frames at 44.1 kHz and then 50 at 48 kHz: within the first
// run a time names the sample it names at one rate; after it, samples count on at
// 48 kHz; times far past the end saturate; and the way back gives the times again.
TEST(StreamTimes, EachRunOfFramesCountsAtItsOwnRate)
{
    StreamFacts facts;
    facts.found = true;
    const std::uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x00};
    facts.first = *DecodeFrameHeader(bytes);
    facts.frameCount = 150;
    facts.rates = {{44100, 1152, 100}, {48000, 1152, 50}};
    const std::int64_t change = 100 * 1152;
    const double changeSeconds = change / 44100.0;
    struct Case {
        const char* time;
        std::int64_t sample;
    } cases[] = {
        {.time = "0", .sample = 0},
        {.time = "1", .sample = 44100},
        {.time = "2.5", .sample = 110250},
        // 2.612245 s is within half a sample of the change, at 115200 / 44100 s.
        {.time = "2.612245", .sample = change},
        {.time = "3.612245", .sample = change + 48000},
        {.time = "3.812245", .sample = change + 57600},
        {.time = "116192643:26:55.648", .sample = std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(facts.PlayedSampleAt(*ParseTypedTime(c.time)), c.sample);
    }
    EXPECT_DOUBLE_EQ(facts.PlayedSeconds(44100), 1.0);
    EXPECT_NEAR(facts.PlayedSeconds(change + 48000), changeSeconds + 1, 1e-9);
    EXPECT_NEAR(facts.DurationSeconds(), changeSeconds + 50 * 1152 / 48000.0, 1e-9);
    EXPECT_EQ(facts.PlayedSampleAtTick(StreamFacts::TicksPerSecond * 4),
              change + std::llround((4 - changeSeconds) * 48000));

    // One rate all through: every time as SampleAtTime gives it.
    facts.rates = {{44100, 1152, 150}};
    for (const char* time : {"0.0000113", "2.612245", "3.812245", "1:00"})
        EXPECT_EQ(facts.PlayedSampleAt(*ParseTypedTime(time)), SampleAtTime(*ParseTypedTime(time), 44100)) << time;
}

TEST(InfoFrameTest, WrittenFramesReadBack)
{
    const std::uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x44}; // Layer III 128k 44.1 kHz joint stereo
    FrameHeader like = *DecodeFrameHeader(bytes);
    for (bool withLame : {false, true}) {
        SCOPED_TRACE(withLame ? "with the LAME extension" : "Xing fields only");
        InfoFrame content;
        content.kind = InfoFrameKind::Info;
        content.frames = 1234;
        content.toc.emplace();
        for (int i = 0; i < 100; ++i)
            (*content.toc)[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 2);
        if (withLame) {
            content.lame.emplace();
            content.lame->SetEncoder("LAME3.100");
            content.lame->SetDelayAndPadding(576, 1234);
        }
        std::vector<std::uint8_t> frame = BuildInfoFrame(like, content, 50000);
        EXPECT_EQ(frame.size(), InfoFrameLength(like, content));
        EXPECT_EQ(frame.size(), 417u) << "the stream's own rate, as the frame fits";
        std::optional<FrameHeader> header = DecodeFrameHeader(frame.data());
        ASSERT_TRUE(header);
        std::optional<InfoFrame> read = ParseInfoFrame(frame.data(), frame.size(), *header);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, InfoFrameKind::Info);
        EXPECT_EQ(read->frames, 1234u);
        EXPECT_EQ(read->bytes, 50000u + 417u);
        EXPECT_EQ(read->toc, content.toc);
        ASSERT_EQ(read->lame.has_value(), withLame);
        if (withLame) {
            EXPECT_EQ(read->lame->Encoder(), "LAME3.100");
            EXPECT_EQ(read->lame->EncoderDelay(), 576);
            EXPECT_EQ(read->lame->EncoderPadding(), 1234);
            std::size_t crcAt = 4 + 32 + 120 + 34;
            EXPECT_EQ(LameTagCrc(frame.data(), crcAt), frame[crcAt] << 8 | frame[crcAt + 1]);
        }
    }
    // A frame too small for the fields takes the lowest rate they fit in.
    const std::uint8_t small[4] = {0xFF, 0xF3, 0x10, 0xC4}; // MPEG-2 8k mono
    InfoFrame content;
    content.lame.emplace();
    std::vector<std::uint8_t> frame = BuildInfoFrame(*DecodeFrameHeader(small), content, 0);
    EXPECT_GE(frame.size(), 4u + 9 + 124 + 36);
    EXPECT_TRUE(ParseInfoFrame(frame.data(), frame.size(), *DecodeFrameHeader(frame.data())));
}

} // namespace
} // namespace korvane
