// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The copy of every audio frame of one source through edits that each frame takes
// on its own (a gain): the frames are read and edited on several threads, in
// stretches between the checkpoints of the source's facts, and the caller's thread
// writes the stretches in their order. What it writes is what FrameCopier::Copy
// writes of frames 1..frameCount through the same edits, byte for byte; it only
// takes less time, since the reading and editing no longer keep the thread that
// hands the output on to be written from doing so. An edit that gathers what it
// reads gathers it stretch by stretch (FrameEdit::ForStretch), in order.

#include "engine/edit/FrameCopier.h"
#include "engine/edit/OutputBuffer.h"
#include "engine/edit/Plan.h"
#include "engine/edit/SeekTablePositions.h"
#include "engine/exact/ExactStream.h"
#include "engine/support/Failure.h"

#include <cstdint>
#include <span>

namespace korvane {

class WorkScope;

// Whether a copy through `edits` may take this way: there are edits, and each one's
// change of a frame depends on that frame alone (FrameEdit::FrameAlone).
bool EditsTakeFramesAlone(std::span<FrameEdit* const> edits);

// Whether the stream of `facts` is long enough, in checkpoints, for the copy to be
// split into stretches at all.
bool SplitsIntoStretches(const StreamFacts& facts);

// Copies every audio frame of the source (never its header frame) onto `out`, each
// passed through `edits` (which EditsTakeFramesAlone allows; the place they are
// given tells the frame's number and samples only), counted in `copy` (which counts
// none yet) and, when given, in the seek table's positions; `before` writes
// in front of the first frame. Progress and the user's stop go through `scope` on
// the caller's thread. Fails as FrameCopier::Copy does: WriteFailed, ReadFailed,
// Cancelled, or EndedEarly after the last whole frame when the source is shorter
// than its facts.
Done CopyFramesInParallel(int source, const StreamFacts& facts, std::span<FrameEdit* const> edits, OutputBuffer& out,
                          SeekTablePositions* table, FrameCopy& copy, BeforeFirstFrame* before, WorkScope& scope);

} // namespace korvane
