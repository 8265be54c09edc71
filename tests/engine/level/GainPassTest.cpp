// SPDX-License-Identifier: GPL-2.0-or-later
// A gain change written in the pass that reads the gain fields, on real lame files:
// it writes byte for byte what the change whose fields were read first writes, with
// the same undo record, and tells the same fields and the same limits.

#include "engine/files/FileDescriptor.h"
#include "engine/level/GainEdits.h"
#include "engine/level/GainPlan.h"

#include "PlanFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

// Writes `plan` into a new file at `path`; its bytes.
std::optional<test::Bytes> Written(const Plan& plan, const std::string& path)
{
    return test::WrittenThrough(path, [&](int fd) { return WriteGainPlan(plan, fd); });
}

void ExpectSameFields(const GainFields& found, const GainFields& scanned)
{
    EXPECT_EQ(found.any, scanned.any);
    EXPECT_EQ(found.lowest, scanned.lowest);
    EXPECT_EQ(found.highest, scanned.highest);
}

TEST(GainPass, WritesWhatAChangeChosenFirstWrites)
{
    if (!test::FindProgram("lame"))
        GTEST_SKIP() << "lame is not installed; the README's test command installs it";
    test::TempDir dir;
    struct Case {
        const char* name;
        int sampleRate;
        std::vector<std::string> options;
        bool mpeg1, crc;
        int seconds = 3;
    };
    const Case cases[] = {
        {"MPEG-1", 44100, {"-b", "128"}, true, false},
        {"MPEG-1 with CRC", 44100, {"-b", "128", "-p"}, true, true},
        {"MPEG-1 VBR with CRC", 44100, {"-V", "4", "-p"}, true, true},
        {"MPEG-2", 22050, {"-b", "64"}, false, false},
        {"MPEG-2 with CRC", 24000, {"-b", "48", "-p"}, false, true},
        // Long enough for the fields to be read first in several stretches at once.
        {"MPEG-1, 40 s", 44100, {"-b", "128"}, true, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::optional<std::string> wav = test::MakeWav(dir, why, c.sampleRate);
        if (!wav)
            GTEST_SKIP() << why;
        if (c.seconds != 3) {
            wav = dir.File("long.wav");
            const test::RunResult made =
                test::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=" + std::to_string(c.seconds) +
                               ":sample_rate=" + std::to_string(c.sampleRate),
                           "-ac", "2", *wav});
            ASSERT_EQ(made.status, 0) << made.err;
        }
        const std::string source = dir.File(std::string("source-") + std::to_string(&c - cases) + ".mp3");
        std::vector<std::string> command = {"lame", "--quiet"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.insert(command.end(), {*wav, source});
        const test::RunResult encoded = test::Run(command);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const std::optional<test::Bytes> original = test::ReadFile(source);
        ASSERT_TRUE(original);

        const FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        StreamFacts facts;
        ASSERT_TRUE(AnalyseStream(in.Get(), facts).Ok());
        ASSERT_EQ(facts.first.layer, 3);
        ASSERT_EQ(facts.first.version == MpegVersion::Mpeg1, c.mpeg1);
        ASSERT_EQ(facts.first.crc, c.crc);
        Result<TrailingTags> trailing = ReadTrailingTags(in.Get(), facts);
        ASSERT_TRUE(trailing.Ok());
        const PlanSource from{in.Get(), &facts, source, FileRole::Source};

        // Quieter, louder, and louder than the loudest granule allows.
        for (const int asked : {-2, 3, 300}) {
            SCOPED_TRACE(asked);
            Result<GainChoice> first = ChooseGain(in.Get(), facts, asked, 4);
            ASSERT_TRUE(first.Ok());
            TrailingTags recorded = *trailing;
            RecordGain(recorded, *first, 3, false);
            GainEdit gain(first->steps);
            const std::optional<test::Bytes> chosenFirst =
                Written(GainPlan(from, {&gain}, recorded.Render()), dir.File("chosen-first.mp3"));
            ASSERT_TRUE(chosenFirst);

            GatheringGainEdit gathering(asked);
            std::optional<GainChoice> found;
            const std::function<std::vector<std::uint8_t>()> made = [&] {
                found = ChooseGainWithin(gathering.Fields(), 3, asked);
                TrailingTags tags = *trailing;
                RecordGain(tags, *found, 3, false);
                return tags.Render();
            };
            const std::optional<test::Bytes> inOnePass =
                Written(GainPlan(from, {&gathering}, made), dir.File("one-pass.mp3"));
            ASSERT_TRUE(inOnePass);
            ASSERT_TRUE(found);
            EXPECT_FALSE(gathering.Unreadable());
            ExpectSameFields(gathering.Fields(), first->fields);
            EXPECT_EQ(found->steps, first->steps);
            EXPECT_EQ(found->Limited(), first->Limited());
            EXPECT_EQ(found->Limited(), asked == 300);
            EXPECT_NE(*chosenFirst, *original);
            // Steps that do not fit are written again with those that do: the pass
            // that tells so writes the same file only where they fit.
            if (!found->Limited()) {
                EXPECT_EQ(*inOnePass, *chosenFirst);
            }
        }
    }
}

} // namespace
} // namespace korvane
