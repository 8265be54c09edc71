// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli cut on real encodes of steady noise (lame CBR, VBR, MPEG-2 and 2.5,
// twolame Layer II) and on a Layer I stream built here (Debian packages no Layer I
// encoder): what is kept decodes as the source does but for the first granules after
// each seam, in both decoders and without a complaint from either; it lasts what is
// kept; no seam dips in level; the header frame's counts and both LAME check words
// are those of the output; Layer I and II keep the frames byte for byte; tags stay
// where they are; --keep and --remove of the same ranges give the same file; and
// ranges outside the file are refused with its duration.

#include "CliRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace korvane {
namespace {

using test::Bytes;
using test::Cli;

// The samples a decoder gives of a file, as floats (channels interleaved), and
// whether it complained on the way.
struct Decode {
    std::vector<float> samples;
    std::string complaint;
};

std::vector<float> Floats(const std::string& path)
{
    std::vector<float> samples;
    if (const std::optional<Bytes> bytes = test::ReadFile(path)) {
        samples.resize(bytes->size() / 4);
        std::memcpy(samples.data(), bytes->data(), samples.size() * 4);
    }
    return samples;
}

// ffmpeg also checks the frames' check words, where they have them.
Decode WithFfmpeg(const test::TempDir& dir, const std::string& path)
{
    const std::string pcm = dir.File("ffmpeg.f32");
    test::RunResult run = test::Run(
        {"ffmpeg", "-nostdin", "-v", "error", "-err_detect", "crccheck", "-y", "-i", path, "-f", "f32le", pcm});
    return {Floats(pcm), run.status == 0 ? run.err : "exit " + std::to_string(run.status) + " " + run.err};
}

// mpg123 tells what it skipped or could not decode in lines of their own, which
// its -q would hide.
Decode WithMpg123(const test::TempDir& dir, const std::string& path)
{
    const std::string pcm = dir.File("mpg123.f32");
    test::RunResult run = test::Run({"mpg123", "--no-control", "-e", "f32", "-s", path}, pcm);
    std::string complaint;
    // The one note every f32 decode gets is no complaint.
    std::string lower = run.err;
    const std::string forcing = "Note: forcing output encoding f32";
    if (const std::size_t at = lower.find(forcing); at != std::string::npos)
        lower.erase(at, forcing.size());
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"error", "warning", "note:", "can't", "cannot", "illegal", "skipped", "invalid"})
        if (lower.find(word) != std::string::npos)
            complaint = run.err;
    if (run.status != 0)
        complaint = "exit " + std::to_string(run.status) + " " + run.err;
    return {Floats(pcm), complaint};
}

// A segment kept, as --dry-run --json lists it.
struct Kept {
    std::int64_t from = 0, to = 0;
    std::int64_t firstFrame = 0, lastFrame = 0;
};

std::vector<Kept> KeptOf(const std::string& json)
{
    std::vector<Kept> kept;
    for (std::size_t at = json.find("{\"start\""); at != std::string::npos; at = json.find("{\"start\"", at + 1)) {
        const std::string item = json.substr(at, json.find('}', at) - at + 1);
        kept.push_back({std::stoll(test::JsonValue(item, "startSample")),
                        std::stoll(test::JsonValue(item, "endSample")), std::stoll(test::JsonValue(item, "firstFrame")),
                        std::stoll(test::JsonValue(item, "lastFrame"))});
    }
    return kept;
}

// LAME's check word: CRC-16, polynomial 0x8005 reflected, from 0.
std::uint16_t LameCrc(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::uint32_t Big32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::size_t Id3v2Length(const Bytes& file)
{
    if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0)
        return 0;
    return 10 + (std::size_t{file[6]} << 21 | std::size_t{file[7]} << 14 | std::size_t{file[8]} << 7 | file[9]);
}

std::size_t Id3v1Length(const Bytes& file)
{
    return file.size() >= 128 && std::memcmp(file.data() + file.size() - 128, "TAG", 3) == 0 ? 128 : 0;
}

// Checks the Xing/Info frame at the start of the stream of a Layer III file against
// the file: its frame count, its byte count, and the LAME extension's two check
// words; empty when they hold, else what does not.
std::string HeaderFrameFaults(const Bytes& file, std::int64_t frames)
{
    const std::size_t start = Id3v2Length(file), end = file.size() - Id3v1Length(file);
    const std::uint8_t* frame = file.data() + start;
    const bool mpeg1 = (frame[1] & 0x08) != 0, mono = (frame[3] >> 6) == 3;
    const std::size_t at = start + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (std::memcmp(file.data() + at, "Xing", 4) != 0 && std::memcmp(file.data() + at, "Info", 4) != 0)
        return "no Xing or Info frame";
    std::string faults;
    if (Big32(file.data() + at + 8) != frames)
        faults += "frames " + std::to_string(Big32(file.data() + at + 8)) + " for " + std::to_string(frames) + "; ";
    if (Big32(file.data() + at + 12) != end - start)
        faults +=
            "bytes " + std::to_string(Big32(file.data() + at + 12)) + " for " + std::to_string(end - start) + "; ";
    const std::size_t lame = at + 8 + 4 + 4 + 100 + 4;
    const std::uint16_t tagCrc = static_cast<std::uint16_t>(file[lame + 34] << 8 | file[lame + 35]);
    if (tagCrc != LameCrc(frame, lame + 34 - start))
        faults += "the tag's check word is wrong; ";
    // The header frame's own length, from its bit rate.
    const int index = file[start + 2] >> 4;
    static const int mpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int lowRates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates1[] = {44100, 48000, 32000}, rates2[] = {22050, 24000, 16000},
                     rates25[] = {11025, 12000, 8000};
    const int version = (frame[1] >> 3) & 3, sr = (frame[2] >> 2) & 3;
    const int rate = version == 3 ? rates1[sr] : version == 2 ? rates2[sr] : rates25[sr];
    const std::size_t length = static_cast<std::size_t>(
        (mpeg1 ? 144 : 72) * 1000 * (mpeg1 ? mpeg1Rates[index] : lowRates[index]) / rate + ((frame[2] >> 1) & 1));
    const std::uint16_t musicCrc = static_cast<std::uint16_t>(file[lame + 32] << 8 | file[lame + 33]);
    if (musicCrc != LameCrc(file.data() + start + length, end - start - length))
        faults += "the music check word is wrong; ";
    return faults;
}

// The root mean square of samples [from, to) (in sample frames) of a decode.
double Level(const std::vector<float>& samples, int channels, std::int64_t from, std::int64_t to)
{
    const auto count = static_cast<std::int64_t>(samples.size()) / channels;
    from = std::clamp<std::int64_t>(from, 0, count);
    to = std::clamp<std::int64_t>(to, from, count);
    double sum = 0;
    for (std::int64_t i = from * channels; i < to * channels; ++i)
        sum += double{samples[static_cast<std::size_t>(i)]} * samples[static_cast<std::size_t>(i)];
    return to > from ? std::sqrt(sum / static_cast<double>((to - from) * channels)) : 0;
}

struct Encoding {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> command; // the encoder, before the WAV and the output
};

struct Ranges {
    const char* name;
    std::vector<std::string> arguments;
};

std::vector<std::string> FiftyRanges()
{
    std::vector<std::string> arguments;
    for (int i = 0; i < 50; ++i) {
        char range[64];
        std::snprintf(range, sizeof range, "%.3f-%.3f", 0.35 + i * 0.2, 0.43 + i * 0.2 + (i % 3) * 0.01);
        arguments.insert(arguments.end(), {"--remove", range});
    }
    return arguments;
}

class CutCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"lame", "twolame", "ffmpeg", "mpg123", "ffprobe"})
            if (!test::FindProgram(tool))
                GTEST_SKIP() << tool << " is not installed; the README's test command installs it";
    }

    // Twelve seconds of steady white noise.
    std::string Noise(int rate, int channels)
    {
        const std::string wav = dir.File("noise-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
        if (!test::Exists(wav)) {
            test::RunResult made = test::Run(
                {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "anoisesrc=duration=12:color=white:amplitude=0.25:seed=5:sample_rate=" + std::to_string(rate), "-ac",
                 std::to_string(channels), wav});
            EXPECT_EQ(made.status, 0) << made.err;
        }
        return wav;
    }

    std::string Encode(const Encoding& encoding)
    {
        const std::string path = dir.File(std::string(encoding.name) + ".mp3");
        std::vector<std::string> command = encoding.command;
        command.insert(command.end(), {Noise(encoding.rate, encoding.channels), path});
        test::RunResult encoded = test::Run(command);
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        return path;
    }

    test::TempDir dir;
};

const std::vector<Encoding>& Encodings()
{
    static const std::vector<Encoding> table = {
        {"lame CBR 128k", 44100, 2, {"lame", "--quiet", "-b", "128"}},
        {"lame VBR V2", 44100, 2, {"lame", "--quiet", "-V", "2"}},
        {"lame CBR 96k with check words", 44100, 2, {"lame", "--quiet", "-p", "-b", "96"}},
        {"lame MPEG-2 22.05 kHz", 22050, 2, {"lame", "--quiet", "-b", "64"}},
        {"lame MPEG-2.5 11.025 kHz mono", 11025, 1, {"lame", "--quiet", "-V", "4", "-m", "m"}},
        {"lame MPEG-2.5 8 kHz CBR 8k", 8000, 1, {"lame", "--quiet", "-b", "8", "-m", "m"}},
        {"twolame Layer II", 44100, 2, {"twolame", "--quiet", "-b", "192"}},
    };
    return table;
}

// Every encoding cut at one range, at both ends and the middle, and at fifty.
TEST_F(CutCli, KeptPartsDecodeAsTheSourceAndSeamsStayClean)
{
    const std::vector<Ranges> rangeSets = {
        {"one range", {"--remove", "3-5.5"}},
        {"the two ends and the middle", {"--remove", "-0.7", "--remove", "4.02-4.5", "--remove", "11.3-"}},
        {"fifty ranges", FiftyRanges()},
    };
    for (const Encoding& encoding : Encodings()) {
        const std::string source = Encode(encoding);
        const int ch = encoding.channels;
        const bool layerThree = std::string(encoding.name).find("lame") == 0;
        const Decode whole = WithFfmpeg(dir, source);
        const Decode wholeMpg123 = WithMpg123(dir, source);
        const std::optional<std::vector<std::size_t>> positions = test::ProbePacketPositions(source);
        const Bytes sourceBytes = *test::ReadFile(source);
        const std::string sourceInfo = Cli({"info", "--json", source}).out;
        const std::int64_t playable = static_cast<std::int64_t>(whole.samples.size()) / ch;
        for (const Ranges& ranges : rangeSets) {
            SCOPED_TRACE(std::string(encoding.name) + ", " + ranges.name);
            std::vector<std::string> arguments = {"cut", source};
            arguments.insert(arguments.end(), ranges.arguments.begin(), ranges.arguments.end());
            std::vector<std::string> dry = arguments;
            dry.insert(dry.end(), {"--dry-run", "--json"});
            test::RunResult listed = Cli(dry);
            ASSERT_EQ(listed.status, 0) << listed.err;
            const std::vector<Kept> kept = KeptOf(listed.out);
            ASSERT_FALSE(kept.empty()) << listed.out;
            const std::string out = dir.File("cut.mp3");
            arguments.insert(arguments.end(), {"-o", out, "--force"});
            test::RunResult cut = Cli(arguments);
            ASSERT_EQ(cut.status, 0) << cut.err;
            EXPECT_EQ(cut.err, "");

            // What the source plays of the kept segments, one after the other; the
            // seams' places in the output.
            std::vector<std::int64_t> seams;
            std::int64_t keptSamples = 0;
            for (const Kept& k : kept) {
                if (keptSamples > 0)
                    seams.push_back(keptSamples);
                keptSamples += k.to - k.from;
            }
            // A Layer II decoder that starts inside a stream lacks the frame before, as
            // after a seam (Layer III has warm-up frames in front for it).
            const bool coldStart = !layerThree && kept.front().from > 0;
            if (coldStart)
                seams.insert(seams.begin(), 0);
            auto compare = [&](const Decode& source, const Decode& output, double tolerance, const char* tool) {
                SCOPED_TRACE(tool);
                EXPECT_EQ(output.complaint, "");
                ASSERT_EQ(static_cast<std::int64_t>(output.samples.size()), keptSamples * ch);
                std::int64_t at = 0, differing = 0;
                double worst = 0;
                for (const Kept& k : kept) {
                    for (std::int64_t s = k.from; s < k.to; ++s, ++at) {
                        const bool nearSeam = std::any_of(seams.begin(), seams.end(), [&](std::int64_t seam) {
                            return at >= seam && at < seam + 1152;
                        });
                        if (nearSeam)
                            continue;
                        for (int c = 0; c < ch; ++c) {
                            const double d = std::abs(double{output.samples[static_cast<std::size_t>(at * ch + c)]} -
                                                      source.samples[static_cast<std::size_t>(s * ch + c)]);
                            worst = std::max(worst, d);
                            differing += d > tolerance ? 1 : 0;
                        }
                    }
                }
                EXPECT_EQ(differing, 0) << "worst difference " << worst;
            };
            // ffmpeg's Layer I and II synthesis carries a rounding (dither) state from
            // frame to frame, so after a seam its samples may differ by one step of 16 bits.
            compare(whole, WithFfmpeg(dir, out), layerThree ? 0.0 : 1.0 / 32768, "ffmpeg");
            compare(wholeMpg123, WithMpg123(dir, out), 1e-6, "mpg123");

            // No 5 ms window near a seam falls below half the level of the 100 ms on
            // either side of it.
            const Decode decoded = WithFfmpeg(dir, out);
            const std::int64_t window = encoding.rate / 200, side = encoding.rate / 10;
            for (std::int64_t seam : seams) {
                if (seam == 0)
                    continue;
                const double level = std::min(Level(decoded.samples, ch, seam - side, seam),
                                              Level(decoded.samples, ch, seam, seam + side));
                for (std::int64_t from = seam - side / 2; from < seam + side / 2; from += window / 2)
                    ASSERT_GE(Level(decoded.samples, ch, from, from + window), level / 2)
                        << "at the seam at sample " << seam << ", from " << from;
            }

            const Bytes output = *test::ReadFile(out);
            std::int64_t frames = 0;
            for (const Kept& k : kept)
                frames += k.lastFrame - k.firstFrame + 1;
            // A source without a header frame, kept from its start to its end, gets none.
            const bool header = sourceInfo.find("\"infoFrame\": null") == std::string::npos || kept.front().from > 0 ||
                                kept.back().to < playable;
            if (layerThree && header) {
                // The warm-up frames in front count among the frames too.
                test::RunResult info = Cli({"info", "--json", out});
                const std::int64_t counted = std::stoll(test::JsonValue(info.out, "frameCount"));
                EXPECT_GE(counted, frames);
                EXPECT_LE(counted, frames + 3);
                EXPECT_EQ(HeaderFrameFaults(output, counted), "");
            } else if (!layerThree) {
                // Layer II: the kept frames byte for byte, nothing else.
                ASSERT_TRUE(positions);
                Bytes expected;
                for (const Kept& k : kept) {
                    const std::size_t from = (*positions)[static_cast<std::size_t>(k.firstFrame - 1)];
                    const std::size_t to = static_cast<std::size_t>(k.lastFrame) < positions->size()
                                               ? (*positions)[static_cast<std::size_t>(k.lastFrame)]
                                               : sourceBytes.size();
                    expected.insert(expected.end(), sourceBytes.begin() + static_cast<std::ptrdiff_t>(from),
                                    sourceBytes.begin() + static_cast<std::ptrdiff_t>(to));
                }
                EXPECT_TRUE(output == expected) << output.size() << " bytes for " << expected.size();
            }
        }
    }
}

// The same ranges named by what is kept and by what is removed, in any order, by
// overlapping pieces and in every time form, give one file; so does standard output.
TEST_F(CutCli, KeepAndRemoveOfTheSameRangesGiveTheSameFile)
{
    const std::string source = Encode(Encodings()[1]);
    const std::string removed = dir.File("removed.mp3"), kept = dir.File("kept.mp3"), piped = dir.File("piped.mp3");
    ASSERT_EQ(Cli({"cut", source, "-o", removed, "--remove", "1:30-2:45"}).status, 1); // past the end
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"--remove", "0:05-0:06.5", "--remove", "9-", "--remove", "6s-6500ms"}, removed},
        {{"--keep", "7.5-9", "--keep", "0-5", "--keep", "0:06.5-0:07.6", "--keep", "3-4"}, kept},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"cut", source, "-o", c.output};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        test::RunResult run = Cli(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_TRUE(*test::ReadFile(removed) == *test::ReadFile(kept));
    test::RunResult toStdout = Cli({"cut", source, "-o", "-", "--keep", "0-5", "--keep", "6.5-9"}, piped);
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_TRUE(*test::ReadFile(piped) == *test::ReadFile(kept));
}

// A Layer I stream built here, each frame's ancillary bytes its own number so that
// no two frames are alike: the kept frames come out byte for byte, and decode.
TEST_F(CutCli, LayerOneKeepsItsFramesByteForByte)
{
    // MPEG-1 Layer I, 384 kbit/s, 44.1 kHz, stereo, no check word: 416-byte frames
    // of no allocated bits (silence), the rest ancillary data.
    Bytes stream;
    constexpr int Frames = 400, Length = 416;
    for (int i = 0; i < Frames; ++i) {
        Bytes frame(Length, 0);
        frame[0] = 0xFF, frame[1] = 0xFF, frame[2] = 0xC0, frame[3] = 0x00;
        for (int b = 40; b < Length; ++b)
            frame[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>((i * 7 + b) & 0xFF);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const std::string source = dir.File("layer1.mp1"), out = dir.File("cut.mp1");
    test::WriteFile(source, stream);
    // Frames of 384 samples: 1 s is 114.84 frames.
    test::RunResult cut = Cli({"cut", source, "-o", out, "--remove", "1-2", "--remove", "2.5-3"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    test::RunResult listed = Cli({"cut", source, "--remove", "1-2", "--remove", "2.5-3", "--dry-run", "--json"});
    const std::vector<Kept> kept = KeptOf(listed.out);
    ASSERT_EQ(kept.size(), 3u) << listed.out;
    Bytes expected;
    for (const Kept& k : kept)
        expected.insert(expected.end(), stream.begin() + (k.firstFrame - 1) * Length,
                        stream.begin() + k.lastFrame * Length);
    EXPECT_TRUE(*test::ReadFile(out) == expected);
    EXPECT_EQ(kept[0].lastFrame, 115); // 1 s lies in frame 115; the seam is at its end, the nearest boundary
    EXPECT_EQ(WithMpg123(dir, out).complaint, "");
}

// Tags stay where they were: the ID3v2 tag in front, ID3v1 at the end; and
// --trim-silence takes the quiet off both ends.
TEST_F(CutCli, TagsStayAndTrimSilenceTakesOffTheQuietEnds)
{
    const std::string wav = dir.File("quiet-ends.wav"), source = dir.File("quiet-ends.mp3");
    test::RunResult made = test::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "anoisesrc=duration=4:color=white:amplitude=0.25:seed=3:sample_rate=44100", "-af",
                                      "volume=enable='lt(t,1)+gt(t,2.5)':volume=0", "-ac", "2", wav});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(
        test::Run({"lame", "--quiet", "-b", "128", "--add-id3v2", "--tt", "Quiet ends", "--ta", "Someone", wav, source})
            .status,
        0);
    const std::string out = dir.File("trimmed.mp3");
    test::RunResult cut = Cli({"cut", source, "-o", out, "--trim-silence", "--min-pause", "0.5"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    const Bytes in = *test::ReadFile(source), trimmed = *test::ReadFile(out);
    const std::size_t front = Id3v2Length(in), back = Id3v1Length(in);
    ASSERT_GT(front, 0u);
    ASSERT_EQ(back, 128u);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(front), trimmed.begin()));
    EXPECT_TRUE(std::equal(in.end() - 128, in.end(), trimmed.end() - 128));
    test::RunResult info = Cli({"info", "--json", out});
    // The loud second and a half, give or take the 10 ms blocks the quiet is measured in.
    EXPECT_NEAR(std::stod(test::JsonValue(info.out, "durationSeconds")), 1.5, 0.025) << info.out;
    EXPECT_EQ(HeaderFrameFaults(trimmed, std::stoll(test::JsonValue(info.out, "frameCount"))), "");
}

// Every output with a LAME extension carries the check words of its own frames, not
// the source's: an extraction and a join as much as a cut.
TEST_F(CutCli, ExtractAndJoinWriteTheCheckWordsOfTheirOwnFrames)
{
    const std::string source = Encode(Encodings()[1]);
    const std::string part = dir.File("part.mp3"), joined = dir.File("joined.mp3");
    ASSERT_EQ(Cli({"extract", source, part, "--from", "1.5", "--to", "4"}).status, 0);
    ASSERT_EQ(Cli({"join", part, source, "-o", joined, "--force"}).status, 0);
    for (const std::string& path : {part, joined}) {
        SCOPED_TRACE(path);
        test::RunResult info = Cli({"info", "--json", path});
        EXPECT_EQ(HeaderFrameFaults(*test::ReadFile(path), std::stoll(test::JsonValue(info.out, "frameCount"))), "");
    }
}

// Ranges that name no part of the file, and command lines that are no cut.
TEST_F(CutCli, WrongRangesAreRefused)
{
    const std::string source = Encode(Encodings()[0]);
    const std::string out = dir.File("out.mp3");
    struct Refusal {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } refused[] = {
        {{"--remove", "11-13"}, 1, "lasts 0:00:12.000; --remove 11-13 lies past its end"},
        {{"--keep", "12-"}, 1, "--keep 12- lies at or past its end"},
        {{"--remove", "5-4"}, 1, "--remove 5-4 is empty"},
        {{"--remove", "-"}, 2, "a RANGE is T1-T2, T1- or -T2, not '-'"},
        {{"--remove", "1:30"}, 2, "a RANGE is T1-T2"},
        {{"--remove", "1-2", "--keep", "3-4"}, 2, "not both"},
        {{"--remove", "0-"}, 1, "nothing of it is left"},
        {{}, 2, "give --remove RANGE or --keep RANGE"},
        {{"--remove", "1-2", "--threshold", "-30"}, 2, "belong to --trim-silence"},
    };
    for (const Refusal& r : refused) {
        std::vector<std::string> arguments = {"cut", source, "-o", out};
        arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
        SCOPED_TRACE(arguments.back());
        test::RunResult run = Cli(arguments);
        EXPECT_EQ(run.status, r.status);
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_FALSE(test::Exists(out));
    }
}

} // namespace
} // namespace korvane
