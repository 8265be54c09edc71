// SPDX-License-Identifier: GPL-2.0-or-later
// The one writer of plans, on real lame and twolame files: several segments in one
// output with one header frame for the whole, every audio frame passed through the
// plan's edits at its place in the output, the tags around the frames, and frames
// held back before a seam for a seam policy to rewrite.

#include "engine/edit/WritePlan.h"
#include "engine/exact/StreamWalker.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace korvane {
namespace {

using test::Bytes;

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

// The audio frames of a file, each its bytes, the header frame left out.
std::vector<Bytes> AudioFrames(const std::string& path)
{
    const StreamFacts facts = FactsOf(path);
    Fd fd(path, O_RDONLY);
    StreamWalker walker(fd.Get(), facts.layout);
    std::vector<Bytes> frames;
    WalkedFrame frame;
    while (walker.Next(frame))
        if (frame.offset != facts.infoFrameOffset) {
            const std::uint8_t* bytes = walker.Reader().At(frame.offset, static_cast<std::size_t>(frame.length));
            frames.emplace_back(bytes, bytes + frame.length);
        }
    return frames;
}

// A source encoded by `program` with `options` from the test's tones.
class PlanTest : public ::testing::Test {
protected:
    std::optional<std::string> Encode(const std::vector<std::string>& program, const std::string& name)
    {
        if (!test::FindProgram(program.front())) {
            why_ = program.front() + " is not installed; the README's test command installs it";
            return std::nullopt;
        }
        const std::optional<std::string> wav = test::MakeWav(dir_, why_);
        if (!wav)
            return std::nullopt;
        const std::string path = dir_.File(name);
        std::vector<std::string> command = program;
        command.insert(command.end(), {*wav, path});
        const test::RunResult encoded = test::Run(command);
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        return path;
    }

    // Writes `plan` into a new file of `name`; its path.
    std::string Write(const Plan& plan, const std::string& name, Result<PlanWritten>* written = nullptr)
    {
        const std::string path = dir_.File(name);
        Fd out(path, O_WRONLY | O_CREAT | O_TRUNC);
        Result<PlanWritten> result = WritePlan(plan, out.Get());
        EXPECT_TRUE(result.Ok());
        if (written)
            *written = result;
        return path;
    }

    test::TempDir dir_;
    std::string why_;
};

TEST_F(PlanTest, SegmentsOfLayerTwoAreTheirFramesInOrder)
{
    const std::optional<std::string> source = Encode({"twolame", "--quiet", "-b", "192"}, "source.mp2");
    if (!source)
        GTEST_SKIP() << why_;
    const StreamFacts facts = FactsOf(*source);
    ASSERT_GT(facts.frameCount, 60);
    Fd in(*source, O_RDONLY);
    const PlanSource from{in.Get(), &facts, "source.mp2", FileRole::Source};
    Plan plan;
    plan.segments = {PlanSegment::Frames(from, 40, 50), PlanSegment::Frames(from, 3, 7),
                     PlanSegment::Frames(from, 60, 60)};
    Result<PlanWritten> written = Fail(FailureKind::Cancelled);
    const std::string output = Write(plan, "out.mp2", &written);

    const std::vector<Bytes> sourceFrames = AudioFrames(*source);
    std::vector<Bytes> expected(sourceFrames.begin() + 39, sourceFrames.begin() + 50);
    expected.insert(expected.end(), sourceFrames.begin() + 2, sourceFrames.begin() + 7);
    expected.push_back(sourceFrames[59]);
    EXPECT_EQ(AudioFrames(output), expected);
    ASSERT_TRUE(written.Ok());
    EXPECT_EQ(written->frames, 17);
    EXPECT_EQ(written->bytes, static_cast<std::int64_t>(test::ReadFile(output)->size()));
    EXPECT_EQ(written->audibleSamples, 17 * 1152);
}

TEST_F(PlanTest, LayerThreeSegmentsGetOneHeaderFrameForTheWhole)
{
    const std::optional<std::string> source = Encode({"lame", "--quiet", "-V", "4"}, "source.mp3");
    if (!source)
        GTEST_SKIP() << why_;
    const StreamFacts facts = FactsOf(*source);
    ASSERT_TRUE(facts.infoFrame && facts.infoFrame->lame);
    ASSERT_GT(facts.frameCount, 80);
    Fd in(*source, O_RDONLY);
    const PlanSource from{in.Get(), &facts, {}, FileRole::Source};
    // From frame 1, so that no warm-up goes in front: the output's frames are the
    // source's, and its delay the source's own.
    Plan plan;
    plan.segments = {PlanSegment::Frames(from, 1, 30), PlanSegment::Frames(from, 51, 70)};
    Result<PlanWritten> written = Fail(FailureKind::Cancelled);
    const std::string output = Write(plan, "out.mp3", &written);

    const std::vector<Bytes> sourceFrames = AudioFrames(*source);
    std::vector<Bytes> expected(sourceFrames.begin(), sourceFrames.begin() + 30);
    expected.insert(expected.end(), sourceFrames.begin() + 50, sourceFrames.begin() + 70);
    EXPECT_EQ(AudioFrames(output), expected);

    const StreamFacts out = FactsOf(output);
    ASSERT_TRUE(out.infoFrame && out.infoFrame->lame);
    EXPECT_EQ(out.infoFrame->frames, 50u);
    EXPECT_EQ(out.frameCount, 50);
    EXPECT_EQ(out.infoFrame->lame->EncoderDelay(), facts.infoFrame->lame->EncoderDelay());
    // The last segment ends inside the stream: the decoder's own samples are dropped.
    EXPECT_EQ(out.infoFrame->lame->EncoderPadding(), DecoderDelaySamples);
    ASSERT_TRUE(written.Ok());
    EXPECT_EQ(written->frames, 50);
    EXPECT_EQ(written->audibleSamples, out.PlayableSamples());
}

TEST_F(PlanTest, ACutOfASourceWithoutHeaderFrameEndsExactlyWhereAsked)
{
    const std::optional<std::string> source = Encode({"lame", "--quiet", "-t", "-b", "128"}, "bare.mp3");
    if (!source)
        GTEST_SKIP() << why_;
    const StreamFacts facts = FactsOf(*source);
    ASSERT_FALSE(facts.infoFrame.has_value());
    ASSERT_GT(facts.frameCount, 80);
    Fd in(*source, O_RDONLY);
    const PlanSource from{in.Get(), &facts, {}, FileRole::Source};
    const std::int64_t n = facts.first.samplesPerFrame;
    // The first segment from the stream's start, the second from a frame's start to
    // inside a later frame: the output must play 30 frames and then those samples.
    Plan plan;
    plan.segments = {PlanSegment::Frames(from, 1, 30), PlanSegment::Samples(from, 50 * n, 60 * n + 700)};
    Result<PlanWritten> written = Fail(FailureKind::Cancelled);
    const std::string output = Write(plan, "cut.mp3", &written);
    const StreamFacts out = FactsOf(output);
    ASSERT_TRUE(out.infoFrame && out.infoFrame->lame);
    EXPECT_EQ(out.PlayableSamples(), 30 * n + 10 * n + 700);
    ASSERT_TRUE(written.Ok());
    EXPECT_EQ(written->audibleSamples, out.PlayableSamples());
    // The source's frames follow the frames made for the delay, unchanged.
    const std::vector<Bytes> sourceFrames = AudioFrames(*source);
    const std::vector<Bytes> outFrames = AudioFrames(output);
    ASSERT_EQ(outFrames.size(), static_cast<std::size_t>(written->frames));
    ASSERT_GE(outFrames.size(), 41u);
    const std::size_t made = outFrames.size() - 41;
    EXPECT_TRUE(std::equal(sourceFrames.begin(), sourceFrames.begin() + 30,
                           outFrames.begin() + static_cast<std::ptrdiff_t>(made)));
    EXPECT_TRUE(std::equal(sourceFrames.begin() + 50, sourceFrames.begin() + 61,
                           outFrames.begin() + static_cast<std::ptrdiff_t>(made) + 30));
}

// Records every place it is given and marks each frame's last byte.
class RecordingEdit final : public FrameEdit {
public:
    void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place) override
    {
        places.push_back(place);
        lengths.push_back(header.Length());
        frame.back() ^= 0xA5;
    }
    std::vector<FramePlace> places;
    std::vector<int> lengths;
};

TEST_F(PlanTest, EveryFramePassesThroughTheEditsAtItsPlace)
{
    const std::optional<std::string> source = Encode({"lame", "--quiet", "-b", "128"}, "source.mp3");
    if (!source)
        GTEST_SKIP() << why_;
    const StreamFacts facts = FactsOf(*source);
    ASSERT_GT(facts.frameCount, 100);
    Fd in(*source, O_RDONLY);
    const PlanSource from{in.Get(), &facts, {}, FileRole::Source};
    const std::int64_t n = facts.first.samplesPerFrame;
    // Samples from inside frame 20 to inside frame 40, then frames 60..69: warm-up
    // frames go in front of the first segment.
    Plan plan;
    plan.segments = {PlanSegment::Samples(from, 19 * n + 100, 39 * n + 300), PlanSegment::Frames(from, 60, 69)};
    RecordingEdit first, second;
    plan.edits = {&first, &second};
    Result<PlanWritten> written = Fail(FailureKind::Cancelled);
    const std::string output = Write(plan, "edited.mp3", &written);
    ASSERT_TRUE(written.Ok());

    // Each edit sees every audio frame once, in the order they are written.
    const std::vector<FramePlace>& places = first.places;
    ASSERT_EQ(static_cast<std::int64_t>(places.size()), written->frames);
    ASSERT_EQ(second.places.size(), places.size());
    const StreamFacts out = FactsOf(output);
    ASSERT_TRUE(out.infoFrame && out.infoFrame->lame);
    const std::int64_t skip = out.LeadingSkip();
    std::size_t warmUp = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(places[i].outputFrame, static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(places[i].firstSample, static_cast<std::int64_t>(i) * n - skip);
        EXPECT_EQ(places[i].samples, n);
        EXPECT_EQ(places[i].audibleSamples, out.PlayableSamples());
        EXPECT_EQ(second.places[i].outputFrame, places[i].outputFrame);
        if (places[i].warmUp)
            ++warmUp;
    }
    // The warm-up frames come first, and only in the first segment; the frame that
    // holds the first asked sample is the first on the audible timeline's start.
    ASSERT_GT(warmUp, 0u);
    EXPECT_TRUE(std::all_of(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(warmUp),
                            [](const FramePlace& p) { return p.warmUp && p.segment == 0; }));
    // The frames that hold the asked samples on the source's timeline.
    const std::int64_t begin = 19 * n + 100 + facts.LeadingSkip(), end = 39 * n + 300 + facts.LeadingSkip();
    const std::int64_t firstFrame = begin / n + 1, lastFrame = (end - 1) / n + 1;
    EXPECT_EQ(places[warmUp].sourceFrame, firstFrame);
    EXPECT_EQ(places[warmUp + static_cast<std::size_t>(lastFrame - firstFrame)].sourceFrame, lastFrame);
    EXPECT_LE(places[warmUp].firstSample, 0);
    EXPECT_GT(places[warmUp].firstSample + n, 0);
    EXPECT_EQ(places.back().sourceFrame, 69);
    EXPECT_EQ(places.back().segment, 1u);
    EXPECT_EQ(places[places.size() - 10].sourceFrame, 60);
    // The first segment's end meets the second: its last frame is taken whole.
    EXPECT_EQ(out.PlayableSamples(), lastFrame * n - begin + 10 * n);

    // The bytes written are the edited ones: both edits flipped each last byte back.
    const std::vector<Bytes> sourceFrames = AudioFrames(*source);
    const std::vector<Bytes> outFrames = AudioFrames(output);
    ASSERT_EQ(outFrames.size(), places.size());
    for (std::size_t i = 0; i < outFrames.size(); ++i) {
        if (places[i].sourceFrame > 0) {
            EXPECT_EQ(outFrames[i], sourceFrames[static_cast<std::size_t>(places[i].sourceFrame - 1)]) << i;
        }
    }

    // One edit alone changes every frame it is given, made frames too.
    Plan once = plan;
    once.edits = {&first};
    first.places.clear();
    const std::string single = Write(once, "once.mp3");
    const std::vector<Bytes> onceFrames = AudioFrames(single);
    ASSERT_EQ(onceFrames.size(), outFrames.size());
    for (std::size_t i = 0; i < onceFrames.size(); ++i) {
        Bytes flipped = outFrames[i];
        flipped.back() ^= 0xA5;
        EXPECT_EQ(onceFrames[i], flipped) << i;
    }
}

TEST_F(PlanTest, TagsAreCopiedFromTheSourcesAndAddedAsGiven)
{
    const std::optional<std::string> encoded =
        Encode({"lame", "--quiet", "-b", "96", "--id3v2-only", "--tt", "Plan"}, "tagged.mp3");
    if (!encoded)
        GTEST_SKIP() << why_;
    // An ID3v1 tag after the stream, as players read it.
    Bytes bytes = *test::ReadFile(*encoded);
    Bytes v1 = test::Repeat(' ', 128);
    std::copy_n("TAGend", 6, v1.begin());
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    const std::string source = dir_.File("source.mp3");
    test::WriteFile(source, bytes);
    const StreamFacts facts = FactsOf(source);
    ASSERT_GT(facts.layout.audioStart, 0);
    ASSERT_EQ(facts.layout.fileSize - facts.layout.audioEnd, 128);
    Fd in(source, O_RDONLY);
    const PlanSource from{in.Get(), &facts, {}, FileRole::Source};
    const Bytes leadingTag(bytes.begin(), bytes.begin() + facts.layout.audioStart);

    struct Case {
        const char* name;
        int leadingFrom, trailingFrom;
        Bytes leadingBytes, trailingBytes;
    } cases[] = {
        {"no tags", PlanTags::None, PlanTags::None, {}, {}},
        {"the source's both ends", 0, 0, {}, {}},
        {"the source's leading and made trailing", 0, PlanTags::None, {}, {'A', 'P', 'E'}},
        {"made leading after the source's", 0, 1, {'I', 'D', '3'}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Plan plan;
        plan.segments = {PlanSegment::Frames(from, 1, 10), PlanSegment::Frames(from, 20, 25)};
        plan.tags.leadingFrom = k.leadingFrom;
        plan.tags.trailingFrom = k.trailingFrom;
        plan.tags.leadingBytes = k.leadingBytes;
        plan.tags.trailingBytes = k.trailingBytes;
        const Bytes out = *test::ReadFile(Write(plan, "out.mp3"));
        Bytes front = k.leadingFrom == 0 ? leadingTag : Bytes{};
        front.insert(front.end(), k.leadingBytes.begin(), k.leadingBytes.end());
        Bytes back = k.trailingFrom >= 0 ? v1 : Bytes{};
        back.insert(back.end(), k.trailingBytes.begin(), k.trailingBytes.end());
        ASSERT_GT(out.size(), front.size() + back.size());
        EXPECT_TRUE(std::equal(front.begin(), front.end(), out.begin()));
        EXPECT_TRUE(std::equal(back.rbegin(), back.rend(), out.rbegin()));
        // The header frame follows the leading tags at once.
        EXPECT_EQ(out[front.size()], 0xFF);
    }
}

// Holds the last frames before every seam and marks them, as a re-pack would
// rewrite them.
class MarkingSeams final : public SeamPolicy {
public:
    explicit MarkingSeams(int frames) : frames_(frames) {}
    int HeldFrames(const Seam&) override { return frames_; }
    Done Join(const Seam& seam, std::vector<HeldFrame>& held) override
    {
        seams.push_back(seam.after);
        for (HeldFrame& frame : held) {
            heldFrames.push_back(frame.sourceFrame);
            frame.bytes.back() ^= 0x5A;
        }
        return {};
    }
    std::vector<std::size_t> seams;
    std::vector<std::int64_t> heldFrames;

private:
    int frames_;
};

TEST_F(PlanTest, ASeamPolicyRewritesTheFramesHeldBeforeEachSeam)
{
    const std::optional<std::string> source = Encode({"lame", "--quiet", "-b", "160"}, "source.mp3");
    if (!source)
        GTEST_SKIP() << why_;
    const StreamFacts facts = FactsOf(*source);
    Fd in(*source, O_RDONLY);
    const PlanSource from{in.Get(), &facts, {}, FileRole::Source};
    MarkingSeams seams(2);
    RecordingEdit edit;
    Plan plan;
    plan.segments = {PlanSegment::Frames(from, 1, 10), PlanSegment::Frames(from, 30, 40),
                     PlanSegment::Frames(from, 50, 55)};
    plan.seams = &seams;
    plan.edits = {&edit};
    Result<PlanWritten> written = Fail(FailureKind::Cancelled);
    const std::string output = Write(plan, "seams.mp3", &written);
    ASSERT_TRUE(written.Ok());

    EXPECT_EQ(seams.seams, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(seams.heldFrames, (std::vector<std::int64_t>{9, 10, 39, 40}));
    // Held frames are written in their place, rewritten and then edited.
    const std::vector<Bytes> sourceFrames = AudioFrames(*source);
    const std::vector<Bytes> outFrames = AudioFrames(output);
    ASSERT_EQ(outFrames.size(), 27u);
    ASSERT_EQ(edit.places.size(), 27u);
    for (std::size_t i = 0; i < outFrames.size(); ++i) {
        SCOPED_TRACE(i);
        const std::int64_t number = edit.places[i].sourceFrame;
        const bool held = std::find(seams.heldFrames.begin(), seams.heldFrames.end(), number) != seams.heldFrames.end();
        Bytes expected = sourceFrames[static_cast<std::size_t>(number - 1)];
        expected.back() ^= held ? 0x5A ^ 0xA5 : 0xA5;
        EXPECT_EQ(outFrames[i], expected);
        EXPECT_EQ(edit.places[i].outputFrame, static_cast<std::int64_t>(i) + 1);
    }
    EXPECT_EQ(edit.places[9].sourceFrame, 10);
    EXPECT_EQ(edit.places[9].segment, 0u);
    EXPECT_EQ(edit.places[10].sourceFrame, 30);
}

TEST_F(PlanTest, ASourceShortenedSinceItWasAnalysedEndsEarlyNamed)
{
    const std::optional<std::string> source = Encode({"lame", "--quiet", "-b", "128"}, "source.mp3");
    if (!source)
        GTEST_SKIP() << why_;
    const StreamFacts facts = FactsOf(*source);
    ASSERT_EQ(::truncate(source->c_str(), facts.layout.audioStart + facts.layout.fileSize / 2), 0);
    Fd in(*source, O_RDONLY);
    Plan plan;
    plan.segments = {PlanSegment::Whole({in.Get(), &facts, "a.mp3", FileRole::Addition})};
    Fd out(dir_.File("out.mp3"), O_WRONLY | O_CREAT | O_TRUNC);
    const Result<PlanWritten> written = WritePlan(plan, out.Get());
    ASSERT_TRUE(written.Failed(FailureKind::EndedEarly));
    EXPECT_EQ(written.Error().file, "a.mp3");
    EXPECT_EQ(written.Error().role, FileRole::Addition);
    EXPECT_EQ(written.Error().wanted, facts.frameCount);
    EXPECT_LT(written.Error().reached, facts.frameCount);
}

} // namespace
} // namespace korvane
