// SPDX-License-Identifier: GPL-2.0-or-later
// The document's edit list: cuts out of the played timeline, any number of steps
// undone and redone, the samples of the source each part plays, and the edited
// document written from them as the engine's cut writes what it keeps.

#include "AppFixture.h"
#include "TestSupport.h"

#include "engine/edit/WritePlan.h"
#include "engine/frames/FrameEngine.h"
#include "program/document/EditList.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvane::testing {
namespace {

using Spans = std::vector<KeptSpan>;

TEST(EditList, CutsOutOfTheEditedTimelineAndMapsBackToTheSource)
{
    EditList edits;
    edits.Reset(1000);
    EXPECT_EQ(edits.Kept(), (Spans{{0, 1000}}));
    EXPECT_FALSE(edits.Edited());
    EXPECT_FALSE(edits.Unsaved());

    struct Step {
        const char* name;
        std::int64_t from, to;
        Spans kept;
    };
    const Step steps[] = {
        {"the middle", 100, 200, {{0, 100}, {200, 1000}}},
        // Document samples 50..150 are source samples 50..100 and 200..250.
        {"across the seam", 50, 150, {{0, 50}, {250, 1000}}},
        {"the start", 0, 10, {{10, 50}, {250, 1000}}},
        {"the end, past it", 700, 5000, {{10, 50}, {250, 910}}},
        {"a whole span", 0, 40, {{250, 910}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(edits.Delete(s.from, s.to));
        EXPECT_EQ(edits.Kept(), s.kept);
    }
    EXPECT_EQ(edits.Length(), 660);
    EXPECT_TRUE(edits.Edited());
    EXPECT_TRUE(edits.Unsaved());
    EXPECT_FALSE(edits.Delete(660, 700)) << "nothing left there";
    EXPECT_FALSE(edits.Delete(5, 5)) << "an empty range";

    EXPECT_EQ(edits.SourceSample(0), 250);
    EXPECT_EQ(edits.SourceSample(659), 909);
    EXPECT_EQ(edits.SourceSample(660), 910);

    // Any number of steps back, then forward; a new cut drops what was undone.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(edits.Undo());
    EXPECT_FALSE(edits.Undo());
    EXPECT_EQ(edits.Kept(), (Spans{{0, 1000}}));
    EXPECT_FALSE(edits.Edited());
    EXPECT_TRUE(edits.Redo());
    EXPECT_TRUE(edits.Redo());
    EXPECT_EQ(edits.Kept(), (Spans{{0, 50}, {250, 1000}}));
    EXPECT_EQ(edits.SourceSpans(40, 70), (Spans{{40, 50}, {250, 270}}));
    edits.MarkSaved();
    EXPECT_FALSE(edits.Unsaved());
    ASSERT_TRUE(edits.Delete(0, 1));
    EXPECT_FALSE(edits.CanRedo());
    EXPECT_TRUE(edits.Unsaved());
    EXPECT_TRUE(edits.Undo());
    EXPECT_FALSE(edits.Unsaved()) << "back to what was saved";
}

// Fades are steps as cuts are: undone and redone with them, and never longer than
// the document a later cut leaves.
TEST(EditList, FadesAreStepsThatKeepToTheDocument)
{
    EditList edits;
    edits.Reset(1000);
    EXPECT_FALSE(edits.SetFadeIn(0));
    EXPECT_FALSE(edits.SetFadeOut(1001)) << "longer than the document";
    ASSERT_TRUE(edits.SetFadeIn(100));
    ASSERT_TRUE(edits.SetFadeOut(300));
    EXPECT_FALSE(edits.SetFadeOut(300)) << "what it does already";
    EXPECT_TRUE(edits.Edited());
    ASSERT_TRUE(edits.Delete(0, 800));
    EXPECT_EQ(edits.FadeIn(), 100);
    EXPECT_EQ(edits.FadeOut(), 200);
    EXPECT_TRUE(edits.Undo());
    EXPECT_EQ(edits.FadeOut(), 300);
    EXPECT_TRUE(edits.Undo());
    EXPECT_TRUE(edits.Undo());
    EXPECT_FALSE(edits.Edited());
    EXPECT_TRUE(edits.Redo());
    EXPECT_EQ(edits.FadeIn(), 100);
    EXPECT_EQ(edits.FadeOut(), 0);
}

// Gain changes are steps too: they hold to the samples they change, which a cut
// before them moves and a cut through them shortens; together they tell the steps
// of every stretch, and the document is its source with one gain only while one
// sum covers all of it.
TEST(EditList, GainsAreStepsThatHoldToTheirSamples)
{
    EditList edits;
    edits.Reset(1000);
    EXPECT_FALSE(edits.AddGain(0, 1000, 0)) << "no change";
    EXPECT_FALSE(edits.AddGain(1000, 2000, 1)) << "beyond the document";
    ASSERT_TRUE(edits.AddGain(0, 5000, 2));
    EXPECT_EQ(edits.Gains().back(), (GainSpan{0, 1000, 2})) << "held to the document";
    EXPECT_EQ(edits.WholeGain(), 2);
    EXPECT_TRUE(edits.Edited());
    ASSERT_TRUE(edits.AddGain(400, 600, -3));
    EXPECT_FALSE(edits.WholeGain());
    EXPECT_EQ(edits.GainStepsWithin(0, 1000), (std::pair{-1, 2}));
    EXPECT_EQ(edits.GainStepsWithin(0, 400), (std::pair{2, 2}));
    EXPECT_EQ(edits.GainStepsWithin(450, 500), (std::pair{-1, -1}));
    // A cut before the quieter stretch moves it up; one through it shortens it.
    ASSERT_TRUE(edits.Delete(100, 200));
    EXPECT_EQ(edits.Gains(), (std::vector<GainSpan>{{0, 900, 2}, {300, 500, -3}}));
    ASSERT_TRUE(edits.Delete(450, 550));
    EXPECT_EQ(edits.Gains(), (std::vector<GainSpan>{{0, 800, 2}, {300, 450, -3}}));
    ASSERT_TRUE(edits.Delete(300, 450));
    EXPECT_EQ(edits.Gains(), (std::vector<GainSpan>{{0, 650, 2}})) << "cut out with its samples";
    EXPECT_FALSE(edits.WholeGain()) << "shorter than its source";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(edits.Undo());
    ASSERT_TRUE(edits.Undo());
    EXPECT_EQ(edits.WholeGain(), 2);
    // Changes that add up to none leave the source as it is.
    ASSERT_TRUE(edits.AddGain(0, 1000, -2));
    EXPECT_FALSE(edits.Edited());
    EXPECT_EQ(edits.WholeGain(), 0);
}

// Layer II: the edited document is the source's frames but those cut out, byte for
// byte, written in one pass by the engine's cut.
TEST(EditList, ItsSpansWriteTheFramesKept)
{
    test::TempDir dir;
    Bytes frame(417, 0x55);
    frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0x80, frame[3] = 0x00;
    Bytes source;
    for (int k = 0; k < 40; ++k) {
        frame[10] = static_cast<std::uint8_t>(k);
        source.insert(source.end(), frame.begin(), frame.end());
    }
    const std::string in = dir.File("in.mp2"), out = dir.File("out.mp2");
    WriteFile(in, source);
    const int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_GE(output, 0);
    FrameFacts facts;
    ASSERT_TRUE(Analyse(FrameMode::Exact, {fd, in}, facts).Ok());
    ASSERT_EQ(facts.frameCount, 40);

    EditList edits;
    edits.Reset(ClockOf(facts)->playable);
    // Frames 11..20 and then (of what is left) 26..30, that is frames 36..40.
    ASSERT_TRUE(edits.Delete(10 * 1152, 20 * 1152));
    ASSERT_TRUE(edits.Delete(25 * 1152, 30 * 1152));
    const Result<PlanWritten> written = WriteKept(facts, {fd, in}, edits.KeptSpans(), output);
    ::close(fd);
    ::close(output);
    ASSERT_TRUE(written.Ok());
    EXPECT_EQ(written->frames, 25);
    EXPECT_EQ(ReadFile(out), test::Concat({Bytes(source.begin(), source.begin() + 10 * 417),
                                           Bytes(source.begin() + 20 * 417, source.begin() + 35 * 417)}));
}

} // namespace
} // namespace korvane::testing
