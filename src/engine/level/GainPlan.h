// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The planning of a gain change, which the command line and the window share: the
// steps asked for (from dB, or from a loudness and a target), held within what every
// frame's fields allow, the undo record in mp3gain's form that goes with them, and
// the plan that writes the file anew with them.

#include "engine/edit/Plan.h"
#include "engine/edit/WritePlan.h"
#include "engine/exact/ExactStream.h"
#include "engine/level/ApeTag.h"
#include "engine/level/FrameGain.h"
#include "engine/level/Loudness.h"
#include "engine/support/Failure.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// The highest true peak a normalisation leaves unless clipping is allowed, in dBTP.
inline constexpr double NormalizePeakCeiling = -1.0;

// The whole steps nearest to `decibels` in a layer.
int StepsForDecibels(double decibels, int layer);

// The steps that bring `loudness` to `target` LUFS, lowered (unless
// `allowClipping`) until the true peak stays below NormalizePeakCeiling; `lowered`
// tells whether it was. 0 for silence.
int NormalizeSteps(const Loudness& loudness, double target, int layer, bool allowClipping, bool& lowered);

// The trailing tags of a source (every kind after its stream, in order) and the
// undo record its APEv2 tag holds.
struct TrailingTags {
    struct Tag {
        TagKind kind;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Tag> tags;
    std::optional<ApeTag> ape; // the first APEv2 tag, when it could be read

    std::optional<GainUndo> Undo() const;
    // The tags as they are to follow the stream: the APEv2 tag rendered from `ape`
    // in its place (or, when there was none and `ape` has items, before an ID3v1
    // tag, else last); an APEv2 tag left with no items is dropped.
    std::vector<std::uint8_t> Render() const;
};
Result<TrailingTags> ReadTrailingTags(int fd, const StreamFacts& facts);

// A gain change as it will be written.
struct GainChoice {
    int asked = 0;     // the steps asked for
    int steps = 0;     // the steps written: `asked` within `limits`
    GainFields fields; // the stream's fields before the change
    StepLimits limits;
    bool Limited() const { return steps != asked; }
};

// Reads the gain fields of the stream (ScanGainFields) and holds `asked` within them.
Result<GainChoice> ChooseGain(int fd, const StreamFacts& facts, int asked, unsigned threads);
// The same for a stream of a `layer` whose fields are known to be `fields`.
GainChoice ChooseGainWithin(const GainFields& fields, int layer, int asked);

// Sets the undo record of a change of `steps` on a file whose fields were `fields`
// (the steps already undone by an earlier record add up), or, for an undo, takes the
// record away. MP3GAIN_MINMAX is kept for Layer III only, where it means what mp3gain
// means by it.
void RecordGain(TrailingTags& tags, const GainChoice& choice, int layer, bool undoing);

// The plan of the source written anew: its leading tags, its frames through `edits`
// (not owned), and `trailing` after them.
Plan GainPlan(PlanSource source, std::vector<FrameEdit*> edits, std::vector<std::uint8_t> trailing);
// The same with the bytes after the frames made once the frames are written
// (PlanTags::trailingMade).
Plan GainPlan(PlanSource source, std::vector<FrameEdit*> edits, std::function<std::vector<std::uint8_t>()> trailing);

// Writes a GainPlan onto `output` (at its start) with the source's own header frame
// in place of one made for it, when the stream kept its length (its frames the same,
// in the same places; Plan::keepSourceHeaderFrame): a gain changes no frame's length
// or place, so the source's seek table and counts stay true, and keeping the frame
// byte for byte is what lets an undo give back the very file (and what mp3gain does,
// which leaves the LAME extension's music check word as it was too).
Result<PlanWritten> WriteGainPlan(const Plan& plan, int output);

} // namespace korvane
