// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/CutPlan.h"

#include <algorithm>

namespace korvane {

// Each step hands plain spans to the next: text is parsed, spans are sorted and merged, their
// complement is taken, and the kept spans are laid on frames. SpansLeft and PlanCut walk their
// input once, in order, so both need spans already sorted and separate, as MergeSpans returns
// them. PlanCut computes on the stream's timeline, which is the playable one shifted by the
// leading skip, and shifts back for what a segment plays.
std::optional<TypedRange> ParseTypedRange(std::string_view text)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos)
        return std::nullopt;
    // Fails only on text that is no time; a blank bound passes unset, so a lone "-" gets through
    // to the check on both bounds.
    auto bound = [](std::string_view part, std::optional<TypedTime>& time) {
        const std::size_t first = part.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return true; // left out
        time = ParseTypedTime(part);
        return time.has_value();
    };
    TypedRange range;
    if (!bound(text.substr(0, dash), range.from) || !bound(text.substr(dash + 1), range.to))
        return std::nullopt;
    if (!range.from && !range.to)
        return std::nullopt;
    return range;
}

std::vector<SampleSpan> MergeSpans(std::vector<SampleSpan> spans)
{
    std::erase_if(spans, [](const SampleSpan& span) { return span.to <= span.from; });
    std::sort(spans.begin(), spans.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.from < b.from; });
    std::vector<SampleSpan> merged;
    for (const SampleSpan& span : spans) {
        if (!merged.empty() && span.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, span.to);
        else
            merged.push_back(span);
    }
    return merged;
}

std::vector<SampleSpan> SpansLeft(const std::vector<SampleSpan>& removed, std::int64_t length)
{
    std::vector<SampleSpan> left;
    std::int64_t at = 0;
    for (const SampleSpan& span : removed) {
        if (span.from > at)
            left.push_back({at, std::min(span.from, length)});
        at = std::max(at, span.to);
    }
    if (at < length)
        left.push_back({at, length});
    // Removed spans beyond the length leave reversed entries, which this merge drops: length 100
    // without [90, 120) and [130, 140) pushes {120, 100}.
    return MergeSpans(left);
}

std::int64_t CutLayout::Samples() const
{
    std::int64_t samples = 0;
    for (const CutSegment& segment : segments)
        samples += segment.plays.to - segment.plays.from;
    return samples;
}

CutLayout PlanCut(const StreamFacts& facts, const std::vector<SampleSpan>& kept)
{
    CutLayout layout;
    if (kept.empty() || !facts.found)
        return layout;
    const std::int64_t n = facts.first.samplesPerFrame;
    // Layer III plays from the encoder delay on and cuts at any sample; Layer I and
    // II play every frame's samples and cut on the frames that hold them.
    const bool atSamples = facts.first.layer == 3;
    const std::int64_t skip = facts.LeadingSkip();
    const std::int64_t playable = facts.PlayableSamples();
    const std::int64_t streamEnd = facts.frameCount * n;
    // Rounds to the nearest frame boundary, halves upward: with n 1152 and skip 1105, sample 1000
    // lies at 2105 and moves to 2304.
    auto boundary = [&](std::int64_t sample) {
        const std::int64_t at = std::clamp<std::int64_t>(sample + skip, 0, streamEnd);
        return std::min((at + n / 2) / n * n, streamEnd);
    };
    // Each kept span on the stream's timeline (delay included): its inner ends on
    // frame boundaries, its outer ends where asked.
    struct Span {
        std::int64_t from, to;
    };
    std::vector<Span> spans;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::int64_t from = i == 0 ? kept[i].from + skip : boundary(kept[i].from);
        std::int64_t to = i + 1 == kept.size() ? kept[i].to + skip : boundary(kept[i].to);
        // Widens outward to whole frames; seam ends already on a boundary stay put.
        if (!atSamples) {
            from = from / n * n;
            to = std::min((to + n - 1) / n * n, streamEnd);
        }
        // Both ends of a short part between seams can round to the same boundary, leaving no
        // frame.
        if (to <= from)
            continue;
        if (!spans.empty() && from <= spans.back().to)
            spans.back().to = std::max(spans.back().to, to);
        else
            spans.push_back({from, to});
    }
    for (const Span& span : spans) {
        CutSegment segment;
        segment.first = span.from / n + 1;
        // The end is exclusive, hence the minus one: [1152, 2304) is frame 2 alone.
        segment.last = (span.to - 1) / n + 1;
        segment.plays = {span.from - skip, span.to - skip};
        layout.segments.push_back(segment);
    }
    if (layout.segments.empty())
        return layout;
    const CutSegment& first = layout.segments.front();
    const CutSegment& last = layout.segments.back();
    layout.startOffset = first.plays.from + skip - (first.first - 1) * n;
    layout.endRest = last.last * n - (last.plays.to + skip);
    layout.toEnd = last.plays.to == playable;
    return layout;
}

} // namespace korvane
