// SPDX-License-Identifier: GPL-2.0-or-later
// A split's plan on its own, over the facts of streams described here: where the
// parts begin and end on each frame rule, what they are tagged and named, and every
// plan that is refused, with the cut it is refused for.

#include "engine/edit/SplitPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// A stream of `frames` frames of 1152 samples at 44.1 kHz, of `layer`, without a
// LAME extension: its every sample is played.
StreamFacts Stream(int layer, std::int64_t frames = 100)
{
    // At the default of 100 frames the stream holds 115200 samples, about 2.61 s, which is the end
    // that the cuts in these tests are measured against.
    StreamFacts facts;
    facts.found = true;
    facts.first.layer = layer;
    facts.first.samplesPerFrame = 1152;
    facts.first.sampleRate = 44100;
    facts.frameCount = frames;
    return facts;
}

std::vector<TypedTime> Times(const std::vector<std::string>& texts)
{
    // Each text must parse, as the result is dereferenced unchecked. Texts meant to be refused are
    // therefore valid times that only the planning turns down.
    std::vector<TypedTime> times;
    for (const std::string& text : texts)
        times.push_back(*ParseTypedTime(text));
    return times;
}

const SplitSource Source{.tags = {.title = "", .artist = "Someone", .album = "Record", .track = ""}, .stem = "take"};

TEST(SplitPlanTest, PartsBeginAtTheirCutsAndAreTaggedWithTheirNumbers)
{
    struct Case {
        const char* name;
        int layer;
        std::vector<std::string> times;
        std::vector<std::int64_t> from; // where each part begins; the last ends at the end
    } cases[] = {
        {.name = "Layer III cuts at any sample", .layer = 3, .times = {"1", "2"}, .from = {0, 44100, 88200}},
        // 22050 lies in frame 20, which begins at 21888.
        {.name = "Layer II cuts at the frame that holds it", .layer = 2, .times = {"0.5"}, .from = {0, 21888}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const StreamFacts facts = Stream(k.layer);
        const SplitPlan plan = PlanTimes(facts, Times(k.times), Source);
        ASSERT_TRUE(plan.Ok());
        ASSERT_EQ(plan.parts.size(), k.from.size());
        for (std::size_t i = 0; i < k.from.size(); ++i) {
            const SplitPart& part = plan.parts[i];
            EXPECT_EQ(part.from, k.from[i]);
            // A part ends where the next begins, so the parts cover the playable samples without
            // gap or overlap.
            EXPECT_EQ(part.to, i + 1 < k.from.size() ? k.from[i + 1] : facts.PlayableSamples());
            // Frames count from 1: a part from sample 44100 starts in frame 44100 / 1152 + 1 = 39.
            EXPECT_EQ(part.first, k.from[i] / 1152 + 1);
            // The end is exclusive, so the last sample is to - 1. In Layer III a part ending at
            // 44100 has 39 as its last frame, and the next part starts in that same frame. In
            // Layer II a part ending at 21888 stops with frame 19 and the next starts with frame
            // 20.
            EXPECT_EQ(part.last, (part.to - 1) / 1152 + 1);
            const std::string of = std::to_string(i + 1) + "/" + std::to_string(k.from.size());
            EXPECT_EQ(part.tag.title, "take (" + of + ")") << "the stem stands for a missing title";
            EXPECT_EQ(part.tag.track, of);
            EXPECT_EQ(part.tag.artist, "Someone");
            EXPECT_EQ(part.name.n, static_cast<std::int64_t>(i + 1));
            EXPECT_EQ(part.name.stem, "take");
        }
    }
}

TEST(SplitPlanTest, StepsCountThePartsBeforePlanningThem)
{
    const StreamFacts facts = Stream(3); // 115200 samples
    // A step of 0.5 s is 22050 samples. 115200 holds five whole steps and a rest of 4950 samples,
    // which becomes a shorter sixth part.
    const SplitPlan plan = PlanSteps(facts, *ParseTypedTime("0.5"), Source, SaneSplitParts);
    ASSERT_TRUE(plan.Ok());
    ASSERT_EQ(plan.parts.size(), 6u);
    EXPECT_EQ(plan.parts[5].from, 110250);
    EXPECT_EQ(plan.parts[5].to, 115200);
    EXPECT_EQ(plan.parts[5].last, 100);

    // One part fewer is allowed than the step makes. The refusal still reports the full count of
    // 6, and no parts are handed out.
    const SplitPlan many = PlanSteps(facts, *ParseTypedTime("0.5"), Source, 5);
    ASSERT_FALSE(many.Ok());
    EXPECT_EQ(many.refusal->trouble, SplitTrouble::TooManyParts);
    EXPECT_EQ(many.refusal->parts, 6);
    EXPECT_TRUE(many.parts.empty());
}

TEST(SplitPlanTest, RefusedPlansNameTheCutTheyAreRefusedFor)
{
    // The cases follow from 44100 samples a second and frames of 1152. 3 s is sample 132300, past
    // the end at 115200. 0.02 s is sample 882, still in the first frame, so Layer II would cut at
    // 0. 0.5 s and 0.51 s are samples 22050 and 22491, both in the frame that begins at 21888. A
    // step of 0.00001 s is 0.441 of a sample.
    struct Case {
        const char* name;
        int layer;
        std::vector<std::string> times; // --at's, or one step
        bool step;
        SplitTrouble trouble;
        // The position in `times`, from 0, of the cut that is refused; a refused step gives 0.
        std::size_t index;
    } cases[] = {
        {.name = "past the end",
         .layer = 3,
         .times = {"1", "3"},
         .step = false,
         .trouble = SplitTrouble::TimePastEnd,
         .index = 1},
        {.name = "at the start",
         .layer = 3,
         .times = {"0"},
         .step = false,
         .trouble = SplitTrouble::TimeAtStart,
         .index = 0},
        {.name = "in the first frame",
         .layer = 2,
         .times = {"0.02"},
         .step = false,
         .trouble = SplitTrouble::TimeAtStart,
         .index = 0},
        {.name = "out of order",
         .layer = 3,
         .times = {"2", "1"},
         .step = false,
         .trouble = SplitTrouble::TimeBefore,
         .index = 1},
        {.name = "one sample twice",
         .layer = 3,
         .times = {"1", "1.0"},
         .step = false,
         .trouble = SplitTrouble::TimeSameCut,
         .index = 1},
        {.name = "one frame twice",
         .layer = 2,
         .times = {"0.5", "0.51"},
         .step = false,
         .trouble = SplitTrouble::TimeSameCut,
         .index = 1},
        {.name = "a step below a sample",
         .layer = 3,
         .times = {"0.00001"},
         .step = true,
         .trouble = SplitTrouble::StepTooShort,
         .index = 0},
        {.name = "a step below a frame",
         .layer = 2,
         .times = {"0.02"},
         .step = true,
         .trouble = SplitTrouble::StepTooShort,
         .index = 0},
        {.name = "a step as long as the source",
         .layer = 3,
         .times = {"3"},
         .step = true,
         .trouble = SplitTrouble::StepNotShorter,
         .index = 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const StreamFacts facts = Stream(k.layer);
        const SplitPlan plan = k.step ? PlanSteps(facts, Times(k.times)[0], Source, SaneSplitParts)
                                      : PlanTimes(facts, Times(k.times), Source);
        // This has to stop the test on failure, because the refusal is dereferenced next.
        ASSERT_FALSE(plan.Ok());
        EXPECT_EQ(plan.refusal->trouble, k.trouble);
        EXPECT_EQ(plan.refusal->index, k.index);
    }
}

TEST(SplitPlanTest, PausesCutInTheirMiddleOnceEach)
{
    // Layer II moves each cut back to the start of its frame, which is what lets two different
    // middles become one cut.
    const StreamFacts facts = Stream(2);
    // A pause at the very start cuts nothing; two pauses in one frame cut once.
    const std::vector<Pause> pauses = {{0, 0}, {40000, 50000}, {45000, 46000}, {80000, 90000}};
    // The middles are 0, 45000, 45500 and 85000. The second and third both fall in the frame that
    // begins at 44928, and the last in the one that begins at 84096, so two cuts remain and make
    // three parts.
    const SplitPlan plan = PlanPauses(facts, pauses, Source, SaneSplitParts);
    ASSERT_TRUE(plan.Ok());
    ASSERT_EQ(plan.parts.size(), 3u);
    EXPECT_EQ(plan.parts[1].from, 45000 - 45000 % 1152);
    EXPECT_EQ(plan.parts[2].from, 85000 - 85000 % 1152);
    // The limit applies to the parts left after cuts are merged, so the refusal counts 3 and not
    // one for each pause.
    const SplitPlan many = PlanPauses(facts, pauses, Source, 2);
    ASSERT_FALSE(many.Ok());
    EXPECT_EQ(many.refusal->parts, 3);
}

TEST(SplitPlanTest, NamesAreWidenedToSortAndClashesFound)
{
    // 2000 frames are 2304000 samples. Steps of 0.05 s, or 2205 samples, make 1045 parts, enough
    // to need four digits.
    const StreamFacts facts = Stream(3, 2000);
    const SplitPlan plan = PlanSteps(facts, *ParseTypedTime("0.05"), Source, SaneSplitParts);
    ASSERT_TRUE(plan.Ok());
    ASSERT_GT(plan.parts.size(), 1000u);
    // The pattern asks for three digits, but the highest number has four, so even the first name
    // gets four and the names sort in order of their numbers.
    const PartNames names = NameParts(plan.parts, "{stem}-{n:03}", "out", ".mp3");
    EXPECT_EQ(names.names.front(), "out/take-0001.mp3");
    EXPECT_FALSE(names.clash);
    const PartNames same = NameParts(plan.parts, "{album}", "", ".mp3");
    EXPECT_EQ(same.names.front(), "Record.mp3");
    // The album is the same for every part, so the names collide at once. The clash is the index
    // from 0 of the second part, the first to repeat a name.
    EXPECT_EQ(same.clash, std::optional<std::size_t>(1));
}

TEST(SplitPlanTest, ACueSheetForAnotherFileIsRefused)
{
    const StreamFacts facts = Stream(3);
    CueSheet sheet;
    sheet.file = "other.mp3";
    sheet.tracks.resize(2);
    sheet.tracks[0].number = 1;
    sheet.tracks[1].number = 2;
    // Cue sheets count 75 frames to the second, so this track starts at 1 s, which is sample
    // 44100.
    sheet.tracks[1].start = 75;
    // No descriptor and no file of that name: only the names are compared.
    EXPECT_EQ(PlanCueSheet(facts, sheet, "/nowhere/a.cue", -1, "take.mp3", "take").refusal->trouble,
              SplitTrouble::CueOtherFile);
    // The directory is left out of the comparison: music/other.mp3 matches the sheet's other.mp3.
    const SplitPlan plan = PlanCueSheet(facts, sheet, "/nowhere/a.cue", -1, "music/other.mp3", "other");
    ASSERT_TRUE(plan.Ok());
    ASSERT_EQ(plan.parts.size(), 2u);
    EXPECT_EQ(plan.parts[1].from, 44100);
    EXPECT_EQ(plan.parts[1].tag.track, "2/2");
    // 750 cue frames are 10 s, or sample 441000, well past the 115200 samples of the stream. The
    // file name matches here, so the position alone causes the refusal.
    sheet.tracks[1].start = 75 * 10;
    EXPECT_EQ(PlanCueSheet(facts, sheet, "/nowhere/a.cue", -1, "other.mp3", "other").refusal->trouble,
              SplitTrouble::CueTrackPastEnd);
}

} // namespace
} // namespace korvane
