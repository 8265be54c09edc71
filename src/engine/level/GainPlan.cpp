// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/level/GainPlan.h"

#include "engine/edit/WritePlan.h"
#include "engine/level/GainEdits.h"

#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace korvane {

// Turns a wanted change in loudness into whole gain steps, holds them to what the frames' fields
// allow, and prepares the write that applies them. The tags after the audio are read first,
// RecordGain then changes their APE tag in memory, and Render gives the bytes a plan ends with.
// Recording needs the clamped steps of a GainChoice, not the asked ones, or the tag would tell of
// a change the frames did not get.
int StepsForDecibels(double decibels, int layer)
{
    return static_cast<int>(std::lround(decibels / GainStepDecibels(layer)));
}

int NormalizeSteps(const Loudness& loudness, double target, int layer, bool allowClipping, bool& lowered)
{
    lowered = false;
    if (loudness.Silent())
        return 0;
    int steps = StepsForDecibels(target - loudness.integrated, layer);
    const double peak = PeakDecibels(loudness.truePeak);
    // Rounding may have gone up, so steps come off until the peak lies strictly below the ceiling,
    // below zero steps if need be. An infinite peak would never get there and the loop would not
    // end.
    if (!allowClipping && std::isfinite(peak))
        while (peak + steps * GainStepDecibels(layer) >= NormalizePeakCeiling) {
            --steps;
            lowered = true;
        }
    return steps;
}

std::optional<GainUndo> TrailingTags::Undo() const
{
    if (!ape)
        return std::nullopt;
    const std::optional<std::string> text = ape->Text(UndoKey);
    return text ? ParseGainUndo(*text) : std::nullopt;
}

// The APE tag comes from `ape`, not from its old bytes, and is written at most once: in place of
// the first APEv2 tag, before an ID3v1 tag met earlier, or else at the end. One without items is
// dropped.
std::vector<std::uint8_t> TrailingTags::Render() const
{
    std::vector<std::uint8_t> out;
    const bool keepApe = ape && !ape->items.empty();
    bool apeWritten = false;
    auto putApe = [&] {
        if (keepApe && !apeWritten) {
            const std::vector<std::uint8_t> bytes = RenderApeTag(*ape);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        apeWritten = true;
    };
    for (const Tag& tag : tags) {
        if (tag.kind == TagKind::Apev2) {
            putApe();
            continue;
        }
        if (tag.kind == TagKind::Id3v1)
            putApe();
        out.insert(out.end(), tag.bytes.begin(), tag.bytes.end());
    }
    putApe();
    return out;
}

Result<TrailingTags> ReadTrailingTags(int fd, const StreamFacts& facts)
{
    TrailingTags trailing;
    if (facts.layout.riff)
        return trailing;
    for (const TagSpan& span : facts.layout.tags) {
        if (span.offset < facts.layout.audioEnd)
            continue;
        TrailingTags::Tag tag{span.kind, std::vector<std::uint8_t>(static_cast<std::size_t>(span.size))};
        std::size_t done = 0;
        while (done < tag.bytes.size()) {
            const ssize_t got = ::pread(fd, tag.bytes.data() + done, tag.bytes.size() - done,
                                        static_cast<off_t>(span.offset + static_cast<std::int64_t>(done)));
            if (got < 0 && errno == EINTR)
                continue;
            // A read of 0 bytes is the file ending inside the tag; errno says nothing then, so EIO
            // stands in.
            if (got <= 0)
                return Fail(FailureKind::ReadFailed, got < 0 ? errno : EIO);
            done += static_cast<std::size_t>(got);
        }
        if (tag.kind == TagKind::Apev2 && !trailing.ape)
            trailing.ape = ParseApeTag(tag.bytes);
        trailing.tags.push_back(std::move(tag));
    }
    return trailing;
}

Result<GainChoice> ChooseGain(int fd, const StreamFacts& facts, int asked, unsigned threads)
{
    Result<GainFields> fields = ScanGainFields(fd, facts, threads);
    if (!fields)
        return fields.Error();
    return ChooseGainWithin(*fields, facts.first.layer, asked);
}

GainChoice ChooseGainWithin(const GainFields& fields, int layer, int asked)
{
    GainChoice choice;
    choice.asked = asked;
    choice.fields = fields;
    choice.limits = LimitsOf(fields, layer);
    // Layer III fields from 100 to 250 allow -100 to +5 steps, so an asked +8 becomes +5.
    choice.steps = choice.limits.Clamp(asked);
    return choice;
}

void RecordGain(TrailingTags& tags, const GainChoice& choice, int layer, bool undoing)
{
    if (!tags.ape)
        tags.ape = ApeTag{};
    if (undoing) {
        tags.ape->Remove(UndoKey);
        tags.ape->Remove(MinMaxKey);
        return;
    }
    GainUndo undo = tags.Undo().value_or(GainUndo{});
    // The undo value is the sum of all changes, negated: +3 and then +2 leave -5, and a later -5
    // brings it to 0, which removes the key unless `wrapped` is set.
    undo.left -= choice.steps;
    undo.right -= choice.steps;
    if (undo.left == 0 && undo.right == 0 && !undo.wrapped)
        tags.ape->Remove(UndoKey);
    else
        tags.ape->Set(UndoKey, GainUndoText(undo));
    if (layer == 3 && choice.fields.any)
        tags.ape->Set(MinMaxKey, MinMaxText(choice.fields.lowest + choice.steps, choice.fields.highest + choice.steps));
    else
        tags.ape->Remove(MinMaxKey);
}

Plan GainPlan(PlanSource source, std::vector<FrameEdit*> edits, std::vector<std::uint8_t> trailing)
{
    Plan plan = ExtractionPlan(PlanSegment::Whole(std::move(source)));
    plan.tags.trailingFrom = PlanTags::None;
    plan.tags.trailingBytes = std::move(trailing);
    plan.edits = std::move(edits);
    plan.work = "Changing the gain";
    plan.keepSourceHeaderFrame = true;
    return plan;
}

Plan GainPlan(PlanSource source, std::vector<FrameEdit*> edits, std::function<std::vector<std::uint8_t>()> trailing)
{
    // The vector type is spelled out because a bare {} would fit both overloads.
    Plan plan = GainPlan(std::move(source), std::move(edits), std::vector<std::uint8_t>{});
    plan.tags.trailingMade = std::move(trailing);
    return plan;
}

Result<PlanWritten> WriteGainPlan(const Plan& plan, int output)
{
    if (plan.keepSourceHeaderFrame)
        return WritePlan(plan, output);
    // The caller's plan is const, so the flag is set on a copy, which shares the same edit objects
    // through its pointers.
    Plan keeping = plan;
    keeping.keepSourceHeaderFrame = true;
    return WritePlan(keeping, output);
}

} // namespace korvane
