// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Writes a cut planned by PlanCut: the kept segments of one source in one pass, with
// one header frame for the whole and the source's tags where they were (those before
// the stream in front, those after it at the end). In Layer III the start is the
// sample-exact start of an extraction (its warm-up frames, and the LAME extension's
// delay and padding for the two ends), and at each seam the frames before it are
// re-packed (layer3/SeamRepack.h) so that the frames after it find the audio data
// they reach back for. Layer I and II outputs are the kept frames byte for byte.

#include "engine/edit/CutPlan.h"
#include "engine/exact/ExactStream.h"
#include "engine/support/Failure.h"

namespace korvane {

// What the writing of a cut found at its seams.
struct CutSeams {
    int seams = 0;
    // Seams whose frames before them were given a higher bit-rate index.
    int raised = 0;
    // Seams where even that left too little room: the frames after them lack some of
    // the bytes they reach back for (a free-format stream, or a damaged one).
    int short_ = 0;
};

// Writes `layout` of the source onto `output` at its position. A failed read is a
// ReadFailed of the source, a failed write a WriteFailed of the output; a source
// that ends before the frames it was analysed with is EndedEarly.
Done WriteCut(int source, const StreamFacts& facts, const CutLayout& layout, int output, CutSeams* seams = nullptr);

} // namespace korvane
