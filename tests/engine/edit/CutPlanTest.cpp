// SPDX-License-Identifier: GPL-2.0-or-later
// The planning of cuts (ranges as typed, merged, laid on frames), the music check
// word computed in pieces, and the re-pack of the frames before a seam on real lame
// encodes.

#include "engine/edit/CutPlan.h"
#include "engine/exact/FrameHeader.h"
#include "engine/exact/MusicCrc.h"
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/SeamRepack.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace korvane {
namespace {

using test::Bytes;

TEST(CutPlan, RangesAreReadInEveryTimeForm)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> from, to; // whole seconds; nothing for a bound left out
        const char* toFraction = "";
    } read[] = {
        {.text = "1:30-2:45", .from = 90, .to = 165},
        {.text = "90s-165s", .from = 90, .to = 165},
        {.text = "1h-1h5m", .from = 3600, .to = 3900},
        {.text = "2:45-", .from = 165, .to = std::nullopt},
        {.text = "-2.5", .from = std::nullopt, .to = 2, .toFraction = "5"},
        {.text = " 10 - 20 ", .from = 10, .to = 20},
    };
    for (const Case& c : read) {
        SCOPED_TRACE(c.text);
        const std::optional<TypedRange> range = ParseTypedRange(c.text);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->from.has_value(), c.from.has_value());
        EXPECT_EQ(range->to.has_value(), c.to.has_value());
        if (c.from) {
            EXPECT_EQ(range->from->seconds, *c.from);
        }
        if (c.to) {
            EXPECT_EQ(range->to->seconds, *c.to);
            EXPECT_EQ(range->to->fraction, c.toFraction);
        }
    }
    for (const char* wrong : {"", "-", "1:30", "1-2-3", "a-b", "1:30-x", "--5"})
        EXPECT_FALSE(ParseTypedRange(wrong)) << wrong;
}

TEST(CutPlan, SpansAreMergedAndTheirComplementTaken)
{
    struct Case {
        const char* name;
        std::vector<SampleSpan> spans, merged, left; // left of [0, 100)
    } cases[] = {
        {"apart, out of order", {{50, 60}, {10, 20}}, {{10, 20}, {50, 60}}, {{0, 10}, {20, 50}, {60, 100}}},
        {"touching and overlapping", {{10, 20}, {20, 30}, {25, 40}}, {{10, 40}}, {{0, 10}, {40, 100}}},
        {"inside another", {{0, 50}, {10, 20}}, {{0, 50}}, {{50, 100}}},
        {"empty ones dropped", {{30, 30}, {40, 35}}, {}, {{0, 100}}},
        {"everything", {{0, 100}}, {{0, 100}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SampleSpan> merged = MergeSpans(c.spans);
        EXPECT_EQ(merged, c.merged);
        EXPECT_EQ(SpansLeft(merged, 100), c.left);
    }
}

// A stream of 100 frames of 1152 samples; Layer III with lame's delay of 576 and a
// padding of 1000 (a gapless decoder drops 1105 samples at the start and 471 at the
// end), or Layer II.
StreamFacts Facts(int layer)
{
    StreamFacts facts;
    facts.found = true;
    facts.first.layer = layer;
    facts.first.samplesPerFrame = 1152;
    facts.first.sampleRate = 44100;
    facts.frameCount = 100;
    if (layer == 3) {
        InfoFrame info;
        info.lame.emplace();
        info.lame->SetEncoder("LAME3.100");
        info.lame->SetDelayAndPadding(576, 1000);
        facts.infoFrame = info;
    }
    return facts;
}

TEST(CutPlan, SeamsFallOnTheNearestFrameBoundaryAndTheEndsWhereAsked)
{
    const StreamFacts three = Facts(3), two = Facts(2);
    const std::int64_t playable = three.PlayableSamples();
    ASSERT_EQ(playable, 100 * 1152 - 1105 - 471);
    struct Expected {
        std::int64_t first, last, from, to;
    };
    struct Case {
        const char* name;
        const StreamFacts& facts;
        std::vector<SampleSpan> kept;
        std::vector<Expected> segments;
        std::int64_t startOffset, endRest;
        bool toEnd;
    } cases[] = {
        // 10000 + 1105 lies nearest the boundary at 10 frames, 20000 + 1105 at 18.
        {"one seam",
         three,
         {{0, 10000}, {20000, playable}},
         {{1, 10, 0, 11520 - 1105}, {19, 100, 20736 - 1105, playable}},
         1105,
         471,
         true},
        // 500 + 1105 lies in frame 2, 30000 + 1105 in frame 28.
        {"exact ends",
         three,
         {{500, 10000}, {20000, 30000}},
         {{2, 10, 500, 11520 - 1105}, {19, 28, 20736 - 1105, 30000}},
         1605 - 1152,
         28 * 1152 - 31105,
         false},
        // The middle span rounds to nothing and is dropped.
        {"a span shorter than a frame",
         three,
         {{0, 1000}, {1200, 1300}, {5000, playable}},
         {{1, 2, 0, 2304 - 1105}, {6, 100, 5760 - 1105, playable}},
         1105,
         471,
         true},
        // The removed gap rounds to nothing: one segment.
        {"a gap shorter than a frame", three, {{0, 1000}, {1100, playable}}, {{1, 100, 0, playable}}, 1105, 471, true},
        // Layer II cuts on whole frames everywhere.
        {"Layer II", two, {{100, 1000}, {5000, 115200}}, {{1, 1, 0, 1152}, {5, 100, 4608, 115200}}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutLayout layout = PlanCut(c.facts, c.kept);
        ASSERT_EQ(layout.segments.size(), c.segments.size());
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(layout.segments[i].first, c.segments[i].first);
            EXPECT_EQ(layout.segments[i].last, c.segments[i].last);
            EXPECT_EQ(layout.segments[i].plays.from, c.segments[i].from);
            EXPECT_EQ(layout.segments[i].plays.to, c.segments[i].to);
        }
        EXPECT_EQ(layout.startOffset, c.startOffset);
        EXPECT_EQ(layout.endRest, c.endRest);
        EXPECT_EQ(layout.toEnd, c.toEnd);
    }
}

// LAME's word bit by bit, as its documentation gives it.
std::uint16_t BitwiseCrc(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc = 0)
{
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

TEST(MusicCrc, PiecesCombineToTheWordOfTheWhole)
{
    std::mt19937 random(11);
    Bytes bytes(1 << 16);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(MusicCrc(bytes), BitwiseCrc(bytes.data(), bytes.size()));
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4097}, bytes.size()}) {
        SCOPED_TRACE(split);
        const std::span<const std::uint8_t> all(bytes);
        const std::uint16_t a = MusicCrc(all.first(split)), b = MusicCrc(all.subspan(split));
        EXPECT_EQ(CombineMusicCrc(a, b, bytes.size() - split), MusicCrc(all));
    }
}

// Long runs are folded by carry-less multiplication where the processor has it:
// every length around the folding's blocks of 16, 64 and 256 bytes, at every alignment,
// from a starting word, gives the word bit by bit.
TEST(MusicCrc, FoldedRunsGiveTheWordBitByBit)
{
    std::mt19937 random(5);
    Bytes bytes(4096 + 64);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    for (std::size_t length : {63,  64,  65,  79,  80,  127, 128, 129, 175, 176,  177,  191,
                               192, 255, 256, 511, 512, 513, 767, 768, 769, 1000, 2065, 4096}) {
        for (std::size_t offset : {0, 1, 3, 8, 15}) {
            for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0x1234}, std::uint16_t{0xFFFF}}) {
                SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(offset) + " from " +
                             std::to_string(start));
                const std::span<const std::uint8_t> run(bytes.data() + offset, length);
                EXPECT_EQ(MusicCrc(run, start), BitwiseCrc(run.data(), run.size(), start));
            }
        }
    }
}

TEST(MusicCrc, AFileIsReadInPiecesOnSeveralThreads)
{
    test::TempDir dir;
    const std::string path = dir.File("data");
    std::mt19937 random(3);
    Bytes bytes((std::size_t{21} << 20) + 13);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    test::WriteFile(path, bytes);
    const std::uint16_t whole = BitwiseCrc(bytes.data() + 100, bytes.size() - 200);
    // A descriptor for writing only is read through one of its own.
    for (int flags : {O_RDONLY, O_WRONLY}) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (unsigned threads : {1u, 3u, 8u})
            EXPECT_EQ(MusicCrcOfFile(fd, 100, static_cast<std::int64_t>(bytes.size()) - 100, threads), whole)
                << threads << " threads";
        // Past the end of the file is a failure, not a word.
        EXPECT_FALSE(MusicCrcOfFile(fd, 0, static_cast<std::int64_t>(bytes.size()) + 1, 4));
        ::close(fd);
    }
}

// The frames of a lame file written without a header frame, each whole.
std::vector<Bytes> FramesOf(const Bytes& file)
{
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + 4 <= file.size();) {
        const std::optional<FrameHeader> header = DecodeFrameHeader(file.data() + at);
        if (!header || header->Length() == 0 || at + static_cast<std::size_t>(header->Length()) > file.size())
            break;
        frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at) + header->Length());
        at += static_cast<std::size_t>(header->Length());
    }
    return frames;
}

// The stream of audio data of `frames` after `before`, and each frame's data in it.
struct DataStream {
    Bytes stream;
    std::vector<Bytes> data; // each frame's audio data, whole bytes
};

DataStream Data(const Bytes& before, const std::vector<Bytes>& frames)
{
    DataStream result{before, {}};
    for (const Bytes& frame : frames) {
        const LayerThreeSideInfo side = *ReadLayerThreeSideInfo(frame);
        const auto start = static_cast<std::ptrdiff_t>(result.stream.size()) - side.mainDataBegin;
        result.stream.insert(result.stream.end(),
                             frame.begin() + static_cast<std::ptrdiff_t>(side.layout.MainDataOffset()), frame.end());
        const auto length = static_cast<std::ptrdiff_t>((side.MainDataBits() + 7) / 8);
        // Data that begins before the bytes given is not known here.
        if (start >= 0)
            result.data.emplace_back(result.stream.begin() + start, result.stream.begin() + start + length);
        else
            result.data.emplace_back();
    }
    return result;
}

TEST(SeamRepack, TheReservoirEndsTheFramesAndNoFramesDataChanges)
{
    if (!test::FindProgram("lame"))
        GTEST_SKIP() << "lame is not installed; the README's test command installs it";
    test::TempDir dir;
    std::string why;
    struct Setting {
        const char* name;
        std::vector<std::string> options;
        int rate, channels;
    } settings[] = {
        {"MPEG-1 CBR 64k, little room", {"-b", "64"}, 44100, 2},
        {"MPEG-1 CBR 320k", {"-b", "320"}, 44100, 2},
        {"MPEG-1 VBR", {"-V", "0"}, 44100, 2},
        {"MPEG-2 CBR 32k", {"-b", "32"}, 22050, 2},
        {"MPEG-2.5 mono 8k", {"-b", "8", "-m", "m"}, 8000, 1},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        const std::optional<std::string> wav = test::MakeWav(dir, why, setting.rate, setting.channels);
        ASSERT_TRUE(wav) << why;
        const std::string mp3 = dir.File("repack.mp3");
        std::vector<std::string> command = {"lame", "--quiet", "-t"};
        command.insert(command.end(), setting.options.begin(), setting.options.end());
        command.insert(command.end(), {*wav, mp3});
        ASSERT_EQ(test::Run(command).status, 0);
        std::vector<Bytes> frames = FramesOf(*test::ReadFile(mp3));
        ASSERT_GT(frames.size(), 40u);
        const bool lsf = setting.rate < 32000;
        const std::size_t reach = lsf ? 255 : 511;
        // The audio data before frame `first` (from 0), as far as a frame reaches.
        auto BeforeOf = [&](std::size_t first) {
            Bytes before = Data({}, std::vector<Bytes>(frames.begin() + static_cast<std::ptrdiff_t>(first) - 12,
                                                       frames.begin() + static_cast<std::ptrdiff_t>(first)))
                               .stream;
            before.erase(before.begin(), before.end() - static_cast<std::ptrdiff_t>(std::min(before.size(), reach)));
            return before;
        };
        int raised = 0;
        for (std::size_t seam = 16; seam < frames.size(); seam += 3) {
            // The four frames before the seam, the audio data before them, and a
            // reservoir of the size the frames after another place draw on.
            const std::vector<Bytes> window(frames.begin() + static_cast<std::ptrdiff_t>(seam) - 4,
                                            frames.begin() + static_cast<std::ptrdiff_t>(seam));
            const Bytes before = BeforeOf(seam - 4);
            const std::size_t need = (seam * 37) % (reach + 1);
            Bytes reservoir(need);
            for (std::size_t i = 0; i < need; ++i)
                reservoir[i] = static_cast<std::uint8_t>(i * 13 + seam);
            const auto repacked = RepackBeforeSeam({window, before}, reservoir);
            ASSERT_TRUE(repacked) << "seam " << seam << ", " << need << " bytes";
            ASSERT_EQ(repacked->size(), window.size());
            const DataStream was = Data(before, window), now = Data(before, *repacked);
            EXPECT_EQ(now.data, was.data) << "seam " << seam;
            ASSERT_GE(now.stream.size(), need);
            EXPECT_TRUE(
                std::equal(reservoir.begin(), reservoir.end(), now.stream.end() - static_cast<std::ptrdiff_t>(need)));
            bool changedRate = false;
            for (std::size_t i = 0; i < window.size(); ++i) {
                const FrameHeader old = *DecodeFrameHeader(window[i].data());
                const FrameHeader made = *DecodeFrameHeader((*repacked)[i].data());
                EXPECT_TRUE(SameStream(old, made));
                EXPECT_GE(made.bitrateIndex, old.bitrateIndex);
                EXPECT_EQ((*repacked)[i].size(), static_cast<std::size_t>(made.Length()));
                EXPECT_LE(static_cast<std::size_t>(ReadLayerThreeSideInfo((*repacked)[i])->mainDataBegin), reach);
                changedRate = changedRate || made.bitrateIndex != old.bitrateIndex;
            }
            raised += changedRate ? 1 : 0;
        }
        // The low rates run out of room and are raised; a reservoir of nothing that
        // fits changes nothing at all.
        if (std::string(setting.name).find("little room") != std::string::npos) {
            EXPECT_GT(raised, 0);
        }
        const auto same =
            RepackBeforeSeam({std::vector<Bytes>(frames.begin() + 20, frames.begin() + 24), BeforeOf(20)}, {});
        ASSERT_TRUE(same);
        EXPECT_TRUE(*same == std::vector<Bytes>(frames.begin() + 20, frames.begin() + 24));
    }
}

} // namespace
} // namespace korvane
