// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The exact engine's operations on whole frames, which keep every output a clean run
// of frames: an extraction of frames FIRST..LAST and an append of one stream to
// another. Each is a plan (edit/Plan.h) that the one writer writes.

#include "engine/edit/Plan.h"
#include "engine/exact/ExactStream.h"

#include <cstdint>
#include <string>

namespace korvane {

// Writes frames first..last (1-based) of the source onto `output`: the tags before
// the source's stream (ID3v2, APEv2), then a header frame describing the output when the source has one,
// then the frames byte for byte, nothing after them. `facts` are the source's.
// A Layer III extraction with FIRST > 1 begins with the warm-up frames that FIRST
// needs to decode as in the source, and its Info frame (written also when the source
// has none) makes decoders drop their samples. A source that ends before frame LAST (it
// was shortened since it was analysed) is a failure: EndedEarly, with the frame it reached.
// Every audio frame written passes through `edits` (a fade), in order.
Done ExtractExact(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last, int output,
                  const std::vector<FrameEdit*>& edits = {});

// Writes the samples [from, to) of what a gapless decoder plays of the source onto
// `output`. A Layer III cut holds the frames of those samples, with the warm-up
// frames FIRST needs in front, and its LAME extension makes decoders play exactly
// them; Layer I and II, whose streams tell no delay, give the frames that hold them.
Done ExtractSamples(int source, const StreamFacts& facts, std::int64_t from, std::int64_t to, int output,
                    const std::vector<FrameEdit*>& edits = {});

// Writes onto `output` the target with the addition's frames added: the tags before
// the target's stream, its header frame made anew for the new totals, its frames, the
// addition's frames (without its tags and header frame), the target's trailing tags
// (every kind, in their order). A Layer III addition that is the part of a split
// after the target's last (its warm-up frames and the frame the split went through
// are the target's last) is joined without its made and warm-up frames and without
// that frame again, and the header frame's end padding becomes the addition's. A
// failed read names the input it
// failed on (its FileRole); an input that ends before the frames it was analysed with
// is a failure too (EndedEarly).
Done AppendExact(int target, const StreamFacts& targetFacts, int addition, const StreamFacts& additionFacts,
                 int output);

} // namespace korvane
