// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli on Layer III files made by lame: the encoder delay and padding in
// info, the line a cut says when its reservoir reaches too far back, and split
// followed by append giving back the source's frames.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace korvane {
namespace {

using test::Bytes;

test::RunResult Cli(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), KORVANE_CLI);
    return test::Run(arguments);
}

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

TEST_F(LayerThreeCli, CutSaysWhenItCannotHoldAllItsWarmUp)
{
    const std::string source = Encode("low.mp3", {"-b", "8", "-m", "m", "--resample", "16"}, 16000, 1);
    if (source.empty())
        GTEST_SKIP() << why;
    const std::string out = dir.File("cut.mp3");
    test::RunResult cut;
    for (int first = 20; first < 60 && cut.err.empty(); ++first) {
        cut = Cli({"extract", "--force", source, out, std::to_string(first), std::to_string(first + 10)});
        ASSERT_EQ(cut.status, 0) << cut.err;
    }
    ASSERT_FALSE(cut.err.empty()) << "no cut point reaches beyond the delay field";
    EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;
    EXPECT_EQ(cut.err.rfind("korvane-cli: " + out + ": warning: ", 0), 0u) << cut.err;
    // The output shows the most delay the field holds: eight frames of 576 samples.
    test::RunResult info = Cli({"info", "--json", out});
    EXPECT_EQ(test::JsonValue(info.out, "encoderDelay"), std::to_string(8 * 576 - 529));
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

} // namespace
} // namespace korvane
