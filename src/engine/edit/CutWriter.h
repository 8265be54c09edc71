// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A cut planned by PlanCut as one plan of several segments of one source, written by
// WritePlan: one header frame for the whole, the source's tags where they were
// (those before the stream in front, those after it at the end), the two ends
// sample-exact in Layer III as an extraction's are. At each seam of a Layer III cut
// the frames before it are re-packed (layer3/SeamRepack.h), so that the frames after
// it find the audio data they reach back for; Layer I and II outputs are the kept
// frames byte for byte.

#include "engine/edit/CutPlan.h"
#include "engine/edit/Plan.h"
#include "engine/edit/WritePlan.h"

namespace korvane {

// What the re-packs found at a cut's seams.
struct CutSeams {
    int seams = 0;
    // Seams whose frames before them were given a higher bit-rate index.
    int raised = 0;
    // Seams where even that left too little room: the frames after them lack some of
    // the bytes they reach back for (a free-format stream, or a damaged one).
    int lacking = 0;
};

// The seams of a Layer III cut of `source` laid out as `layout`.
class ReservoirSeams final : public SeamPolicy {
public:
    ReservoirSeams(PlanSource source, const CutLayout& layout) : source_(std::move(source)), layout_(layout) {}

    int HeldFrames(const Seam& seam) override;
    Done Join(const Seam& seam, std::vector<HeldFrame>& held) override;

    const CutSeams& Found() const { return found_; }

private:
    PlanSource source_;
    const CutLayout& layout_;
    CutSeams found_;
};

// The plan of the cut: a segment of `source` for each of the layout's, with the
// source's leading and trailing tags. Its seam policy is the caller's to set.
Plan CutSourcePlan(const PlanSource& source, const CutLayout& layout);

// Writes the cut onto `output` at its position, as WritePlan does; what its seams
// needed goes into `seams` when given.
// Every audio frame passes through `edits` (a fade), in order, after the seams' re-packs.
Result<PlanWritten> WriteCut(const PlanSource& source, const CutLayout& layout, int output, CutSeams* seams = nullptr,
                             const std::vector<FrameEdit*>& edits = {});

} // namespace korvane
