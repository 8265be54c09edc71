// SPDX-License-Identifier: GPL-2.0-or-later
// Layer III cuts of real lame files at random samples, decoded by ffmpeg and by
// mpg123 and compared with the gapless decode of the whole source: a cut of samples
// [A, B) must decode to exactly those samples of it, bit for bit by ffmpeg and within
// mpg123's rounding, from at most two frames before FIRST (three in MPEG-2 and 2.5).

#include "engine/layer3/LayerThreeCut.h"
#include "engine/exact/StreamWalker.h"
#include "engine/frames/ExactCuts.h"
#include "engine/frames/FrameEngine.h"
#include "engine/layer3/LayerThreeJoin.h"
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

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

// Decodes gaplessly with mpg123, which must not complain.
bool DecodeMpg123(const std::string& path, const std::string& out, std::string& err)
{
    test::RunResult decoded = test::Run({"mpg123", "-q", "-e", "f32", "-s", path}, out);
    err = decoded.err;
    return decoded.status == 0 && decoded.err.empty();
}

std::vector<float> Samples(const std::string& path)
{
    const Bytes bytes = *test::ReadFile(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

struct Setting {
    const char* name = "";
    int sampleRate = 44100;
    int channels = 2;
    std::vector<std::string> lame; // lame's options
    bool ffmpegDecodes = true;     // ffmpeg cannot decode free format
};

void PrintTo(const Setting& s, std::ostream* out) { *out << s.name; }

const Setting Settings[] = {
    {.name = "cbr_128_joint_stereo_44k", .sampleRate = 44100, .channels = 2, .lame = {"-b", "128", "-m", "j"}},
    {.name = "cbr_128_crc_44k", .sampleRate = 44100, .channels = 2, .lame = {"-b", "128", "-p"}},
    {.name = "vbr_v0_44k", .sampleRate = 44100, .channels = 2, .lame = {"-V", "0"}},
    {.name = "vbr_v2_44k", .sampleRate = 44100, .channels = 2, .lame = {"-V", "2"}},
    {.name = "vbr_v5_crc_48k", .sampleRate = 48000, .channels = 2, .lame = {"-V", "5", "-p"}},
    {.name = "vbr_v9_32k", .sampleRate = 32000, .channels = 2, .lame = {"-V", "9"}},
    {.name = "abr_160_48k", .sampleRate = 48000, .channels = 2, .lame = {"--abr", "160"}},
    {.name = "cbr_64_mono_32k", .sampleRate = 32000, .channels = 1, .lame = {"-b", "64", "-m", "m"}},
    {.name = "vbr_mono_32k_crc", .sampleRate = 32000, .channels = 1, .lame = {"-V", "4", "-m", "m", "-p"}},
    {.name = "no_info_frame_44k", .sampleRate = 44100, .channels = 2, .lame = {"-b", "160", "-t"}},
    {.name = "nores_44k", .sampleRate = 44100, .channels = 2, .lame = {"-b", "192", "--nores"}},
    {.name = "free_format_44k",
     .sampleRate = 44100,
     .channels = 2,
     .lame = {"--freeformat", "-b", "400"},
     .ffmpegDecodes = false},
    {.name = "mpeg2_vbr_22k", .sampleRate = 22050, .channels = 2, .lame = {"-V", "4"}},
    {.name = "mpeg2_cbr_64_crc_22k", .sampleRate = 22050, .channels = 2, .lame = {"-b", "64", "-p"}},
    {.name = "mpeg2_mono_16k", .sampleRate = 16000, .channels = 1, .lame = {"-b", "32", "-m", "m"}},
    // Frames too short for the Info frame at the stream's own bit rate.
    {.name = "mpeg2_mono_16kbps_16k_crc", .sampleRate = 16000, .channels = 1, .lame = {"-b", "16", "-m", "m", "-p"}},
    {.name = "mpeg2_nores_16k", .sampleRate = 16000, .channels = 2, .lame = {"-b", "48", "--nores"}},
    // Frames of a few dozen bytes whose audio data reaches several frames back.
    {.name = "mpeg2_mono_8kbps_16k_crc", .sampleRate = 16000, .channels = 1, .lame = {"-b", "8", "-m", "m", "-p"}},
    {.name = "mpeg25_vbr_low_8k", .sampleRate = 8000, .channels = 1, .lame = {"-V", "9", "-m", "m"}},
    {.name = "mpeg25_mono_11k", .sampleRate = 11025, .channels = 1, .lame = {"-b", "16", "-m", "m"}},
    // Free-format frames too short to carry a whole reservoir in one made frame.
    {.name = "free_format_128_44k",
     .sampleRate = 44100,
     .channels = 2,
     .lame = {"--freeformat", "-b", "128"},
     .ffmpegDecodes = false},
};

// A source encoded by lame, its facts and its whole decodes, and the measure of cuts.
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
        if (s.ffmpegDecodes) {
            EXPECT_TRUE(Decode(source, dir.File("source.f32"), err)) << err;
            whole = Samples(dir.File("source.f32"));
            EXPECT_EQ(static_cast<std::int64_t>(whole.size()), facts.PlayableSamples() * s.channels);
        }
        EXPECT_TRUE(DecodeMpg123(source, dir.File("source.mpg123.f32"), err)) << err;
        wholeMpg123 = Samples(dir.File("source.mpg123.f32"));
        EXPECT_EQ(static_cast<std::int64_t>(wholeMpg123.size()), facts.PlayableSamples() * s.channels);
        return true;
    }

    // Measures a cut of frames first..last made in `path` with ffmpeg; "pass ..." or
    // "FAIL ...".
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

    std::string Cut(std::int64_t first, std::int64_t last)
    {
        const std::string path = dir.File("cut-" + std::to_string(first) + "-" + std::to_string(last) + ".mp3");
        Fd in(source, O_RDONLY);
        Fd out(path, O_WRONLY | O_CREAT | O_TRUNC);
        EXPECT_TRUE(ExtractExact(in.Get(), facts, first, last, out.Get()).Ok());
        return path;
    }

    std::string CutSamples(std::int64_t from, std::int64_t to)
    {
        const std::string path = dir.File("samples-" + std::to_string(from) + "-" + std::to_string(to) + ".mp3");
        Fd in(source, O_RDONLY);
        Fd out(path, O_WRONLY | O_CREAT | O_TRUNC);
        EXPECT_TRUE(ExtractSamples(in.Get(), facts, from, to, out.Get()).Ok());
        return path;
    }

    // Empty when the file decodes to samples [from, to) of the whole decode: bit for
    // bit by ffmpeg (when it decodes the stream and the cut's samples do not lie in
    // one frame, whose start skip it ignores), within 1e-5 by mpg123; else what differs.
    std::string Compare(const std::string& path, std::int64_t from, std::int64_t to)
    {
        const std::size_t ch = static_cast<std::size_t>(setting.channels);
        auto compare = [&](const std::vector<float>& reference, const std::vector<float>& got, double tolerance,
                           const char* decoder) -> std::string {
            const std::size_t expected = static_cast<std::size_t>(to - from) * ch;
            if (got.size() != expected)
                return std::string(decoder) + " gave " + std::to_string(got.size() / ch) + " samples, not " +
                       std::to_string(to - from);
            for (std::size_t i = 0; i < expected; ++i) {
                const float want = reference[static_cast<std::size_t>(from) * ch + i];
                const bool same = tolerance == 0 ? std::memcmp(&want, &got[i], sizeof want) == 0
                                                 : std::fabs(static_cast<double>(want) - got[i]) <= tolerance;
                if (!same)
                    return std::string(decoder) + " differs at sample " + std::to_string(i / ch) + ": " +
                           std::to_string(got[i]) + " for " + std::to_string(want);
            }
            return {};
        };
        std::string err;
        const StreamCut cut = SamplesCut(facts, from, to);
        if (setting.ffmpegDecodes && cut.first != cut.last) {
            if (!Decode(path, path + ".f32", err))
                return "ffmpeg: " + err;
            if (std::string differs = compare(whole, Samples(path + ".f32"), 0, "ffmpeg"); !differs.empty())
                return differs;
        }
        if (!DecodeMpg123(path, path + ".mpg123.f32", err))
            return "mpg123: " + err;
        return compare(wholeMpg123, Samples(path + ".mpg123.f32"), 1e-5, "mpg123");
    }

    test::TempDir dir;
    Setting setting;
    std::string source;
    StreamFacts facts;
    int samplesPerFrame = 0;
    int dropped = 0;
    std::vector<float> whole, wholeMpg123;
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

    // Random cut points of the playable samples, the same on every run.
    std::vector<std::int64_t> RandomSamples(std::size_t count)
    {
        std::mt19937_64 random(std::hash<std::string>{}(GetParam().name));
        std::uniform_int_distribution<std::int64_t> at(1, facts.PlayableSamples() - 1);
        std::vector<std::int64_t> samples;
        for (std::size_t i = 0; i < count; ++i)
            samples.push_back(at(random));
        std::sort(samples.begin(), samples.end());
        samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
        return samples;
    }
};

TEST_P(LayerThreeCuts, DecodeToTheAskedSamplesOfTheSource)
{
    const std::int64_t playable = facts.PlayableSamples();
    const std::vector<std::int64_t> at = RandomSamples(8);
    std::vector<std::pair<std::int64_t, std::int64_t>> cuts = {
        {0, at[1]}, {at[0], at[3]}, {at[2], at[2] + 1}, {at[4], at[4] + 300}, {at[5], playable}, {at[6], at[7]},
    };
    const bool lsf = facts.first.version != MpegVersion::Mpeg1;
    const int n = samplesPerFrame;
    const auto sourceFrames = AudioFrames(source, facts);
    const Bytes sourceBytes = *test::ReadFile(source);
    for (auto [from, to] : cuts) {
        SCOPED_TRACE("samples " + std::to_string(from) + ".." + std::to_string(to));
        const std::string path = CutSamples(from, to);
        EXPECT_EQ(Compare(path, from, to), "");

        // At most the frames holding the two granules before FIRST and one made frame,
        // the delay and padding counting exactly the samples to drop.
        const StreamCut cut = SamplesCut(facts, from, to);
        const StreamFacts cutFacts = FactsOf(path);
        const std::int64_t warmUp = cutFacts.frameCount - (cut.last - cut.first + 1);
        const std::int64_t sourceWarmUp = std::min<std::int64_t>(cut.first - 1, lsf ? 2 : 1);
        EXPECT_GE(warmUp, sourceWarmUp);
        // A free-format frame cannot grow: the reservoir takes as many made frames as
        // its frames need to hold the furthest a frame may reach back.
        std::int64_t madeAtMost = 1;
        if (facts.first.FreeFormat()) {
            const std::int64_t area = facts.freeFrameBytes - (facts.first.Mono() ? 21 : 36);
            madeAtMost = std::max<std::int64_t>(1, (LongestReach(lsf) + area - 1) / area);
        }
        EXPECT_LE(warmUp, sourceWarmUp + madeAtMost);
        // The header frame of a free-format cut is written at a fixed bit rate, which
        // mpg123 reads but the engine does not take for one of the stream.
        if (!facts.first.FreeFormat()) {
            ASSERT_TRUE(cutFacts.infoFrame && cutFacts.infoFrame->lame);
            EXPECT_EQ(cutFacts.infoFrame->frames, static_cast<std::uint32_t>(cutFacts.frameCount));
            EXPECT_EQ(cutFacts.infoFrame->lame->EncoderDelay(), warmUp * n + cut.startOffset - DecoderDelaySamples);
            if (!cut.toEnd || !facts.infoFrame) {
                EXPECT_EQ(cutFacts.infoFrame->lame->EncoderPadding(), cut.endRest + DecoderDelaySamples);
            } else {
                EXPECT_EQ(cutFacts.infoFrame->lame->EncoderPadding(), facts.infoFrame->lame->EncoderPadding());
            }
        }
        // The made frame is silent; every other frame is the source's, byte for byte.
        const auto cutFrames = AudioFrames(path, cutFacts);
        const Bytes cutBytes = *test::ReadFile(path);
        ASSERT_EQ(cutFrames.size(), static_cast<std::size_t>(cutFacts.frameCount));
        const std::size_t made = static_cast<std::size_t>(warmUp - sourceWarmUp);
        for (std::size_t i = 0; i < cutFrames.size(); ++i) {
            const WalkedFrame& ours = cutFrames[i];
            const std::span<const std::uint8_t> a(cutBytes.data() + ours.offset, static_cast<std::size_t>(ours.length));
            if (i < made) {
                EXPECT_TRUE(IsMadeSilentFrame(a)) << "frame " << i;
                if (ours.header.crc) {
                    EXPECT_EQ(*LayerThreeCrcOf(a), a[4] << 8 | a[5]);
                }
                continue;
            }
            const WalkedFrame& theirs = sourceFrames[static_cast<std::size_t>(cut.first - sourceWarmUp) - 1 + i - made];
            ASSERT_EQ(ours.length, theirs.length);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), sourceBytes.begin() + theirs.offset)) << "frame " << i;
        }
    }
}

// Many cuts at random samples, and how many of them needed a made frame.
TEST_P(LayerThreeCuts, ManyRandomCutsDecodeToTheAskedSamples)
{
    const std::vector<std::int64_t> at = RandomSamples(16);
    int made = 0;
    for (std::size_t i = 0; i + 1 < at.size(); i += 2) {
        SCOPED_TRACE("samples " + std::to_string(at[i]) + ".." + std::to_string(at[i + 1]));
        const std::string path = CutSamples(at[i], at[i + 1]);
        EXPECT_EQ(Compare(path, at[i], at[i + 1]), "");
        const StreamCut cut = SamplesCut(facts, at[i], at[i + 1]);
        LayerThreeCutPlan plan;
        Fd in(source, O_RDONLY);
        ASSERT_TRUE(PlanLayerThreeCut(in.Get(), facts, cut, plan).Ok());
        made += plan.reservoirBytes > 0 ? 1 : 0;
        std::remove(path.c_str());
    }
    RecordProperty("cuts_with_a_made_frame", made);
}

INSTANTIATE_TEST_SUITE_P(Lame, LayerThreeCuts, ::testing::ValuesIn(Settings),
                         [](const auto& info) { return std::string(info.param.name); });

// The side information read from real lame frames: the CRC lame wrote is the one
// computed over it, and every frame's audio data lies where the reservoir allows,
// wholly before the next frame's and within the bytes the stream has had so far.
TEST(LayerThreeSideInfoOfLameFiles, AgreesWithTheCrcAndTheReservoir)
{
    // The settings with CRC, without reservoir, and of every version.
    for (std::size_t index : {1, 4, 8, 10, 13, 15, 16, 17, 19}) {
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
    for (const Setting& s : {Settings[0], Settings[12]}) {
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

// A low-rate file whose audio data reaches several frames back: the made frame
// carries the bytes, more than one frame's share, at a higher bit rate than the
// stream's, and the cut still decodes exactly.
TEST(LayerThreeFrameCuts, AMadeFrameCarriesAReservoirOfSeveralFrames)
{
    LameSource lame;
    std::string why;
    if (!lame.Make(Settings[17], why))
        GTEST_SKIP() << why;
    const std::int64_t n = lame.samplesPerFrame;
    for (std::int64_t first = lame.facts.frameCount / 4; first < 3 * lame.facts.frameCount / 4; ++first) {
        const StreamCut cut =
            SamplesCut(lame.facts, (first - 1) * n + 100 - lame.dropped, first * n + 5000 - lame.dropped);
        LayerThreeCutPlan plan;
        {
            Fd in(lame.source, O_RDONLY);
            ASSERT_TRUE(PlanLayerThreeCut(in.Get(), lame.facts, cut, plan).Ok());
        }
        const FrameHeader& own = lame.facts.first;
        if (plan.reservoirBytes <= own.Length())
            continue;
        ASSERT_EQ(plan.made.size(), 1u);
        EXPECT_GT(plan.made[0].header.bitrateIndex, own.bitrateIndex);
        const std::int64_t from = (first - 1) * n + 100 - lame.dropped, to = first * n + 5000 - lame.dropped;
        const std::string path = lame.CutSamples(from, to);
        EXPECT_EQ(lame.Compare(path, from, to), "");
        // A bit rate changed by the made frame makes the Info frame a Xing frame.
        const StreamFacts cutFacts = FactsOf(path);
        ASSERT_TRUE(cutFacts.infoFrame);
        EXPECT_EQ(cutFacts.infoFrame->kind, InfoFrameKind::Xing);
        return;
    }
    FAIL() << "no cut draws on more than a frame of reservoir";
}

// A cut of a constant bit rate keeps its Info frame while its made frame has the
// stream's rate, and gets a Xing frame when the made frame needs a higher one.
TEST(LayerThreeFrameCuts, TheInfoFrameStaysInfoUnlessTheMadeFrameChangesTheRate)
{
    // At 320 kbit/s the made frame always fits the stream's rate, at 64 often not.
    bool same = false, higher = false;
    for (const Setting& setting :
         {Setting{.name = "cbr_320_44k", .sampleRate = 44100, .channels = 2, .lame = {"-b", "320"}}, Settings[7]}) {
        LameSource lame;
        std::string why;
        if (!lame.Make(setting, why))
            GTEST_SKIP() << why;
        for (std::int64_t from = 20000; from < lame.facts.PlayableSamples() - 5000; from += 1500) {
            LayerThreeCutPlan plan;
            {
                Fd in(lame.source, O_RDONLY);
                ASSERT_TRUE(
                    PlanLayerThreeCut(in.Get(), lame.facts, SamplesCut(lame.facts, from, from + 5000), plan).Ok());
            }
            const bool changes =
                !plan.made.empty() && plan.made[0].header.bitrateIndex != lame.facts.first.bitrateIndex;
            if (changes ? higher : same)
                continue;
            (changes ? higher : same) = true;
            const StreamFacts cutFacts = FactsOf(lame.CutSamples(from, from + 5000));
            ASSERT_TRUE(cutFacts.infoFrame);
            EXPECT_EQ(cutFacts.infoFrame->kind, changes ? InfoFrameKind::Xing : InfoFrameKind::Info) << "from " << from;
        }
    }
    EXPECT_TRUE(same && higher) << "cuts at the stream's rate " << same << ", at a higher one " << higher;
}

// Cutting a file into parts at random samples gives parts whose decodes, one after
// the other, are the whole decode; appending the parts in order gives back its
// frames, byte for byte, and a header frame that describes the whole again.
class LayerThreeSplits : public LayerThreeCuts {};

TEST_P(LayerThreeSplits, PlayAsTheSourceAndAppendBackToIt)
{
    LameSource& lame = *this;
    const Setting& s = GetParam();
    const std::int64_t playable = lame.facts.PlayableSamples(), n = lame.samplesPerFrame;
    std::mt19937_64 random(std::hash<std::string>{}(s.name));
    std::vector<std::int64_t> starts = {0, 2 * n, 2 * n + 1, 4 * n, playable / 3 + 17};
    for (int i = 0; i < 3; ++i)
        starts.push_back(std::uniform_int_distribution<std::int64_t>(playable / 3 + 18, playable - 2)(random));
    starts.push_back(playable - 1);
    starts.push_back(playable);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    const std::string joined = lame.dir.File("joined.mp3");
    std::vector<float> played;
    for (std::size_t part = 0; part + 1 < starts.size(); ++part) {
        const std::string cut = lame.CutSamples(starts[part], starts[part + 1]);
        std::string err;
        ASSERT_TRUE(DecodeMpg123(cut, cut + ".f32", err)) << err;
        const std::vector<float> samples = Samples(cut + ".f32");
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()), (starts[part + 1] - starts[part]) * s.channels)
            << "part from " << starts[part];
        played.insert(played.end(), samples.begin(), samples.end());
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
    ASSERT_EQ(played.size(), lame.wholeMpg123.size());
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_NEAR(played[i], lame.wholeMpg123[i], 1e-5) << "sample " << i / s.channels;
    // The engine does not read the header frame of a free-format cut back (it is
    // written at a bit rate of the table), so it cannot tell such a part's
    // warm-up: its parts play right, but join with their warm-up frames.
    if (lame.facts.first.FreeFormat())
        return;
    const StreamFacts whole = FactsOf(joined);
    const std::int64_t frames = lame.facts.frameCount;
    ASSERT_EQ(whole.frameCount, frames);
    EXPECT_EQ(RawFrames(joined, whole, 1, frames), RawFrames(lame.source, lame.facts, 1, frames));
    if (lame.facts.infoFrame) {
        ASSERT_TRUE(whole.infoFrame && whole.infoFrame->lame);
        EXPECT_EQ(whole.infoFrame->frames, static_cast<std::uint32_t>(frames));
        EXPECT_EQ(whole.infoFrame->lame->EncoderDelay(), lame.facts.infoFrame->lame->EncoderDelay());
        EXPECT_EQ(whole.infoFrame->lame->EncoderPadding(), lame.facts.infoFrame->lame->EncoderPadding());
    } else {
        EXPECT_FALSE(whole.infoFrame);
    }
    EXPECT_EQ(lame.Compare(joined, 0, playable), "");
}

// CRC, VBR, no reservoir, MPEG-2, a deep reservoir, no header frame, free format.
INSTANTIATE_TEST_SUITE_P(Lame, LayerThreeSplits,
                         ::testing::Values(Settings[1], Settings[3], Settings[10], Settings[12], Settings[17],
                                           Settings[9], Settings[11]),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream whose header turns to mono for one frame, as an encoder that chooses the
// mode frame by frame writes it: the frame is one of the stream, so that the frames
// after it keep their times, and cuts before, across and after it decode to the
// asked samples (mpg123 told to play two channels all through, as ffmpeg does).
TEST(LayerThreeModeChanges, AFrameTurnedMonoKeepsTheTimesAfterIt)
{
    for (const char* program : {"lame", "ffmpeg", "mpg123"})
        if (!test::FindProgram(program))
            GTEST_SKIP() << program << " is not installed; the README's test command installs it";
    test::TempDir dir;
    std::string why;
    const auto wav = MakeLoudWav(dir, 44100, 2, why);
    ASSERT_TRUE(wav) << why;
    const std::string stereo = dir.File("stereo.mp3"), mono = dir.File("mono.mp3");
    for (const auto& [mode, path] : {std::pair{"s", stereo}, std::pair{"m", mono}}) {
        test::RunResult encoded = test::Run({"lame", "--quiet", "-t", "-b", "128", "-m", mode, *wav, path});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
    }
    const auto stereoFrames = AudioFrames(stereo, FactsOf(stereo)), monoFrames = AudioFrames(mono, FactsOf(mono));
    const Bytes stereoBytes = *test::ReadFile(stereo), monoBytes = *test::ReadFile(mono);
    ASSERT_EQ(stereoFrames.size(), monoFrames.size());
    constexpr std::size_t Turned = 40;
    Bytes mixed;
    for (std::size_t i = 0; i < stereoFrames.size(); ++i) {
        const bool turned = i == Turned;
        const WalkedFrame& frame = turned ? monoFrames[i] : stereoFrames[i];
        ASSERT_EQ(frame.length, stereoFrames[i].length) << "frame " << i;
        const Bytes& from = turned ? monoBytes : stereoBytes;
        mixed.insert(mixed.end(), from.begin() + frame.offset, from.begin() + frame.offset + frame.length);
    }
    const std::string source = dir.File("mixed.mp3");
    test::WriteFile(source, mixed);
    const StreamFacts facts = FactsOf(source);
    ASSERT_EQ(facts.frameCount, static_cast<std::int64_t>(stereoFrames.size()));
    EXPECT_EQ(facts.skippedBytes, 0);
    EXPECT_FALSE(facts.first.Mono());

    auto mpg123 = [&](const std::string& path, std::string& err) {
        test::RunResult decoded = test::Run({"mpg123", "-q", "--stereo", "-e", "f32", "-s", path}, path + ".m.f32");
        err = decoded.err;
        return Samples(path + ".m.f32");
    };
    std::string err;
    ASSERT_TRUE(Decode(source, source + ".f32", err)) << err;
    const std::vector<float> whole = Samples(source + ".f32"), wholeMpg123 = mpg123(source, err);
    ASSERT_EQ(static_cast<std::int64_t>(whole.size()), facts.PlayableSamples() * 2);
    ASSERT_EQ(wholeMpg123.size(), whole.size());

    const std::int64_t n = facts.first.samplesPerFrame, at = static_cast<std::int64_t>(Turned) * n;
    for (const auto& [from, to] : {std::pair{at - 20 * n + 77, at - 3 * n}, std::pair{at - 2 * n + 500, at + 3 * n},
                                   std::pair{at + 2 * n + 300, at + 30 * n + 1}}) {
        SCOPED_TRACE("samples " + std::to_string(from) + ".." + std::to_string(to));
        const std::string path = dir.File("cut-" + std::to_string(from) + ".mp3");
        {
            Fd in(source, O_RDONLY);
            Fd out(path, O_WRONLY | O_CREAT | O_TRUNC);
            ASSERT_TRUE(ExtractSamples(in.Get(), facts, from, to, out.Get()).Ok());
        }
        ASSERT_TRUE(Decode(path, path + ".f32", err)) << err;
        const std::vector<float> got = Samples(path + ".f32"), gotMpg123 = mpg123(path, err);
        EXPECT_EQ(err, "");
        ASSERT_EQ(static_cast<std::int64_t>(got.size()), (to - from) * 2);
        ASSERT_EQ(gotMpg123.size(), got.size());
        const std::size_t start = static_cast<std::size_t>(from) * 2;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + static_cast<std::ptrdiff_t>(start)));
        for (std::size_t i = 0; i < gotMpg123.size(); ++i)
            ASSERT_NEAR(gotMpg123[i], wholeMpg123[start + i], 1e-5) << "sample " << i / 2;
    }
}

} // namespace
} // namespace korvane
