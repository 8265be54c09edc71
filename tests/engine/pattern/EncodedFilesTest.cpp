// SPDX-License-Identifier: GPL-2.0-or-later
// The probe, the count and the extraction on real MPEG audio, made at test time by
// the encoders Debian ships.

#include "engine/pattern/FrameScanner.h"
#include "engine/pattern/HeaderProbe.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvane {
namespace {

using test::Bytes;

// Real encoders turn a generated WAV into MPEG audio, and the header probe, the frame count and
// the extraction are checked against it. Each row of the table holds a command line and the header
// codes it must lead to. The fixture encodes the file, then keeps its bytes and the frame starts
// found by the reference rule, from which the tests work out what they expect. The packet
// positions of a demuxer serve as a second, independent witness for the count.
struct Encoding {
    // This also becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores and needs each name to be unique.
    const char* name;
    const char* program;
    int sampleRate, channels;
    // The encoder's command line with WAV and OUT for the two files.
    std::vector<std::string> command;
    // For ffmpeg this is more than a label: it chooses the output format by the extension of the
    // file it writes.
    const char* extension;
    // The header the probe must find.
    std::int16_t layerCode, bitrateIndex, samplingIndex, modeCode;
};

// The expected codes follow from the options in the same row and must change with them: "-b 192"
// in Layer II is index 10, while 128 kbit/s is index 8 in Layer II and 9 in Layer III. The sample
// rate settles the sampling index, 0 for 44100 and 1 for 48000.
const Encoding Encodings[] = {
    {.name = "twolame_stereo",
     .program = "twolame",
     .sampleRate = 44100,
     .channels = 2,
     .command = {"twolame", "--quiet", "-b", "192", "-m", "s", "WAV", "OUT"},
     .extension = "mp2",
     .layerCode = 2,
     .bitrateIndex = 10,
     .samplingIndex = 0,
     .modeCode = 0},
    {.name = "twolame_mono_48k",
     .program = "twolame",
     .sampleRate = 48000,
     .channels = 1,
     .command = {"twolame", "--quiet", "-b", "96", "-m", "m", "WAV", "OUT"},
     .extension = "mp2",
     .layerCode = 2,
     .bitrateIndex = 6,
     .samplingIndex = 1,
     .modeCode = 3},
    {.name = "lame_joint_stereo",
     .program = "lame",
     .sampleRate = 44100,
     .channels = 2,
     .command = {"lame", "--quiet", "-b", "128", "-m", "j", "WAV", "OUT"},
     .extension = "mp3",
     .layerCode = 1,
     .bitrateIndex = 9,
     .samplingIndex = 0,
     .modeCode = 1},
    {.name = "lame_mono_48k",
     .program = "lame",
     .sampleRate = 48000,
     .channels = 1,
     .command = {"lame", "--quiet", "-b", "64", "-m", "m", "WAV", "OUT"},
     .extension = "mp3",
     .layerCode = 1,
     .bitrateIndex = 5,
     .samplingIndex = 1,
     .modeCode = 3},
    {.name = "ffmpeg_mp2",
     .program = "ffmpeg",
     .sampleRate = 44100,
     .channels = 2,
     .command = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "WAV", "-c:a", "mp2", "-b:a", "128k", "OUT"},
     .extension = "mp2",
     .layerCode = 2,
     .bitrateIndex = 8,
     .samplingIndex = 0,
     .modeCode = 0},
};

// Test names and messages show an encoding by its name.
void PrintTo(const Encoding& e, std::ostream* out) { *out << e.name; }

// Googletest builds a new fixture for each test and encoding, so each run has its own folder and
// encodes again; no test depends on files another one left.
class EncodedFile : public ::testing::TestWithParam<Encoding> {
protected:
    // A skip or a fatal failure in here keeps the test body from running, so the tests may rely on
    // the path, the bytes and the starts being filled.
    void SetUp() override
    {
        const Encoding& e = GetParam();
        if (!test::FindProgram(e.program))
            GTEST_SKIP() << e.program << " is not installed; the README's test command installs it";
        if (!test::FindProgram("ffprobe"))
            GTEST_SKIP() << "ffprobe is not installed (Debian package ffmpeg)";
        std::string why;
        std::optional<std::string> wav = test::MakeWav(dir, why, e.sampleRate, e.channels);
        if (!wav)
            GTEST_SKIP() << why;
        path = dir.File(std::string("encoded.") + e.extension);
        std::vector<std::string> command = e.command;
        // The command is a copy, because the parameter is constant and shared by the tests. A
        // placeholder is replaced only where it is the entire word, not inside a longer one.
        for (std::string& word : command)
            word = word == "WAV" ? *wav : word == "OUT" ? path : word;
        test::RunResult encoded = test::Run(command);
        ASSERT_EQ(encoded.status, 0) << e.program << " failed: " << encoded.err;
        bytes = *test::ReadFile(path);
        // The starts are offsets into the bytes just read, so the file has to be loaded first.
        starts = test::ReferenceStarts(bytes);
        // The tests divide this number by 2, 3 and 4; more than 50 starts keep those frame numbers
        // above zero and apart from each other.
        ASSERT_GT(starts.size(), 50u);
    }

    // The bytes of frames first..last, as the frame numbers of the rule define them.
    Bytes Frames(std::size_t first, std::size_t last) const
    {
        // Frames count from 1 and offsets from 0. Frames 2 to 3 run from starts[1] up to, but not
        // including, starts[3], where frame 4 begins; the last frame has no successor and runs to
        // the end of the file.
        std::size_t begin = starts[first - 1];
        std::size_t end = last < starts.size() ? starts[last] : bytes.size();
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }

    Bytes Extract(std::int32_t first, std::int32_t last, const std::string& name)
    {
        const Result<Extracted> result = ExtractFrames(path, dir.File(name), first, last);
        // A fatal assertion cannot be used in a function that returns a value, so a failed
        // extraction is noted and the output is read all the same.
        EXPECT_TRUE(result.Ok());
        return *test::ReadFile(dir.File(name));
    }

    test::TempDir dir;
    std::string path;
    Bytes bytes;
    // Offsets of the byte after the 0xFF, not of the 0xFF itself, in ascending order as the binary
    // search in the count test needs.
    std::vector<std::size_t> starts;
};

TEST_P(EncodedFile, ProbeFindsTheEncodersHeader)
{
    const Encoding& e = GetParam();
    HeaderInfo header;
    ASSERT_TRUE(ProbeHeader(path, header));
    EXPECT_EQ(header.fileSize, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(header.layerCode, e.layerCode);
    EXPECT_EQ(header.bitrateIndex, e.bitrateIndex);
    EXPECT_EQ(header.samplingIndex, e.samplingIndex);
    EXPECT_EQ(header.modeCode, e.modeCode);
    EXPECT_EQ(header.protectionBit, 1); // none of them writes a CRC by default
    EXPECT_EQ(header.copyrightBit, 0);
}

// Every frame the demuxer finds begins at a start of the rule; the rule also takes
// pairs inside the audio data, so it counts at least as many.
TEST_P(EncodedFile, CountHoldsEveryRealFrame)
{
    std::int32_t frameCount = 0, firstFrame = 0, lastFrame = 0;
    std::int64_t fileSize = 0;
    const Result<CountedFrames> result = CountFrames(path, frameCount, fileSize, firstFrame, lastFrame);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(fileSize, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(frameCount, static_cast<std::int32_t>(starts.size()));
    EXPECT_EQ(firstFrame, 1);
    // The count also sets the suggested range to the whole file, from frame 1 to the last one.
    EXPECT_EQ(lastFrame, frameCount);

    std::optional<std::vector<std::size_t>> packets = test::ProbePacketPositions(path);
    ASSERT_TRUE(packets.has_value());
    ASSERT_FALSE(packets->empty());
    EXPECT_GE(static_cast<std::size_t>(frameCount), packets->size());
    for (std::size_t position : *packets) {
        SCOPED_TRACE("packet at " + std::to_string(position));
        // This must be fatal, as the next checks index the bytes at the packet's position and
        // search for the offset after it.
        ASSERT_LT(position + 1, bytes.size());
        EXPECT_EQ(bytes[position], 0xFF);
        // A packet begins at its 0xFF and a start is the byte behind it, so a packet at offset 0
        // belongs to the start at offset 1.
        EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), position + 1));
    }
}

TEST_P(EncodedFile, ExtractionsJoinToTheSource)
{
    const auto n = static_cast<std::int32_t>(starts.size());
    // An extraction writes a 0xFF of its own and then copies from the first start, so whatever
    // lies before the first header is not expected in the output.
    const Bytes expectedWhole = test::Concat({{0xFF}, Frames(1, starts.size())});

    EXPECT_EQ(Extract(1, n, "whole"), expectedWhole);
    // The splits are after the first frame, at a third and before the last frame; k stays below n
    // so that the back part holds at least one frame.
    for (std::int32_t k : {1, n / 3, n - 1}) {
        SCOPED_TRACE("split after frame " + std::to_string(k));
        Bytes front = Extract(1, k, "front");
        Bytes back = Extract(k + 1, n, "back");
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back.front(), 0xFF);
        // The front part already ends with the 0xFF of the next header, and the back part opens
        // with its own. One of the two must go, or the joined file would have a byte too many at
        // the seam.
        EXPECT_EQ(test::Concat({front, Bytes(back.begin() + 1, back.end())}), expectedWhole);
    }
}

TEST_P(EncodedFile, MiddleRangeIsItsFramesAfterALeadByte)
{
    // With 200 starts this is the range 50 to 100, which touches neither end of the file, so both
    // the skipping before it and the stopping after it are tested.
    const std::size_t first = starts.size() / 4, last = starts.size() / 2;
    const Bytes expected = test::Concat({{0xFF}, Frames(first, last)});
    EXPECT_EQ(Extract(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), "middle"), expected);
}

// The generator names each instance after its encoding instead of a running index, so a failure
// shows which encoder it concerns.
INSTANTIATE_TEST_SUITE_P(Encoders, EncodedFile, ::testing::ValuesIn(Encodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvane
