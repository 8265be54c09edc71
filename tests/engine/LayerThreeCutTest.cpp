// SPDX-License-Identifier: GPL-2.0-or-later
// Layer III cuts of real lame files, decoded by ffmpeg and compared sample by sample
// with the decode of the whole source: frame k of the source stands for samples
// (k-1)*N - S .. k*N - S - 1 of the whole decode, S the samples the decoder drops at
// the start of the whole file, and a cut of frames FIRST..LAST must decode to exactly
// those samples.

#include "engine/exact/StreamWalker.h"
#include "engine/frames/ExactCuts.h"
#include "engine/frames/FrameEngine.h"
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace korvane {
namespace {

using test::Bytes;

// Opens a file for reading or writing for the length of a scope.
class Fd {
public:
    Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

StreamFacts FactsOf(const std::string& path)
{
    StreamFacts facts;
    Fd fd(path, O_RDONLY);
    EXPECT_GE(fd.Get(), 0) << path;
    EXPECT_TRUE(AnalyseStream(fd.Get(), facts).Ok()) << path;
    return facts;
}

// The frames the walker finds, the header frame left out.
std::vector<WalkedFrame> AudioFrames(const std::string& path, const StreamFacts& facts)
{
    Fd fd(path, O_RDONLY);
    StreamWalker walker(fd.Get(), facts.layout);
    std::vector<WalkedFrame> frames;
    WalkedFrame frame;
    while (walker.Next(frame))
        if (frame.offset != facts.infoFrameOffset)
            frames.push_back(frame);
    return frames;
}

// Three seconds of a rising tone over a beating high tone and noise, loud all
// through, so that lame fills and draws on its reservoir.
std::optional<std::string> MakeLoudWav(const test::TempDir& dir, int rate, int channels, std::string& why)
{
    const std::string wav = dir.File("loud-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
    const std::string r = std::to_string(rate);
    test::RunResult made = test::Run(
        {"ffmpeg",
         "-nostdin",
         "-loglevel",
         "error",
         "-y",
         "-f",
         "lavfi",
         "-i",
         "aevalsrc=0.55*sin(2*PI*(180+120*t)*t)+0.25*sin(2*PI*(2500+400*sin(3*t))*t)*abs(sin(2*PI*0.9*t)):s=" + r +
             ":d=3",
         "-f",
         "lavfi",
         "-i",
         "anoisesrc=duration=3:amplitude=0.15:seed=11:sample_rate=" + r,
         "-filter_complex",
         "amix=inputs=2:normalize=0",
         "-ac",
         std::to_string(channels),
         "-ar",
         r,
         wav});
    if (made.status != 0) {
        why = "ffmpeg could not make a WAV: " + made.err;
        return std::nullopt;
    }
    return wav;
}

// Decodes as the measure does; the samples go to `out`.
bool Decode(const std::string& path, const std::string& out, std::string& err)
{
    test::RunResult decoded = test::Run({"ffmpeg", "-v", "error", "-f", "mp3", "-i", path, "-f", "f32le", "-"}, out);
    err = decoded.err;
    return decoded.status == 0 && decoded.err.empty();
}

struct Setting {
    const char* name = "";
    int sampleRate = 44100;
    int channels = 2;
    std::vector<std::string> lame; // lame's options
};

void PrintTo(const Setting& s, std::ostream* out) { *out << s.name; }

const Setting Settings[] = {
    {"cbr_128_joint_stereo_44k", 44100, 2, {"-b", "128", "-m", "j"}},
    {"cbr_128_crc_44k", 44100, 2, {"-b", "128", "-p"}},
    {"vbr_v2_44k", 44100, 2, {"-V", "2"}},
    {"vbr_v5_crc_48k", 48000, 2, {"-V", "5", "-p"}},
    {"abr_160_48k", 48000, 2, {"--abr", "160"}},
    {"cbr_64_mono_32k", 32000, 1, {"-b", "64", "-m", "m"}},
    {"vbr_mono_32k_crc", 32000, 1, {"-V", "4", "-m", "m", "-p"}},
    {"no_info_frame_44k", 44100, 2, {"-b", "160", "-t"}},
    {"nores_44k", 44100, 2, {"-b", "192", "--nores"}},
    {"mpeg2_vbr_22k", 22050, 2, {"-V", "4"}},
    {"mpeg2_cbr_64_crc_22k", 22050, 2, {"-b", "64", "-p"}},
    {"mpeg2_mono_16k", 16000, 1, {"-b", "32", "-m", "m"}},
    // Frames too short for the Info frame at the stream's own bit rate.
    {"mpeg2_mono_16kbps_16k_crc", 16000, 1, {"-b", "16", "-m", "m", "-p"}},
    {"mpeg2_nores_16k", 16000, 2, {"-b", "48", "--nores"}},
    {"mpeg25_mono_11k", 11025, 1, {"-b", "16", "-m", "m"}},
};

// A source encoded by lame, its facts and its whole decode, and the measure of cuts.
class LameSource {
public:
    // Encodes the source; false with the reason in `why` when a tool is missing.
    bool Make(const Setting& s, std::string& why)
    {
        setting = s;
        for (const char* program : {"lame", "ffmpeg", "python3", "mpg123"}) {
            if (!test::FindProgram(program)) {
                why = std::string(program) + " is not installed; the README's test command installs it";
                return false;
            }
        }

        auto wav = MakeLoudWav(dir, s.sampleRate, s.channels, why);
        if (!wav)
            return false;
        source = dir.File("source.mp3");
        std::vector<std::string> command = {"lame", "--quiet", "--resample", std::to_string(s.sampleRate / 1000.0)};
        command.insert(command.end(), s.lame.begin(), s.lame.end());
        command.insert(command.end(), {*wav, source});
        test::RunResult encoded = test::Run(command);
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        facts = FactsOf(source);
        EXPECT_TRUE(facts.found);
        EXPECT_EQ(facts.first.layer, 3);
        EXPECT_GT(facts.frameCount, 40);
        samplesPerFrame = facts.first.samplesPerFrame;
        dropped =
            facts.infoFrame && facts.infoFrame->lame ? DecoderDelaySamples + facts.infoFrame->lame->EncoderDelay() : 0;
        std::string err;
        EXPECT_TRUE(Decode(source, dir.File("source.f32"), err)) << err;
        return true;
    }

    // Measures a cut of frames first..last made in `path`; "pass ..." or "FAIL ...".
    std::string Measure(const std::string& path, std::int64_t first, std::int64_t last)
    {
        std::string err;
        const std::string samples = path + ".f32";
        if (!Decode(path, samples, err))
            return "FAIL ffmpeg: " + err;
        test::RunResult compared = test::Run({"python3", KORVANE_DECODE_COMPARER, dir.File("source.f32"), samples,
                                              std::to_string(setting.channels), std::to_string(samplesPerFrame),
                                              std::to_string(dropped), std::to_string(first), std::to_string(last)});
        return compared.out + compared.err;
    }

    std::string Cut(std::int64_t first, std::int64_t last, std::string* warning = nullptr)
    {
        const std::string path = dir.File("cut-" + std::to_string(first) + "-" + std::to_string(last) + ".mp3");
        Fd in(source, O_RDONLY);
        Fd out(path, O_WRONLY | O_CREAT | O_TRUNC);
        EXPECT_TRUE(ExtractExact(in.Get(), facts, first, last, out.Get(), warning).Ok());
        return path;
    }

    test::TempDir dir;
    Setting setting;
    std::string source;
    StreamFacts facts;
    int samplesPerFrame = 0;
    int dropped = 0;
};

class LayerThreeCuts : public ::testing::TestWithParam<Setting>, protected LameSource {
protected:
    void SetUp() override
    {
        std::string why;
        if (!Make(GetParam(), why))
            GTEST_SKIP() << why;
        if (HasFailure())
            GTEST_FAIL() << "the source could not be made";
    }
};

TEST_P(LayerThreeCuts, DecodeToTheSamplesOfTheSource)
{
    const std::int64_t n = facts.frameCount;
    const std::pair<std::int64_t, std::int64_t> cuts[] = {
        {2, 12}, {n / 4, n / 4 + 9}, {n / 2 + 1, n / 2 + 30}, {3 * n / 4 - 2, n}, {n, n},
    };
    const bool nores = std::find(GetParam().lame.begin(), GetParam().lame.end(), "--nores") != GetParam().lame.end();
    for (auto [first, last] : cuts) {
        SCOPED_TRACE("frames " + std::to_string(first) + ".." + std::to_string(last));
        std::string warning;
        const std::string cut = Cut(first, last, &warning);
        const std::string measured = Measure(cut, first, last);
        EXPECT_EQ(measured.rfind("pass", 0), 0u) << measured;
        EXPECT_EQ(warning, "");

        // The Info frame counts every frame written and the delay drops the warm-up.
        const StreamFacts cutFacts = FactsOf(cut);
        ASSERT_TRUE(cutFacts.infoFrame && cutFacts.infoFrame->lame);
        const std::int64_t warmUp = cutFacts.frameCount - (last - first + 1);
        EXPECT_GE(warmUp, 1);
        EXPECT_LE(warmUp, MostWarmUpFrames(samplesPerFrame));
        if (nores) {
            EXPECT_EQ(warmUp, std::min<std::int64_t>(first - 1, facts.first.version == MpegVersion::Mpeg1 ? 1 : 2));
        }
        EXPECT_EQ(cutFacts.infoFrame->frames, static_cast<std::uint32_t>(cutFacts.frameCount));
        if ((first - 1) * samplesPerFrame >= dropped) {
            EXPECT_EQ(cutFacts.infoFrame->lame->EncoderDelay(),
                      WarmUpEncoderDelay(static_cast<int>(warmUp), samplesPerFrame));
        }
        const int sourcePadding =
            facts.infoFrame && facts.infoFrame->lame ? facts.infoFrame->lame->EncoderPadding() : 0;
        if (last == n || sourcePadding < samplesPerFrame) {
            EXPECT_EQ(cutFacts.infoFrame->lame->EncoderPadding(), last == n ? sourcePadding : 0);
        }
        if (facts.infoFrame && facts.infoFrame->lame) {
            EXPECT_EQ(cutFacts.infoFrame->lame->Encoder(), facts.infoFrame->lame->Encoder());
        }

        // The frames are the source's, byte for byte, but for the side information of
        // the silent ones.
        const auto sourceFrames = AudioFrames(source, facts);
        const auto cutFrames = AudioFrames(cut, cutFacts);
        const Bytes sourceBytes = *test::ReadFile(source);
        const Bytes cutBytes = *test::ReadFile(cut);
        ASSERT_EQ(cutFrames.size(), static_cast<std::size_t>(cutFacts.frameCount));
        for (std::size_t i = 0; i < cutFrames.size(); ++i) {
            const WalkedFrame& ours = cutFrames[i];
            const WalkedFrame& theirs = sourceFrames[static_cast<std::size_t>(first - warmUp) - 1 + i];
            ASSERT_EQ(ours.length, theirs.length);
            const auto side =
                ReadLayerThreeSideInfo({cutBytes.data() + ours.offset, static_cast<std::size_t>(ours.length)});
            ASSERT_TRUE(side);
            const auto* a = cutBytes.data() + ours.offset;
            const auto* b = sourceBytes.data() + theirs.offset;
            const bool silent = side->MainDataBits() == 0 && !std::equal(a, a + ours.length, b);
            if (static_cast<std::int64_t>(i) < warmUp && silent) {
                const auto data = static_cast<std::ptrdiff_t>(side->layout.MainDataOffset());
                EXPECT_TRUE(std::equal(a, a + 4, b) && std::equal(a + data, a + ours.length, b + data))
                    << "silent frame " << i << " of the cut";
            } else {
                EXPECT_TRUE(std::equal(a, a + ours.length, b)) << "frame " << i << " of the cut";
            }
        }

        test::RunResult played = test::Run({"mpg123", "-q", "-t", cut});
        EXPECT_EQ(played.status, 0);
        EXPECT_EQ(played.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lame, LayerThreeCuts, ::testing::ValuesIn(Settings),
                         [](const auto& info) { return std::string(info.param.name); });

// The side information read from real lame frames: the CRC lame wrote is the one
// computed over it, and every frame's audio data lies where the reservoir allows,
// wholly before the next frame's and within the bytes the stream has had so far.
TEST(LayerThreeSideInfoOfLameFiles, AgreesWithTheCrcAndTheReservoir)
{
    // The settings with CRC, without reservoir, and of every version.
    for (std::size_t index : {1, 3, 6, 8, 10, 12, 13, 14}) {
        const Setting& s = Settings[index];
        SCOPED_TRACE(s.name);
        LameSource lame;
        std::string why;
        if (!lame.Make(s, why))
            GTEST_SKIP() << why;
        const bool crc = std::find(s.lame.begin(), s.lame.end(), "-p") != s.lame.end();
        const bool nores = std::find(s.lame.begin(), s.lame.end(), "--nores") != s.lame.end();
        const Bytes bytes = *test::ReadFile(lame.source);
        std::int64_t share = 0, previousEnd = 0;
        for (const WalkedFrame& frame : AudioFrames(lame.source, lame.facts)) {
            const std::span<const std::uint8_t> f(bytes.data() + frame.offset, static_cast<std::size_t>(frame.length));
            const auto side = ReadLayerThreeSideInfo(f);
            ASSERT_TRUE(side);
            ASSERT_EQ(side->layout.hasCrc, crc);
            if (crc) {
                ASSERT_EQ(*LayerThreeCrcOf(f), f[4] << 8 | f[5]) << "frame at " << frame.offset;
            }
            if (nores) {
                ASSERT_EQ(side->mainDataBegin, 0);
            }
            const std::int64_t start = share - side->mainDataBegin;
            const std::int64_t end = start * 8 + side->MainDataBits();
            share += frame.length - static_cast<std::int64_t>(side->layout.MainDataOffset());
            ASSERT_GE(start, 0) << "frame at " << frame.offset;
            ASSERT_GE(start * 8, previousEnd) << "frame at " << frame.offset;
            ASSERT_LE(end, share * 8) << "frame at " << frame.offset;
            previousEnd = end;
        }
    }
}

// The bytes of frames first..last of a stream, as they lie in the file.
Bytes RawFrames(const std::string& path, const StreamFacts& facts, std::int64_t first, std::int64_t last)
{
    const auto frames = AudioFrames(path, facts);
    const Bytes bytes = *test::ReadFile(path);
    const auto from = frames[static_cast<std::size_t>(first - 1)].offset;
    const auto& end = frames[static_cast<std::size_t>(last - 1)];
    return Bytes(bytes.begin() + from, bytes.begin() + end.offset + end.length);
}

// A cut of whole frames and nothing else, as cutters that stop at frame boundaries
// make it, fails the measure at its first frames.
TEST(LayerThreeFrameCuts, FailAtTheirFirstFrames)
{
    for (const Setting& s : {Settings[0], Settings[9]}) {
        SCOPED_TRACE(s.name);
        LameSource lame;
        std::string why;
        if (!lame.Make(s, why))
            GTEST_SKIP() << why;
        const std::int64_t n = lame.facts.frameCount;
        for (std::int64_t first : {n / 4, n / 2, 3 * n / 4}) {
            SCOPED_TRACE("from frame " + std::to_string(first));
            const std::string plain = lame.dir.File("plain-" + std::to_string(first) + ".mp3");
            test::WriteFile(plain, RawFrames(lame.source, lame.facts, first, first + 9));
            const std::string measured = lame.Measure(plain, first, first + 9);
            EXPECT_EQ(measured.rfind("FAIL", 0), 0u) << measured;
            EXPECT_NE(measured.find("first-frame sdr"), std::string::npos) << measured;
            // The same frames cut with their warm-up pass.
            const std::string cut = lame.Measure(lame.Cut(first, first + 9), first, first + 9);
            EXPECT_EQ(cut.rfind("pass", 0), 0u) << cut;
        }
    }
}

// At 8 kbit/s the reservoir reaches back further than the delay field can make a
// decoder skip: the cut holds as many warm-up frames as it can, says so, and still
// plays without complaint.
TEST(LayerThreeFrameCuts, SayWhenTheReservoirReachesBeyondTheDelay)
{
    LameSource lame;
    std::string why;
    if (!lame.Make({"mpeg2_mono_8kbps_16k_crc", 16000, 1, {"-b", "8", "-m", "m", "-p"}}, why))
        GTEST_SKIP() << why;
    // The first cut point in the loud middle whose reservoir reaches that far.
    std::int64_t first = 0, last = 0;
    std::string warning, cut;
    for (std::int64_t at = lame.facts.frameCount / 4; at < 3 * lame.facts.frameCount / 4 && warning.empty(); ++at) {
        first = at;
        last = at + 20;
        cut = lame.Cut(first, last, &warning);
    }
    ASSERT_FALSE(warning.empty()) << "no cut point reaches beyond the delay field";
    EXPECT_NE(warning.find("frame " + std::to_string(first)), std::string::npos) << warning;
    {
        // The frame engine's callers, the window among them, get the same line in
        // the extraction's result.
        Fd in(lame.source, O_RDONLY);
        Fd out(lame.dir.File("by-engine.mp3"), O_WRONLY | O_CREAT | O_TRUNC);
        FrameFacts facts;
        ASSERT_EQ(Analyse(FrameMode::Exact, {in.Get(), lame.source}, facts).source, SourceEnd::Finished);
        const ExtractResult result = Extract(facts, {in.Get(), lame.source}, first, last, {out.Get(), "by-engine.mp3"});
        EXPECT_TRUE(result.Ok() && result.ReachedLast(last));
        EXPECT_EQ(result.warning, warning);
        EXPECT_EQ(test::ReadFile(lame.dir.File("by-engine.mp3")), test::ReadFile(cut));
        // A cut within the delay field's reach has no line.
        Fd whole(lame.dir.File("whole.mp3"), O_WRONLY | O_CREAT | O_TRUNC);
        EXPECT_EQ(Extract(facts, {in.Get(), lame.source}, 1, last, {whole.Get(), "whole.mp3"}).warning, "");
    }
    EXPECT_NE(warning.find("8 warm-up frames"), std::string::npos) << warning;
    const StreamFacts cutFacts = FactsOf(cut);
    EXPECT_EQ(cutFacts.frameCount, last - first + 1 + 8);
    ASSERT_TRUE(cutFacts.infoFrame && cutFacts.infoFrame->lame);
    EXPECT_EQ(cutFacts.infoFrame->lame->EncoderDelay(), WarmUpEncoderDelay(8, 576));
    // The Info frame needs a higher bit rate than the stream's to hold its fields.
    EXPECT_GT(cutFacts.infoFrameHeader.bitrateIndex, cutFacts.first.bitrateIndex);
    const std::string measured = lame.Measure(cut, first, last);
    EXPECT_NE(measured.find("samples " + std::to_string((last - first + 1) * 576) + " "), std::string::npos)
        << measured;
    test::RunResult played = test::Run({"mpg123", "-q", "-t", cut});
    EXPECT_EQ(played.status, 0);
    EXPECT_EQ(played.err, "");
}

// Cutting a file into parts and appending the parts in order gives back its frames,
// byte for byte, and a header frame that describes the whole again.
TEST(LayerThreeFrameCuts, SplitAndAppendGiveBackTheSource)
{
    for (const Setting& s : {Settings[1], Settings[3], Settings[8], Settings[9], Settings[7]}) {
        SCOPED_TRACE(s.name);
        LameSource lame;
        std::string why;
        if (!lame.Make(s, why))
            GTEST_SKIP() << why;
        const std::int64_t n = lame.facts.frameCount;
        const std::int64_t starts[] = {1, 7, n / 3, n / 3 + 1, 2 * n / 3, n, n + 1};
        const std::string joined = lame.dir.File("joined.mp3");
        for (std::size_t part = 0; part + 1 < std::size(starts); ++part) {
            const std::string cut = lame.Cut(starts[part], starts[part + 1] - 1);
            if (part == 0) {
                test::WriteFile(joined, *test::ReadFile(cut));
                continue;
            }
            const StreamFacts target = FactsOf(joined), addition = FactsOf(cut);
            const std::string next = lame.dir.File("next.mp3");
            {
                Fd t(joined, O_RDONLY), a(cut, O_RDONLY), out(next, O_WRONLY | O_CREAT | O_TRUNC);
                ASSERT_TRUE(AppendExact(t.Get(), target, a.Get(), addition, out.Get()).Ok());
            }
            ASSERT_EQ(::rename(next.c_str(), joined.c_str()), 0);
        }
        const StreamFacts whole = FactsOf(joined);
        ASSERT_EQ(whole.frameCount, n);
        EXPECT_EQ(RawFrames(joined, whole, 1, n), RawFrames(lame.source, lame.facts, 1, n));
        if (lame.facts.infoFrame && lame.facts.infoFrame->lame) {
            ASSERT_TRUE(whole.infoFrame && whole.infoFrame->lame);
            EXPECT_EQ(whole.infoFrame->frames, static_cast<std::uint32_t>(n));
            EXPECT_EQ(whole.infoFrame->lame->EncoderDelay(), lame.facts.infoFrame->lame->EncoderDelay());
            EXPECT_EQ(whole.infoFrame->lame->EncoderPadding(), lame.facts.infoFrame->lame->EncoderPadding());
        }
        const std::string measured = lame.Measure(joined, 1, n);
        EXPECT_EQ(measured.rfind("pass", 0), 0u) << measured;
    }
}

} // namespace
} // namespace korvane
