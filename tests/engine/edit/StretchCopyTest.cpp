// SPDX-License-Identifier: GPL-2.0-or-later
// The writer's copy of a whole source in stretches on several threads, through
// edits that take each frame alone, on real lame files: byte for byte what the copy
// of its frames in order writes through the same edits, with the source's header
// frame kept or one made anew (its seek table and counts from the stretches), and
// the same gain fields gathered.

#include "engine/edit/WritePlan.h"
#include "engine/files/FileDescriptor.h"
#include "engine/level/GainEdits.h"
#include "engine/level/GainPlan.h"

#include "PlanFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

// An edit passed on to `inner` that does not say it takes frames alone: the writer
// copies the frames through it in order, on its own thread.
class InOrder final : public FrameEdit {
public:
    explicit InOrder(FrameEdit& inner) : inner_(inner) {}
    void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place) override
    {
        inner_.Edit(frame, header, place);
    }

private:
    FrameEdit& inner_;
};

// An edit that changes nothing and tells whether a frame was edited on a thread other
// than the one that made it: the writer took its stretches.
class ThreadNoting final : public FrameEdit {
public:
    void Edit(std::span<std::uint8_t>, const FrameHeader&, const FramePlace&) override
    {
        elsewhere_ = elsewhere_ || std::this_thread::get_id() != made_;
    }
    bool FrameAlone() const override { return true; }
    std::unique_ptr<FrameEdit> ForStretch() const override
    {
        auto part = std::make_unique<ThreadNoting>();
        part->made_ = made_;
        return part;
    }
    void Gather(const FrameEdit& stretch) override
    {
        elsewhere_ = elsewhere_ || static_cast<const ThreadNoting&>(stretch).elsewhere_;
    }
    bool Elsewhere() const { return elsewhere_; }

private:
    std::thread::id made_ = std::this_thread::get_id();
    bool elsewhere_ = false;
};

// Writes `plan` into a new file at `path`; its bytes.
std::optional<test::Bytes> Written(const Plan& plan, const std::string& path)
{
    return test::WrittenThrough(path, [&](int fd) { return WritePlan(plan, fd); });
}

TEST(StretchCopy, WritesWhatTheCopyInOrderWrites)
{
    if (!test::FindProgram("lame") || !test::FindProgram("ffmpeg"))
        GTEST_SKIP() << "lame or ffmpeg is not installed; the README's test command installs them";
    test::TempDir dir;
    struct Case {
        const char* name;
        int sampleRate;
        std::vector<std::string> options;
        bool mpeg1, crc;
    };
    const Case cases[] = {
        {"MPEG-1", 44100, {"-b", "128"}, true, false},
        {"MPEG-1 VBR with CRC", 44100, {"-V", "4", "-p"}, true, true},
        {"MPEG-1 with ID3v2 and ID3v1 tags", 44100, {"-b", "160", "--add-id3v2", "--tt", "Title"}, true, false},
        {"MPEG-2 with CRC", 24000, {"-b", "48", "-p"}, false, true},
        {"MPEG-2 VBR", 22050, {"-V", "6"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Long enough for many stretches.
        const std::string wav = dir.File("tones-" + std::to_string(c.sampleRate) + ".wav");
        const test::RunResult made =
            test::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=40:sample_rate=" + std::to_string(c.sampleRate), "-f", "lavfi",
                       "-i", "anoisesrc=duration=40:amplitude=0.05:seed=7:sample_rate=" + std::to_string(c.sampleRate),
                       "-filter_complex", "amix=inputs=2", "-ac", "2", wav});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string source = dir.File("source.mp3");
        std::vector<std::string> command = {"lame", "--quiet"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.insert(command.end(), {wav, source});
        const test::RunResult encoded = test::Run(command);
        ASSERT_EQ(encoded.status, 0) << encoded.err;

        const FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        StreamFacts facts;
        ASSERT_TRUE(AnalyseStream(in.Get(), facts).Ok());
        ASSERT_EQ(facts.first.version == MpegVersion::Mpeg1, c.mpeg1);
        ASSERT_EQ(facts.first.crc, c.crc);
        ASSERT_GT(facts.checkpoints.size(), 8u);
        const PlanSource from{in.Get(), &facts, source, FileRole::Source};
        const std::optional<test::Bytes> original = test::ReadFile(source);
        ASSERT_TRUE(original);

        for (const bool keepHeaderFrame : {true, false}) {
            SCOPED_TRACE(keepHeaderFrame ? "the source's header frame kept" : "a header frame made anew");
            // A gain with the undo record after the frames, and an extraction of the
            // whole stream with a header frame made for it.
            auto plan = [&](std::vector<FrameEdit*> edits) {
                Plan p = keepHeaderFrame ? GainPlan(from, edits, std::vector<std::uint8_t>{1, 2, 3})
                                         : ExtractionPlan(PlanSegment::Whole(from));
                p.edits = edits;
                return p;
            };
            GatheringGainEdit inStretches(-2);
            ThreadNoting noting;
            const std::optional<test::Bytes> stretched =
                Written(plan({&inStretches, &noting}), dir.File("stretched.mp3"));
            EXPECT_TRUE(noting.Elsewhere());
            GatheringGainEdit gathered(-2);
            InOrder inOrder(gathered);
            const std::optional<test::Bytes> ordered = Written(plan({&inOrder}), dir.File("ordered.mp3"));
            ASSERT_TRUE(stretched && ordered);
            EXPECT_NE(*ordered, *original);
            EXPECT_EQ(*stretched, *ordered);
            EXPECT_FALSE(inStretches.Unreadable());
            EXPECT_FALSE(gathered.Unreadable());
            EXPECT_EQ(inStretches.Fields().any, gathered.Fields().any);
            EXPECT_EQ(inStretches.Fields().lowest, gathered.Fields().lowest);
            EXPECT_EQ(inStretches.Fields().highest, gathered.Fields().highest);
            const Result<GainChoice> scanned = ChooseGain(in.Get(), facts, 0, 4);
            ASSERT_TRUE(scanned.Ok());
            EXPECT_EQ(inStretches.Fields().lowest, scanned->fields.lowest);
            EXPECT_EQ(inStretches.Fields().highest, scanned->fields.highest);
        }
    }
}

} // namespace
} // namespace korvane
