// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The planning of a cut that removes ranges of a file and keeps the rest: the
// ranges as typed, merged, turned into the parts kept, and those laid on the
// source's frames. The two ends of what is kept stay where they were asked (at the
// sample in Layer III, on the frames that hold them in Layer I and II); where one
// kept part ends and the next begins inside the stream, the seam falls on the frame
// boundary nearest each time, since frames are only ever copied whole.

#include "engine/exact/ExactStream.h"
#include "engine/support/TypedTimes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvane {

// A range as typed, "T1-T2", "T1-" (to the end) or "-T2" (from the start): a bound
// left out is the file's start or end.
struct TypedRange {
    std::optional<TypedTime> from, to;
};

// The range in `text`, each bound in every form ParseTypedTime reads; nothing for
// any other text (no '-', more than one, a bound that is no time, or neither bound).
std::optional<TypedRange> ParseTypedRange(std::string_view text);

// Samples [from, to) of what a gapless decoder plays of a source.
struct SampleSpan {
    std::int64_t from = 0, to = 0;
    friend bool operator==(const SampleSpan&, const SampleSpan&) = default;
};

// The spans sorted, with those that touch or overlap made one; empty spans dropped.
std::vector<SampleSpan> MergeSpans(std::vector<SampleSpan> spans);

// What is left of [0, length) when the merged `removed` spans are taken out.
std::vector<SampleSpan> SpansLeft(const std::vector<SampleSpan>& removed, std::int64_t length);

// One part kept: frames first..last of the source, and the samples of the source
// it plays (on the frame boundaries at a seam, where asked at the two ends).
struct CutSegment {
    std::int64_t first = 1, last = 1;
    SampleSpan plays;
};

struct CutLayout {
    std::vector<CutSegment> segments;
    // The samples of the first segment's first frame before the first it plays, and
    // of the last segment's last frame after the last it plays (Layer III).
    std::int64_t startOffset = 0;
    std::int64_t endRest = 0;
    // The last segment ends where the source's playable samples end.
    bool toEnd = false;

    std::int64_t Samples() const;
};

// The segments that keep the merged spans `kept` of the source: each span's two
// ends moved to the frame boundary nearest them where they meet another segment
// inside the stream, spans that then hold no frame dropped and spans that then
// touch made one.
CutLayout PlanCut(const StreamFacts& facts, const std::vector<SampleSpan>& kept);

} // namespace korvane
