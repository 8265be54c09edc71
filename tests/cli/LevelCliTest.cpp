// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli loudness and gain, and the fades of extract and gain, on files that
// lame, twolame and ffmpeg make at test time, judged by independent tools: ffmpeg's
// ebur128 filter and loudgain for the loudness, mp3gain for the frames a gain
// writes and for its undo record, and mpg123's and ffmpeg's decodes for the level.

#include "CliRun.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane {
namespace {

using test::Cli;

double Decibels(double ratio) { return 20 * std::log10(ratio); }

// ffmpeg's floating-point decoder of a file's layer (its default for Layer II works
// in fixed point, whose rounding alone is about 70 dB below the signal).
std::string FloatDecoder(const std::string& path)
{
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".mp2") == 0 ? "mp2float" : "mp3float";
}

class LevelCli : public ::testing::Test {
protected:
    // A missing tool skips the test, naming it.
    bool Have(std::initializer_list<const char*> tools)
    {
        for (const char* tool : tools)
            if (!test::FindProgram(tool)) {
                why = std::string(tool) + " is not installed; the README's test command installs it";
                return false;
            }
        return true;
    }

    // Pink noise that is loud for two seconds and quiet (-14 dB) for two, so that the
    // loudness has a range; or a steady sine for the fades.
    std::string Wav(const std::string& name, int rate, int channels, double seconds, bool tone = false)
    {
        const std::string path = dir.File(name + ".wav");
        const std::string source =
            tone ? "sine=frequency=1000:duration=" + std::to_string(seconds) + ":sample_rate=" + std::to_string(rate)
                 : "anoisesrc=duration=" + std::to_string(seconds) +
                       ":color=pink:amplitude=0.5:seed=3:sample_rate=" + std::to_string(rate);
        std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                            "-f",     "lavfi",    "-i",        source};
        if (!tone)
            command.insert(command.end(), {"-af", "volume='if(lt(mod(t,4),2),1,0.2)':eval=frame"});
        command.insert(command.end(), {"-ac", std::to_string(channels), path});
        const test::RunResult made = test::Run(command);
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }

    // `wav` encoded by `encoder` (lame, twolame, ffmpeg-mp3, ffmpeg-mp2) with extra options.
    std::string Encode(const std::string& encoder, const std::string& wav, const std::string& name,
                       std::vector<std::string> options = {})
    {
        const std::string path = dir.File(name);
        std::vector<std::string> command;
        if (encoder == "lame")
            command = {"lame", "--quiet"};
        else if (encoder == "twolame")
            command = {"twolame", "--quiet"};
        else
            command = {"ffmpeg", "-nostdin", "-loglevel",
                       "error",  "-y",       "-i",
                       wav,      "-c:a",     encoder == "ffmpeg-mp2" ? "mp2" : "libmp3lame"};
        command.insert(command.end(), options.begin(), options.end());
        if (encoder == "lame" || encoder == "twolame")
            command.push_back(wav);
        command.push_back(path);
        const test::RunResult made = test::Run(command);
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }

    // The decode as interleaved floats, by mpg123 or ffmpeg.
    std::vector<float> Decode(const std::string& path, const std::string& decoder)
    {
        const std::string raw = path + "." + decoder + ".raw";
        const std::vector<std::string> command =
            decoder == "mpg123"
                ? std::vector<std::string>{"mpg123", "-q", "-e", "f32", "-s", path}
                : std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "error", "-c:a", FloatDecoder(path),
                                           "-i",     path,       "-f",        "f32le", "-"};
        const test::RunResult decoded = test::Run(command, raw);
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        const std::optional<test::Bytes> bytes = test::ReadFile(raw);
        std::vector<float> samples(bytes ? bytes->size() / 4 : 0);
        if (!samples.empty())
            std::memcpy(samples.data(), bytes->data(), samples.size() * 4);
        return samples;
    }

    std::string Json(const std::vector<std::string>& arguments)
    {
        const test::RunResult run = Cli(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    test::TempDir dir;
    std::string why;
};

// The signal-to-noise ratio of `got` against `reference` times `scale`, in dB.
double Snr(const std::vector<float>& reference, const std::vector<float>& got, double scale)
{
    EXPECT_EQ(reference.size(), got.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < std::min(reference.size(), got.size()); ++i) {
        const double wanted = reference[i] * scale;
        signal += wanted * wanted;
        noise += (got[i] - wanted) * (got[i] - wanted);
    }
    return noise == 0 ? 1000 : 10 * std::log10(signal / noise);
}

// ffmpeg's ebur128 filter: the integrated loudness at the end of the stream.
double FfmpegIntegrated(const std::string& path)
{
    const test::RunResult run = test::Run({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", path, "-af",
                                           "ebur128=peak=true:metadata=1,ametadata=print:file=-", "-f", "null", "-"});
    const std::size_t at = run.out.rfind("lavfi.r128.I=");
    EXPECT_NE(at, std::string::npos) << run.err;
    return at == std::string::npos ? NAN : std::stod(run.out.substr(at + 13));
}

// loudgain's measurement: loudness (LUFS), range (LU) and true peak (linear).
struct LoudgainFigures {
    double loudness = NAN, range = NAN, truePeak = NAN;
};
LoudgainFigures Loudgain(const std::string& path)
{
    const test::RunResult run = test::Run({"loudgain", "-q", "-O", path});
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string header, row;
    std::getline(lines, header);
    std::getline(lines, row);
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, '\t');)
        fields.push_back(cell);
    LoudgainFigures figures;
    if (fields.size() >= 4) {
        figures.loudness = std::stod(fields[1]);
        figures.range = std::stod(fields[2]);
        figures.truePeak = std::stod(fields[3]);
    }
    return figures;
}

// The bytes of the ID3v2 tag at the start of a file (its header's size, syncsafe).
std::size_t Id3v2Bytes(const test::Bytes& bytes)
{
    if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
        return 0;
    const std::size_t size =
        std::size_t{bytes[6]} << 21 | std::size_t{bytes[7]} << 14 | std::size_t{bytes[8]} << 7 | bytes[9];
    return 10 + size + ((bytes[5] & 0x10) ? 10 : 0);
}

double Number(const std::string& json, const std::string& key) { return std::stod(test::JsonValue(json, key)); }

struct EncodeCase {
    const char* name;
    const char* encoder;
    int rate, channels;
    std::vector<std::string> options;
};

std::string Extension(const EncodeCase& c)
{
    const std::string encoder = c.encoder;
    return encoder == "twolame" || encoder == "ffmpeg-mp2" ? ".mp2" : ".mp3";
}

const std::vector<EncodeCase>& Encodes()
{
    static const std::vector<EncodeCase> cases = {
        {"lame stereo 44.1 kHz", "lame", 44100, 2, {"-b", "128"}},
        {"lame joint stereo VBR 48 kHz", "lame", 48000, 2, {"-V", "4"}},
        {"lame mono 22.05 kHz (MPEG-2), protected", "lame", 22050, 1, {"-b", "48", "-p"}},
        {"lame mono 8 kHz (MPEG-2.5)", "lame", 8000, 1, {"-b", "16"}},
        {"lame stereo 16 kHz, protected", "lame", 16000, 2, {"-b", "32", "-p"}},
        {"twolame stereo 48 kHz", "twolame", 48000, 2, {"-b", "192"}},
        {"twolame mono 32 kHz", "twolame", 32000, 1, {"-b", "64", "-m", "m"}},
        {"ffmpeg mp3 mono 24 kHz", "ffmpeg-mp3", 24000, 1, {"-b:a", "48k"}},
        {"ffmpeg mp2 stereo 44.1 kHz", "ffmpeg-mp2", 44100, 2, {"-b:a", "192k"}},
    };
    return cases;
}

TEST_F(LevelCli, LoudnessAgreesWithFfmpegAndLoudgain)
{
    if (!Have({"ffmpeg", "lame", "twolame", "loudgain", "mpg123"}))
        GTEST_SKIP() << why;
    for (const EncodeCase& c : Encodes()) {
        SCOPED_TRACE(c.name);
        const std::string wav = Wav(std::string("noise-") + std::to_string(c.rate) + "-" + std::to_string(c.channels),
                                    c.rate, c.channels, 12);
        const std::string file = Encode(c.encoder, wav,
                                        std::string(c.encoder) + "-" + std::to_string(c.rate) + "-" +
                                            std::to_string(c.channels) + Extension(c),
                                        c.options);
        const std::string json = Json({"loudness", "--json", file});
        const double integrated = Number(json, "loudnessLufs");
        EXPECT_NEAR(integrated, FfmpegIntegrated(file), 0.1);
        const LoudgainFigures loudgain = Loudgain(file);
        EXPECT_NEAR(integrated, loudgain.loudness, 0.1);
        EXPECT_NEAR(Number(json, "rangeLu"), loudgain.range, 0.1);
        EXPECT_NEAR(Number(json, "truePeakDbtp"), Decibels(loudgain.truePeak), 0.1);
        EXPECT_NEAR(Number(json, "gainDb"), -18 - integrated, 0.011);
        // The sample peak is the largest sample of libmpg123's decode.
        float largest = 0;
        for (float sample : Decode(file, "mpg123"))
            largest = std::max(largest, std::abs(sample));
        EXPECT_NEAR(Number(json, "samplePeak"), largest, 1e-6);
    }
}

TEST_F(LevelCli, ALongFileMeasuredInStretchesAgreesWithTheWhole)
{
    if (!Have({"ffmpeg", "lame", "loudgain"}))
        GTEST_SKIP() << why;
    // Three minutes are measured in stretches of a minute or more on several
    // threads; the stretches' edges must not show in the result.
    const std::string file = Encode("lame", Wav("long", 44100, 2, 180), "long.mp3", {"-b", "96"});
    const std::string json = Json({"loudness", "--json", file});
    const LoudgainFigures loudgain = Loudgain(file);
    EXPECT_NEAR(Number(json, "loudnessLufs"), loudgain.loudness, 0.1);
    EXPECT_NEAR(Number(json, "loudnessLufs"), FfmpegIntegrated(file), 0.1);
    EXPECT_NEAR(Number(json, "rangeLu"), loudgain.range, 0.1);
    EXPECT_NEAR(Number(json, "truePeakDbtp"), Decibels(loudgain.truePeak), 0.1);
}

TEST_F(LevelCli, AlbumLoudnessGatesAllFilesTogether)
{
    if (!Have({"ffmpeg", "lame"}))
        GTEST_SKIP() << why;
    const std::string loud = Encode("lame", Wav("loud", 44100, 2, 8), "loud.mp3", {"-b", "128"});
    const std::string quiet = dir.File("quiet.mp3");
    ASSERT_EQ(Cli({"gain", "--db", "-12", loud, "-o", quiet}).status, 0);
    const test::RunResult run = Cli({"loudness", "--json", "--album", loud, quiet});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 3u) << run.out;
    const double a = Number(rows[0], "loudnessLufs"), b = Number(rows[1], "loudnessLufs");
    EXPECT_NEAR(a - b, 12, 0.05);
    EXPECT_EQ(test::JsonValue(rows[2], "album"), "true");
    // Gated together, the quieter file counts less than in a plain mean of the two.
    const double album = Number(rows[2], "loudnessLufs");
    EXPECT_GT(album, (a + b) / 2);
    EXPECT_LT(album, a);
    EXPECT_EQ(Number(rows[2], "truePeak"), Number(rows[0], "truePeak"));
}

TEST_F(LevelCli, GainScalesTheDecodeAndMatchesMp3gain)
{
    if (!Have({"ffmpeg", "lame", "mp3gain", "mpg123"}))
        GTEST_SKIP() << why;
    for (const EncodeCase& c : Encodes()) {
        if (std::string(c.encoder) == "twolame" || std::string(c.encoder) == "ffmpeg-mp2")
            continue; // Layer II, which mp3gain does not know: see the next test
        for (int steps : {-3, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", steps " + std::to_string(steps));
            const std::string wav =
                Wav("noise-" + std::to_string(c.rate) + "-" + std::to_string(c.channels), c.rate, c.channels, 6);
            const std::string base = std::string(c.encoder) + "-" + std::to_string(c.rate) + std::to_string(steps);
            const std::string source = Encode(c.encoder, wav, base + ".mp3", c.options);
            const std::string gained = dir.File(base + "-gained.mp3");
            const test::RunResult run = Cli({"gain", "--db", std::to_string(steps * 1.5), source, "-o", gained});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, ""); // whole steps need no rounding, and fit
            // The level: every sample of both decodes scaled by 2^(steps/4).
            for (const char* decoder : {"mpg123", "ffmpeg"})
                EXPECT_GE(Snr(Decode(source, decoder), Decode(gained, decoder), std::pow(2.0, steps / 4.0)), 90)
                    << decoder;
            // The frames: what mp3gain -g writes, byte for byte, before the tags.
            const std::string theirs = dir.File(base + "-mp3gain.mp3");
            test::WriteFile(theirs, *test::ReadFile(source));
            ASSERT_EQ(test::Run({"mp3gain", "-q", "-g", std::to_string(steps), theirs}).status, 0);
            const test::Bytes original = *test::ReadFile(source);
            test::Bytes ours = *test::ReadFile(gained), mp3gain = *test::ReadFile(theirs);
            ASSERT_GE(ours.size(), original.size());
            ASSERT_GE(mp3gain.size(), original.size());
            ours.resize(original.size());
            mp3gain.resize(original.size());
            EXPECT_TRUE(ours == mp3gain);
            EXPECT_FALSE(ours == original);
        }
    }
}

TEST_F(LevelCli, LayerTwoGainShiftsTheScalefactors)
{
    if (!Have({"ffmpeg", "twolame", "mpg123"}))
        GTEST_SKIP() << why;
    for (const EncodeCase& c : Encodes()) {
        if (std::string(c.encoder) != "twolame" && std::string(c.encoder) != "ffmpeg-mp2")
            continue;
        SCOPED_TRACE(c.name);
        const std::string wav =
            Wav("noise-" + std::to_string(c.rate) + "-" + std::to_string(c.channels), c.rate, c.channels, 6);
        const std::string source =
            Encode(c.encoder, wav, std::string(c.encoder) + std::to_string(c.rate) + ".mp2", c.options);
        const std::string gained = dir.File(std::string(c.encoder) + std::to_string(c.rate) + "-gained.mp2");
        // -4 dB is two scalefactor steps of 2^(1/3).
        const test::RunResult run = Cli({"gain", "--db", "-4", source, "-o", gained});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("2 steps"), std::string::npos) << run.err;
        for (const char* decoder : {"mpg123", "ffmpeg"})
            EXPECT_GE(Snr(Decode(source, decoder), Decode(gained, decoder), std::pow(2.0, -2 / 3.0)), 90) << decoder;
        // Undone, it is the source again.
        const std::string undone = dir.File(std::string(c.encoder) + std::to_string(c.rate) + "-undone.mp2");
        ASSERT_EQ(Cli({"gain", "--undo", gained, "-o", undone}).status, 0);
        EXPECT_EQ(*test::ReadFile(undone), *test::ReadFile(source));
    }
}

TEST_F(LevelCli, UndoGoesBothWaysWithMp3gain)
{
    if (!Have({"ffmpeg", "lame", "mp3gain"}))
        GTEST_SKIP() << why;
    const std::string source = Encode("lame", Wav("undo", 44100, 2, 5), "undo.mp3", {"-b", "160"});
    const test::Bytes original = *test::ReadFile(source);
    auto copy = [&](const std::string& name) {
        const std::string path = dir.File(name);
        test::WriteFile(path, original);
        return path;
    };
    // Korvane's change, in place, undone by Korvane: the very file again, with its
    // attributes kept.
    const std::string ours = copy("ours.mp3");
    ASSERT_EQ(::chmod(ours.c_str(), 0640), 0);
    ASSERT_EQ(Cli({"gain", "--db", "-4.5", ours}).status, 0);
    EXPECT_NE(*test::ReadFile(ours), original);
    struct stat status {};
    ASSERT_EQ(::stat(ours.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    ASSERT_EQ(Cli({"gain", "--undo", ours}).status, 0);
    EXPECT_EQ(*test::ReadFile(ours), original);
    // Korvane's change undone by mp3gain -u, which leaves an APE tag behind.
    const std::string byMp3gain = copy("by-mp3gain.mp3");
    ASSERT_EQ(Cli({"gain", "--db", "3", byMp3gain}).status, 0);
    ASSERT_EQ(test::Run({"mp3gain", "-q", "-u", byMp3gain}).status, 0);
    test::Bytes undone = *test::ReadFile(byMp3gain);
    ASSERT_GE(undone.size(), original.size());
    undone.resize(original.size());
    EXPECT_EQ(undone, original);
    // mp3gain's change undone by Korvane.
    const std::string theirs = copy("theirs.mp3");
    ASSERT_EQ(test::Run({"mp3gain", "-q", "-g", "-5", theirs}).status, 0);
    ASSERT_EQ(Cli({"gain", "--undo", theirs}).status, 0);
    EXPECT_EQ(*test::ReadFile(theirs), original);
    // Two changes add up in one record.
    const std::string twice = copy("twice.mp3");
    ASSERT_EQ(Cli({"gain", "--db", "3", twice}).status, 0);
    ASSERT_EQ(test::Run({"mp3gain", "-q", "-g", "1", twice}).status, 0);
    ASSERT_EQ(Cli({"gain", "--undo", twice}).status, 0);
    EXPECT_EQ(*test::ReadFile(twice), original);
    // A file with no record is refused and kept.
    const test::RunResult none = Cli({"gain", "--undo", source});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no undo record"), std::string::npos) << none.err;
    EXPECT_EQ(*test::ReadFile(source), original);
}

TEST_F(LevelCli, ChangesThatDoNotFitAreLimitedAndSaid)
{
    if (!Have({"ffmpeg", "lame", "mp3gain"}))
        GTEST_SKIP() << why;
    const std::string source = Encode("lame", Wav("limits", 44100, 2, 4), "limits.mp3", {"-b", "128"});
    struct Case {
        const char* db;
        const char* words;
    };
    for (const Case& c : {Case{"300", "past its loudest"}, Case{"-600", "past its quietest"}}) {
        SCOPED_TRACE(c.db);
        const std::string out = dir.File(std::string("limited") + c.db + ".mp3");
        const test::RunResult run = Cli({"gain", "--db", c.db, source, "-o", out, "--allow-clipping"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        const std::size_t at = run.out.find(": ");
        ASSERT_NE(at, std::string::npos) << run.out;
        const int steps = std::stoi(run.out.substr(at + 2));
        EXPECT_NE(std::abs(steps), 0);
        EXPECT_LT(std::abs(steps * 1.5), std::abs(std::stod(c.db)));
        // The change went as far as the loudest (or quietest) granule allows, as
        // mp3gain reads the fields of the result (on a copy: it records what it read).
        const std::string copy = out + ".copy.mp3";
        test::WriteFile(copy, *test::ReadFile(out));
        const test::RunResult fields = test::Run({"mp3gain", "-q", "-x", "-o", copy});
        std::istringstream lines(fields.out);
        std::string header, row;
        std::getline(lines, header);
        std::getline(lines, row);
        std::vector<std::string> cells;
        std::istringstream split(row);
        for (std::string cell; std::getline(split, cell, '\t');)
            cells.push_back(cell);
        ASSERT_GE(cells.size(), 6u) << fields.out;
        EXPECT_EQ(steps > 0 ? cells[4] : cells[5], steps > 0 ? "255" : "0");
        // No field wrapped, so the undo gives back the source.
        ASSERT_EQ(Cli({"gain", "--undo", out}).status, 0);
        EXPECT_EQ(*test::ReadFile(out), *test::ReadFile(source));
    }
}

TEST_F(LevelCli, NormalizeLandsOnTheTargetBelowTheCeiling)
{
    if (!Have({"ffmpeg", "lame"}))
        GTEST_SKIP() << why;
    const std::string source = Encode("lame", Wav("normal", 44100, 2, 8), "normal.mp3", {"-b", "192"});
    struct Case {
        const char* name;
        std::vector<std::string> options;
        double target;
    };
    for (const Case& c : {Case{"quieter", {"--target", "-26"}, -26},
                          Case{"louder, clipping allowed", {"--target", "-10", "--allow-clipping"}, -10}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(std::string(c.name) + ".mp3");
        std::vector<std::string> command = {"gain", "--normalize", source, "-o", out};
        command.insert(command.end(), c.options.begin(), c.options.end());
        const test::RunResult run = Cli(command);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NEAR(Number(Json({"loudness", "--json", out}), "loudnessLufs"), c.target, 0.75);
    }
    // Without --allow-clipping a loud target gives way to the true peak.
    const std::string out = dir.File("ceiling.mp3");
    const test::RunResult run = Cli({"gain", "--normalize", "--target", "-8", source, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("true peak"), std::string::npos) << run.err;
    const std::string after = Json({"loudness", "--json", out});
    EXPECT_LT(Number(after, "truePeakDbtp"), -1);
    EXPECT_GT(Number(after, "truePeakDbtp"), -1 - 1.5 - 0.1);
}

TEST_F(LevelCli, TagOnlyWritesReplayGainTagsAndLeavesTheAudio)
{
    if (!Have({"ffmpeg", "lame", "loudgain"}))
        GTEST_SKIP() << why;
    const std::string wav = Wav("tags", 44100, 2, 6);
    const std::string first = Encode("lame", wav, "first.mp3", {"-b", "128", "--tt", "A title"});
    const std::string second = dir.File("second.mp3");
    ASSERT_EQ(Cli({"gain", "--db", "-6", first, "-o", second}).status, 0);
    const test::Bytes before = *test::ReadFile(first);
    const std::string tagged = dir.File("tagged.mp3");
    ASSERT_EQ(Cli({"gain", "--tag-only", first, "-o", tagged}).status, 0);
    ASSERT_EQ(Cli({"gain", "--tag-only", "--album", first, second}).status, 0);
    // loudgain writes the same frames with the same values.
    const std::string theirs = dir.File("loudgain.mp3");
    test::WriteFile(theirs, before);
    ASSERT_EQ(test::Run({"loudgain", "-q", "-s", "i", theirs}).status, 0);
    const test::RunResult ourInfo = Cli({"info", "--json", tagged});
    const test::RunResult theirInfo = Cli({"info", "--json", theirs});
    ASSERT_EQ(ourInfo.status, 0) << ourInfo.err;
    const double ourGain = std::stod(test::JsonText(ourInfo.out, "REPLAYGAIN_TRACK_GAIN"));
    EXPECT_NEAR(ourGain, std::stod(test::JsonText(theirInfo.out, "REPLAYGAIN_TRACK_GAIN")), 0.1);
    EXPECT_NEAR(std::stod(test::JsonText(ourInfo.out, "REPLAYGAIN_TRACK_PEAK")),
                std::stod(test::JsonText(theirInfo.out, "REPLAYGAIN_TRACK_PEAK")), 0.012);
    EXPECT_EQ(test::JsonText(ourInfo.out, "title"), "A title");
    // The album's tags on both files, the same on both.
    const test::RunResult a = Cli({"info", "--json", first}), b = Cli({"info", "--json", second});
    EXPECT_NE(test::JsonText(a.out, "REPLAYGAIN_ALBUM_GAIN"), "(missing)");
    EXPECT_EQ(test::JsonText(a.out, "REPLAYGAIN_ALBUM_GAIN"), test::JsonText(b.out, "REPLAYGAIN_ALBUM_GAIN"));
    EXPECT_NEAR(std::stod(test::JsonText(b.out, "REPLAYGAIN_TRACK_GAIN")), ourGain + 6, 0.05);
    // Everything after the leading tag is as it was.
    const test::Bytes after = *test::ReadFile(tagged);
    const std::size_t oldTag = Id3v2Bytes(before), newTag = Id3v2Bytes(after);
    ASSERT_GT(oldTag, 0u);
    ASSERT_GT(newTag, 0u);
    EXPECT_EQ(test::Bytes(after.begin() + static_cast<std::ptrdiff_t>(newTag), after.end()),
              test::Bytes(before.begin() + static_cast<std::ptrdiff_t>(oldTag), before.end()));
}

// The fades here last 1.5 s or more: a granule of MPEG-2 at 22.05 kHz lasts 26 ms,
// and on a shorter fade's steep end one gain for all of it strays further than that.
//
// The level of a fade in 10 ms windows against the curve asked for: within 1.5 dB
// wherever the curve is above -24 dB; and, as a share of the source's level in the
// same window (which takes out the window's own ripple on a tone), never against the
// fade's direction while the curve is above -30 dB, but for 0.25 dB: two granules
// whose gains differ by a step no longer cancel each other's aliasing exactly
// where their windows overlap, which moves a 10 ms window by up to about 0.2 dB.
void CheckFade(const std::vector<float>& source, const std::vector<float>& faded, std::size_t offset, int rate,
               double in, double out)
{
    const std::size_t window = static_cast<std::size_t>(rate / 100) * 2; // stereo
    const double total = static_cast<double>(faded.size()) / 2 / rate;
    double previous = -1000;
    double worst = 0;
    for (std::size_t at = 0; at + window <= faded.size(); at += window) {
        const double t = (static_cast<double>(at) / 2 + window / 4.0) / rate;
        double gain = 1;
        if (t < in)
            gain *= t / in;
        if (t > total - out)
            gain *= (total - t) / out;
        double got = 0, wanted = 0;
        for (std::size_t i = at; i < at + window; ++i) {
            got += static_cast<double>(faded[i]) * faded[i];
            wanted += static_cast<double>(source[i + offset]) * source[i + offset];
        }
        got = std::sqrt(got / window);
        wanted = std::sqrt(wanted / window) * gain;
        if (gain > 0 && Decibels(gain) > -24)
            worst = std::max(worst, std::abs(Decibels(got / wanted)));
        const double share = Decibels(got / (wanted / gain));
        const bool audible = gain > 0 && Decibels(gain) > -30;
        if (previous > -1000 && audible && t < in) {
            EXPECT_GE(share - previous, -0.25) << "at " << t << " s";
        }
        if (previous > -1000 && audible && t > total - out) {
            EXPECT_LE(share - previous, 0.25) << "at " << t << " s";
        }
        previous = audible ? share : -1000;
    }
    EXPECT_LT(worst, 1.5);
}

TEST_F(LevelCli, FadesFollowTheCurveAndLeaveTheRestAlone)
{
    if (!Have({"ffmpeg", "lame", "twolame"}))
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        const char* encoder;
        int rate;
        std::vector<std::string> options;
    };
    for (const Case& c :
         {Case{"Layer III", "lame", 44100, {"-b", "192"}}, Case{"Layer III MPEG-2", "lame", 22050, {"-b", "64"}},
          Case{"Layer II", "twolame", 48000, {"-b", "192"}}}) {
        SCOPED_TRACE(c.name);
        const std::string wav = Wav("tone-" + std::to_string(c.rate), c.rate, 2, 8, true);
        const std::string source = Encode(c.encoder, wav,
                                          std::string(c.encoder) + "-tone" + std::to_string(c.rate) +
                                              (std::string(c.encoder) == "lame" ? ".mp3" : ".mp2"),
                                          c.options);
        const std::vector<float> decoded = Decode(source, "ffmpeg");
        // gain with fades only: the frames away from the fades are the source's.
        const std::string faded = dir.File(std::string(c.encoder) + std::to_string(c.rate) + "-faded.mp3");
        ASSERT_EQ(Cli({"gain", source, "-o", faded, "--fade-in", "2", "--fade-out", "1.5"}).status, 0);
        const test::Bytes original = *test::ReadFile(source), ours = *test::ReadFile(faded);
        ASSERT_EQ(original.size(), ours.size());
        const std::size_t third = original.size() / 3;
        EXPECT_TRUE(std::equal(original.begin() + third, original.end() - third, ours.begin() + third));
        EXPECT_FALSE(std::equal(original.begin(), original.begin() + third, ours.begin()));
        CheckFade(decoded, Decode(faded, "ffmpeg"), 0, c.rate, 2, 1.5);
        // extract with fades: the curve on the output's own timeline.
        const std::string cut = dir.File(std::string(c.encoder) + std::to_string(c.rate) + "-cut.mp3");
        ASSERT_EQ(Cli({"extract", source, cut, "--from", "1", "--to", "7", "--fade-in", "1", "--fade-out", "2"}).status,
                  0);
        if (std::string(c.encoder) == "lame")
            CheckFade(decoded, Decode(cut, "ffmpeg"), static_cast<std::size_t>(c.rate) * 2, c.rate, 1, 2);
        // cut with fades: the same on what the cut keeps.
        const std::string kept = dir.File(std::string(c.encoder) + std::to_string(c.rate) + "-kept.mp3");
        const test::RunResult run = Cli({"cut", source, "-o", kept, "--keep", "0.5-7.5", "--fade-in", "2", "--fade-out",
                                         "1.5", "--fade-curve", "amplitude"});
        ASSERT_EQ(run.status, 0) << run.err;
        if (std::string(c.encoder) == "lame")
            CheckFade(decoded, Decode(kept, "ffmpeg"), static_cast<std::size_t>(c.rate), c.rate, 2, 1.5);
    }
}

TEST_F(LevelCli, AFullDiskLeavesTheFileAsItWas)
{
    if (!Have({"ffmpeg", "lame"}))
        GTEST_SKIP() << why;
    const std::string source = Encode("lame", Wav("full", 44100, 2, 8), "full.mp3", {"-b", "192"});
    const test::Bytes original = *test::ReadFile(source);
    if (!test::AllowOwnMounts().empty())
        GTEST_SKIP() << test::AllowOwnMounts();
    // Room for the file once, not for its new content beside it.
    test::SmallDisk disk(dir.File("small"), std::to_string(original.size() / 1024 + 64) + "k");
    ASSERT_TRUE(disk.Mounted()) << disk.Why();
    const std::string inside = dir.File("small/full.mp3");
    test::WriteFile(inside, original);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"gain", "--db", "-3", inside},
                                                      std::vector<std::string>{"gain", "--tag-only", inside},
                                                      std::vector<std::string>{"gain", inside, "--fade-in", "1"}}) {
        SCOPED_TRACE(arguments[1]);
        const test::RunResult run = Cli(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_EQ(*test::ReadFile(inside), original);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("small")))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"full.mp3"});
    }
}

TEST_F(LevelCli, WrongRequestsAreRefusedAndChangeNothing)
{
    if (!Have({"ffmpeg", "lame"}))
        GTEST_SKIP() << why;
    const std::string source = Encode("lame", Wav("wrong", 44100, 2, 2), "wrong.mp3", {"-b", "128"});
    const test::Bytes original = *test::ReadFile(source);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* words;
    };
    const std::vector<Case> cases = {
        {{"gain", source}, 2, "gain needs"},
        {{"gain", "--db", "x", source}, 2, "--db takes a number"},
        {{"gain", "--db", "3", "--undo", source}, 2, "give one of"},
        {{"gain", "--target", "-20", source}, 2, "--target goes with --normalize"},
        {{"gain", "--db", "3", "--album", source}, 2, "--album goes with"},
        {{"gain", "--db", "3", source, source, "-o", dir.File("x.mp3")}, 2, "-o OUTPUT takes one FILE"},
        {{"gain", "--tag-only", "--fade-in", "1", source}, 2, "a fade changes the audio"},
        {{"gain", "--db", "3", "--fade-curve", "steep", source}, 2, "--fade-curve is amplitude or db"},
        {{"gain", "--db", "3", "--frames=pattern", source}, 2, "needs the exact frames"},
        {{"gain", "--db", "3", source, "-o", source}, 1, "Cannot overwrite source file"},
        {{"gain", "--db", "3", dir.File("missing.mp3")}, 1, "cannot open"},
        {{"loudness", "--frames=pattern", source}, 2, "needs the exact frames"},
        {{"extract", "--frames=pattern", source, dir.File("y.mp3"), "1", "2", "--fade-in", "1"},
         2,
         "needs the exact frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
        const test::RunResult run = Cli(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(*test::ReadFile(source), original);
    }
    EXPECT_FALSE(test::Exists(dir.File("x.mp3")));
    EXPECT_FALSE(test::Exists(dir.File("y.mp3")));
}

} // namespace
} // namespace korvane
