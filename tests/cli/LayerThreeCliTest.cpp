// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli on Layer III files made by lame: the encoder delay and padding in
// info, the line a cut says when its reservoir reaches too far back, and split
// followed by append giving back the source's frames.

#include "CliRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace korvane {
namespace {

using test::Bytes;

using test::Cli;

class LayerThreeCli : public ::testing::Test {
protected:
    // A lame file of the tones, with lame's options; empty when a tool is missing.
    std::string Encode(const std::string& name, std::vector<std::string> options, int rate = 44100, int channels = 2)
    {
        if (!test::FindProgram("lame")) {
            why = "lame is not installed; the README's test command installs it";
            return {};
        }
        auto wav = test::MakeWav(dir, why, rate, channels);
        if (!wav)
            return {};
        const std::string path = dir.File(name);
        std::vector<std::string> command = {"lame", "--quiet"};
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), {*wav, path});
        test::RunResult encoded = test::Run(command);
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        return path;
    }

    test::TempDir dir;
    std::string why;
};

TEST_F(LayerThreeCli, InfoShowsTheEncoderDelayAndPadding)
{
    const std::string tagged = Encode("tagged.mp3", {"-b", "128"});
    if (tagged.empty())
        GTEST_SKIP() << why;
    const std::string bare = Encode("bare.mp3", {"-b", "128", "-t"});
    test::RunResult json = Cli({"info", "--json", tagged});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(test::JsonValue(json.out, "encoderDelay"), "576");
    const std::string padding = test::JsonValue(json.out, "encoderPadding");
    EXPECT_GT(std::stoi(padding), 0);
    // lame's delay and padding and the three seconds of tones make up whole frames.
    const int frames = std::stoi(test::JsonValue(json.out, "frameCount"));
    EXPECT_EQ(frames * 1152 - 576 - std::stoi(padding), 3 * 44100);
    test::RunResult text = Cli({"info", tagged});
    EXPECT_NE(text.out.find("encoder delay 576, padding " + padding + "\n"), std::string::npos) << text.out;

    test::RunResult none = Cli({"info", "--json", bare});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(test::JsonValue(none.out, "encoderDelay"), "null");
    EXPECT_EQ(test::JsonValue(none.out, "encoderPadding"), "null");
}

// At 8 kbit/s the audio data reaches many frames back; still no cut warns, and none
// puts more than three frames (one of them made) before its first.
TEST_F(LayerThreeCli, NoCutWarnsAndTheWarmUpStaysShort)
{
    const std::string source = Encode("low.mp3", {"-b", "8", "-m", "m", "--resample", "16"}, 16000, 1);
    if (source.empty())
        GTEST_SKIP() << why;
    const std::string out = dir.File("cut.mp3");
    for (int first = 20; first < 60; first += 3) {
        SCOPED_TRACE("from frame " + std::to_string(first));
        test::RunResult cut =
            Cli({"extract", "--force", source, out, std::to_string(first), std::to_string(first + 10)});
        ASSERT_EQ(cut.status, 0) << cut.err;
        EXPECT_EQ(cut.err, "");
        test::RunResult info = Cli({"info", "--json", out});
        EXPECT_LE(std::stoi(test::JsonValue(info.out, "frameCount")), 11 + 3);
    }
}

// Times in every form users write them, on the timeline a gapless decoder plays; a
// time past the end, an empty range and cut times out of order are refused with the
// file's duration or the times named.
TEST_F(LayerThreeCli, TimesAreTakenInEveryFormAndRefusedPastTheEnd)
{
    const std::string source = Encode("tone.mp3", {"-b", "128"});
    if (source.empty())
        GTEST_SKIP() << why;
    const std::string out = dir.File("out.mp3");
    struct Case {
        const char* from;
        const char* to;
        double seconds;
    } taken[] = {
        {.from = "1", .to = "2.123456", .seconds = 1.123456},   {.from = "500ms", .to = "1s", .seconds = 0.5},
        {.from = "0:01", .to = "0:02.25", .seconds = 1.25},     {.from = "0:00:00.5", .to = "0m2s", .seconds = 1.5},
        {.from = "0", .to = "0.0000227", .seconds = 0.0000227},
    };
    for (const Case& c : taken) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        test::RunResult cut = Cli({"extract", "--force", source, out, "--from", c.from, "--to", c.to});
        ASSERT_EQ(cut.status, 0) << cut.err;
        test::RunResult info = Cli({"info", "--json", out});
        EXPECT_NEAR(std::stod(test::JsonValue(info.out, "durationSeconds")), c.seconds, 0.0005);
    }
    std::remove(out.c_str());
    // The tones last three seconds exactly.
    struct Refusal {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } refused[] = {
        {.arguments = {"extract", source, out, "--from", "4"},
         .status = 1,
         .says = "lasts 0:00:03.000; --from 4 lies at or past its end"},
        {.arguments = {"extract", source, out, "--from", "1", "--to", "3.001"},
         .status = 1,
         .says = "--to 3.001 lies past its end"},
        {.arguments = {"extract", source, out, "--from", "2", "--to", "1"},
         .status = 1,
         .says = "the range from 2 to 1 is empty"},
        {.arguments = {"extract", source, out, "--from", "116192643:26:55.648"},
         .status = 1,
         .says = "lasts 0:00:03.000"},
        {.arguments = {"extract", source, out, "--from", "1.5.2"}, .status = 2, .says = "a TIME is seconds"},
        {.arguments = {"split", source, "--at", "2,1", "--dir", dir.Path()},
         .status = 1,
         .says = "--at 1 comes before 2"},
        {.arguments = {"split", source, "--at", "1,1.0", "--dir", dir.Path()},
         .status = 1,
         .says = "--at 1.0 names the sample of 1"},
        {.arguments = {"split", source, "--at", "1,1", "--dir", dir.Path()},
         .status = 1,
         .says = "--at 1 is given twice; give each time once"},
        {.arguments = {"split", source, "--at", "1,3", "--dir", dir.Path()},
         .status = 1,
         .says = "--at 3 lies at or past its end"},
        {.arguments = {"split", source, "--at", "99999999999999999999h", "--dir", dir.Path()},
         .status = 1,
         .says = "lies at or past its end"},
        {.arguments = {"split", source, "--at", "0", "--dir", dir.Path()},
         .status = 1,
         .says = "--at 0 lies at the start"},
        {.arguments = {"split", source, "--every", "0.00001", "--dir", dir.Path()},
         .status = 1,
         .says = "is shorter than a sample"},
        {.arguments = {"split", source, "--every", "116192643:26:55.648", "--dir", dir.Path()},
         .status = 1,
         .says = "lasts 0:00:03.000; --every"},
    };
    for (const Refusal& r : refused) {
        SCOPED_TRACE(r.arguments[0] + " " + r.arguments[r.arguments.size() - (r.arguments[0] == "split" ? 3 : 1)]);
        test::RunResult run = Cli(r.arguments);
        EXPECT_EQ(run.status, r.status);
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_FALSE(test::Exists(out));
        EXPECT_FALSE(test::Exists(dir.File("tone-001.mp3")));
    }
}

// Layer II states no delay: its times fall on the frames that hold them, and two cut
// times in one frame are refused.
TEST_F(LayerThreeCli, LayerTwoTimesFallOnTheFramesThatHoldThem)
{
    if (!test::FindProgram("twolame"))
        GTEST_SKIP() << "twolame is not installed; the README's test command installs it";
    auto wav = test::MakeWav(dir, why);
    if (!wav)
        GTEST_SKIP() << why;
    const std::string mp2 = dir.File("tones.mp2"), out = dir.File("part.mp2");
    ASSERT_EQ(test::Run({"twolame", "--quiet", "-b", "192", *wav, mp2}).status, 0);
    test::RunResult cut = Cli({"extract", "--frames=exact", mp2, out, "--from", "0.5", "--to", "1s"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    // Sample 22050 lies in frame 20, sample 44099 in frame 39.
    EXPECT_EQ(test::JsonValue(Cli({"info", "--frames=exact", "--json", out}).out, "frameCount"), "20");
    test::RunResult split = Cli({"split", "--frames=exact", mp2, "--at", "0.5,0.51", "--dir", dir.Path()});
    EXPECT_EQ(split.status, 1);
    EXPECT_NE(split.err.find("--at 0.51 falls in the frame of 0.5"), std::string::npos) << split.err;
    EXPECT_FALSE(test::Exists(dir.File("tones-001.mp2")));
}

TEST_F(LayerThreeCli, SplitAndAppendGiveBackTheFrames)
{
    const std::string source = Encode("song.mp3", {"-V", "3"});
    if (source.empty())
        GTEST_SKIP() << why;
    // Without tags of their own, the parts join back to the source's very bytes.
    test::RunResult split = Cli({"split", source, "--every", "0.7", "--dir", dir.Path(), "--no-tags"});
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err, "");
    const std::string joined = dir.File("song-001.mp3");
    int parts = 1;
    for (; test::Exists(dir.File("song-00" + std::to_string(parts + 1) + ".mp3")); ++parts) {
        test::RunResult appended = Cli({"append", dir.File("song-00" + std::to_string(parts + 1) + ".mp3"), joined});
        ASSERT_EQ(appended.status, 0) << appended.err;
    }
    EXPECT_GE(parts, 4);
    test::RunResult a = Cli({"info", "--json", source});
    test::RunResult b = Cli({"info", "--json", joined});
    for (const char* key : {"frameCount", "encoderDelay", "encoderPadding", "firstFrameOffset"})
        EXPECT_EQ(test::JsonValue(b.out, key), test::JsonValue(a.out, key)) << key;
    // Past the header frame, the bytes are the source's.
    const auto offset = static_cast<std::ptrdiff_t>(std::stoll(test::JsonValue(a.out, "firstFrameOffset")));
    const Bytes original = *test::ReadFile(source), back = *test::ReadFile(joined);
    ASSERT_EQ(back.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin() + offset, original.end(), back.begin() + offset));
}

// A stream of 44.1 kHz frames and then 48 kHz ones, as two encodes one after the
// other make it: times after the change count at 48 kHz, so that a cut from there
// decodes to the second encode's samples from that time on, bit for bit, and its
// last samples are reached.
TEST_F(LayerThreeCli, TimesAfterAChangeOfSamplingRateCountAtTheNewRate)
{
    const std::string first = Encode("first.mp3", {"-t", "-b", "128"}, 44100);
    if (first.empty())
        GTEST_SKIP() << why;
    const std::string second = Encode("second.mp3", {"-t", "-b", "128"}, 48000);
    const std::string source = dir.File("both.mp3");
    test::WriteFile(source, test::Concat({*test::ReadFile(first), *test::ReadFile(second)}));
    auto frames = [](const std::string& path) {
        return std::stoll(test::JsonValue(Cli({"info", "--json", path}).out, "frameCount"));
    };
    auto decode = [](const std::string& path) {
        test::RunResult decoded =
            test::Run({"ffmpeg", "-v", "error", "-f", "mp3", "-i", path, "-f", "f32le", "-"}, path + ".f32");
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        const test::Bytes bytes = test::ReadFile(path + ".f32").value_or(test::Bytes{});
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    };
    const std::int64_t firstFrames = frames(first), secondFrames = frames(second);
    ASSERT_EQ(frames(source), firstFrames + secondFrames);
    const double change = static_cast<double>(firstFrames) * 1152 / 44100;
    const double end = change + static_cast<double>(secondFrames) * 1152 / 48000;
    EXPECT_NEAR(std::stod(test::JsonValue(Cli({"info", "--json", source}).out, "durationSeconds")), end, 0.0005);
    const std::vector<float> played = decode(second);
    ASSERT_EQ(static_cast<std::int64_t>(played.size()), secondFrames * 1152 * 2);

    auto text = [](double seconds) {
        char written[32];
        std::snprintf(written, sizeof written, "%.6f", seconds);
        return std::string(written);
    };
    // The sample of the second encode that a time after the change names.
    auto sampleAt = [&](const std::string& time) { return std::llround((std::stod(time) - change) * 48000); };
    const std::string out = dir.File("out.mp3");
    for (const auto& [from, to] :
         {std::pair{text(change + 0.5), text(change + 1.25)}, std::pair{text(change + 0.05), text(change + 0.08)},
          std::pair{text(end - 0.3), std::string()}}) {
        SCOPED_TRACE("from " + from + " to " + (to.empty() ? "the end" : to));
        std::vector<std::string> arguments = {"extract", "--force", source, out, "--from", from};
        if (!to.empty())
            arguments.insert(arguments.end(), {"--to", to});
        test::RunResult cut = Cli(arguments);
        ASSERT_EQ(cut.status, 0) << cut.err;
        const std::int64_t begin = sampleAt(from), stop = to.empty() ? secondFrames * 1152 : sampleAt(to);
        const std::vector<float> got = decode(out);
        ASSERT_EQ(static_cast<std::int64_t>(got.size()), (stop - begin) * 2);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), played.begin() + begin * 2));
    }
    // A split at such a time begins its second part in the frame that holds it.
    const std::string at = text(change + 1.0);
    test::RunResult listed = Cli({"split", source, "--at", at, "--dry-run", "--json", "--dir", dir.Path()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string secondPart = listed.out.substr(std::min(listed.out.find("},"), listed.out.size()));
    EXPECT_EQ(test::JsonValue(secondPart, "firstFrame"), std::to_string(firstFrames + sampleAt(at) / 1152 + 1))
        << listed.out;
    // A cut lists what it keeps at the times a listener hears them.
    const std::string keep = text(change + 0.5) + "-" + text(change + 1.25);
    test::RunResult kept = Cli({"cut", source, "-o", dir.File("kept.mp3"), "--keep", keep, "--dry-run", "--json"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NEAR(std::stod(test::JsonValue(kept.out, "start")), change + 0.5, 0.0005) << kept.out;
    EXPECT_NEAR(std::stod(test::JsonValue(kept.out, "length")), 0.75, 0.0005) << kept.out;
}

// A source with two ID3v2 tags in a row, as a tagger that puts a new tag before an
// old one leaves it: a short cut begins with one tag holding the frames of both, the
// audio frames right after it, so that ffprobe, which skips one tag before it looks,
// takes it for MPEG audio by its bytes alone (under a name whose extension it gives
// to another format). Tags of different versions are written as they were.
TEST_F(LayerThreeCli, StackedTagsBeforeAShortCutAreWrittenAsOne)
{
    const std::string encoded = Encode("plain.mp3", {"-b", "128"});
    if (encoded.empty())
        GTEST_SKIP() << why;
    if (!test::FindProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed; the README's test command installs it";
    // An ID3v2 tag of `version` with one text frame in UTF-16, as taggers write it, and
    // `padding` zero bytes. Its byte order mark, FF FE, is a header to a prober.
    auto tag = [](std::uint8_t version, const std::string& title, std::size_t padding) {
        test::Bytes frame = {'T', 'I', 'T', '2',  0,   0, 0, static_cast<std::uint8_t>(2 * title.size() + 3),
                             0,   0,   1,   0xFF, 0xFE};
        for (char c : title)
            frame.insert(frame.end(), {static_cast<std::uint8_t>(c), 0});
        const std::size_t size = frame.size() + padding;
        test::Bytes bytes(10 + size, 0);
        const std::uint8_t header[10] = {'I',
                                         'D',
                                         '3',
                                         version,
                                         0,
                                         0,
                                         0,
                                         0,
                                         static_cast<std::uint8_t>(size >> 7),
                                         static_cast<std::uint8_t>(size & 0x7F)};
        std::copy(std::begin(header), std::end(header), bytes.begin());
        std::copy(frame.begin(), frame.end(), bytes.begin() + 10);
        return bytes;
    };
    const test::Bytes audio = *test::ReadFile(encoded);
    const test::Bytes first = tag(3, "first", 0), second = tag(3, "second", 0);
    const std::string stacked = dir.File("stacked.mp3"), mixed = dir.File("mixed.mp3");
    test::WriteFile(stacked, test::Concat({first, second, audio}));
    const test::Bytes newer = tag(4, "second", 100);
    test::WriteFile(mixed, test::Concat({first, newer, audio}));

    const std::string out = dir.File("cut.bit");
    for (const auto& [from, to] : {std::pair{"1", "1.001"}, std::pair{"1", "1.01"}, std::pair{"2", "2.5"}}) {
        SCOPED_TRACE(std::string("from ") + from + " to " + to);
        test::RunResult cut = Cli({"extract", "--force", stacked, out, "--from", from, "--to", to});
        ASSERT_EQ(cut.status, 0) << cut.err;
        const test::Bytes bytes = *test::ReadFile(out);
        // One tag of both frames, without padding; the frames right after it.
        test::Bytes frames(first.begin() + 10, first.end());
        frames.insert(frames.end(), second.begin() + 10, second.end());
        ASSERT_GT(bytes.size(), 10 + frames.size());
        EXPECT_EQ(bytes[9], frames.size());
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), bytes.begin() + 10));
        EXPECT_EQ(bytes[10 + frames.size()], 0xFF);
        test::RunResult probed =
            test::Run({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", out});
        EXPECT_EQ(probed.status, 0) << probed.err;
        EXPECT_EQ(probed.out, "mp3\n");
        test::RunResult info = Cli({"info", "--json", out});
        EXPECT_EQ(test::JsonText(info.out, "title"), "first");
    }
    // A cut inside the first frame is that frame, after a header frame: ffmpeg opens it
    // only with a second frame after the first, which the cut gets.
    const std::string lone = dir.File("lone.mp3");
    test::RunResult inFirst = Cli({"extract", "--force", stacked, lone, "--from", "0", "--to", "0.001"});
    ASSERT_EQ(inFirst.status, 0) << inFirst.err;
    test::RunResult probed = test::Run({"ffprobe", "-v", "error", lone});
    EXPECT_EQ(probed.status, 0) << probed.err;
    EXPECT_EQ(test::JsonText(Cli({"info", "--json", lone}).out, "frameCount"), "2");

    test::RunResult cut = Cli({"extract", "--force", mixed, out, "--from", "1", "--to", "1.5"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    const test::Bytes bytes = *test::ReadFile(out);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(newer.begin(), newer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first.size())));
}

// Sources whose ends are out of the ordinary: a LAME padding longer than a frame and
// the decoder's samples (its last frame holds no sample a listener hears), and
// streams without a LAME extension at all. Split by times, by steps and by a cue
// sheet, the parts decode one after the other to the source's samples, and joined
// back they are the source's frames byte for byte.
TEST_F(LayerThreeCli, PartsOfUnusualEndsDecodeAndJoinToTheSource)
{
    if (!test::FindProgram("lame") || !test::FindProgram("ffmpeg"))
        GTEST_SKIP() << "lame and ffmpeg are needed; the README's test command installs them";
    const auto shell = [](const std::string& script) { return test::Run({"sh", "-c", script}); };
    const auto decoded = [&](const std::string& path) {
        return shell("ffmpeg -nostdin -loglevel error -i '" + path + "' -f s16le -").out;
    };
    const auto tone = [&](int samples) {
        const std::string wav = dir.File("tone-" + std::to_string(samples) + ".wav");
        EXPECT_EQ(shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=f=440:r=44100 -af atrim=end_sample=" +
                        std::to_string(samples) + " -ac 2 '" + wav + "'")
                      .status,
                  0);
        return wav;
    };
    // lame's padding follows from the length; a few lengths give one past 1152 + 529.
    std::string padded;
    for (int samples = 43783; samples < 43783 + 40 * 1164 && padded.empty(); samples += 1164) {
        const std::string mp3 = dir.File("padded.mp3");
        ASSERT_EQ(test::Run({"lame", "--quiet", "-V", "2", tone(samples), mp3}).status, 0);
        if (std::stoi(test::JsonValue(Cli({"info", "--json", mp3}).out, "encoderPadding")) >= 1152 + 529)
            padded = mp3;
    }
    ASSERT_FALSE(padded.empty()) << "no length gave lame a padding past a frame";
    const std::string bare = dir.File("bare.mp3"), plain = dir.File("plain.mp3");
    ASSERT_EQ(test::Run({"lame", "--quiet", "-t", "-V", "2", tone(43783), bare}).status, 0);
    ASSERT_EQ(shell("ffmpeg -nostdin -loglevel error -y -i '" + tone(43783) +
                    "' -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 '" + plain + "'")
                  .status,
              0);
    const std::string cue = dir.File("sheet.cue");
    struct Source {
        const char* name;
        std::string path;
    } sources[] = {{.name = "padding past a frame", .path = padded},
                   {.name = "lame without a tag", .path = bare},
                   {.name = "ffmpeg without a header frame", .path = plain}};
    const std::vector<std::vector<std::string>> ways = {{"--at", "0.3,0.61"}, {"--every", "0.25"}, {"--cue", cue}};
    for (const Source& source : sources) {
        const std::string file = source.path.substr(source.path.rfind('/') + 1);
        test::WriteFile(cue, [&] {
            const std::string text = "FILE \"" + file +
                                     "\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                     "    INDEX 01 00:00:40\n";
            return Bytes(text.begin(), text.end());
        }());
        const test::RunResult whole = Cli({"info", "--json", source.path});
        const std::string sourcePcm = decoded(source.path);
        ASSERT_FALSE(sourcePcm.empty());
        for (const std::vector<std::string>& way : ways) {
            SCOPED_TRACE(std::string(source.name) + " " + way[0]);
            const std::string parts = dir.File(std::string(source.name) + way[0]);
            std::vector<std::string> arguments = {"split", source.path, way[0],   way[1],  "--no-tags",
                                                  "--dir", parts,       "--name", "{n:02}"};
            test::RunResult split = Cli(arguments);
            ASSERT_EQ(split.status, 0) << split.err;
            std::vector<std::string> names;
            for (int n = 1; test::Exists(parts + "/" + (n < 10 ? "0" : "") + std::to_string(n) + ".mp3"); ++n)
                names.push_back(parts + "/" + (n < 10 ? "0" : "") + std::to_string(n) + ".mp3");
            ASSERT_GE(names.size(), 2u);
            std::string pcm;
            for (const std::string& name : names)
                pcm += decoded(name);
            EXPECT_EQ(pcm.size(), sourcePcm.size()) << "samples lost or added";
            EXPECT_TRUE(pcm == sourcePcm) << "the parts' decodes differ from the source's";

            std::vector<std::string> join = {"join"};
            join.insert(join.end(), names.begin(), names.end());
            join.insert(join.end(), {"-o", parts + "/joined.mp3"});
            test::RunResult joined = Cli(join);
            ASSERT_EQ(joined.status, 0) << joined.err;
            const test::RunResult back = Cli({"info", "--json", parts + "/joined.mp3"});
            for (const char* key : {"frameCount", "encoderDelay", "encoderPadding", "infoFrame"})
                EXPECT_EQ(test::JsonValue(back.out, key), test::JsonValue(whole.out, key)) << key;
            const auto skip = [](const test::RunResult& info) {
                return static_cast<std::ptrdiff_t>(std::stoll(test::JsonValue(info.out, "firstFrameOffset")));
            };
            const Bytes original = *test::ReadFile(source.path), made = *test::ReadFile(parts + "/joined.mp3");
            ASSERT_EQ(static_cast<std::ptrdiff_t>(made.size()) - skip(back),
                      static_cast<std::ptrdiff_t>(original.size()) - skip(whole));
            EXPECT_TRUE(std::equal(original.begin() + skip(whole), original.end(), made.begin() + skip(back)));
        }
    }
}

} // namespace
} // namespace korvane
