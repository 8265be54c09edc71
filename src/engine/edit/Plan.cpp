// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/Plan.h"

#include <utility>

namespace korvane {

// Builds plans as plain values without reading the sources: each maker moves its sources into
// segments and names, by index, the segment whose tags are copied. Append and join take whole
// streams through Whole, which sets its range through Frames.
PlanSegment PlanSegment::Whole(PlanSource source)
{
    // Without facts the count is 0, so the segment runs from frame 1 to frame 0, an empty range.
    const std::int64_t frames = source.facts ? source.facts->frameCount : 0;
    return Frames(std::move(source), 1, frames);
}

PlanSegment PlanSegment::Frames(PlanSource source, std::int64_t first, std::int64_t last)
{
    PlanSegment segment;
    segment.source = std::move(source);
    segment.unit = SegmentUnit::Frames;
    segment.first = first;
    segment.last = last;
    return segment;
}

PlanSegment PlanSegment::Samples(PlanSource source, std::int64_t from, std::int64_t to)
{
    PlanSegment segment;
    segment.source = std::move(source);
    segment.unit = SegmentUnit::Samples;
    segment.from = from;
    segment.to = to;
    return segment;
}

Plan ExtractionPlan(PlanSegment segment)
{
    Plan plan;
    plan.segments.push_back(std::move(segment));
    plan.tags.leadingFrom = 0;
    plan.tags.joinLeadingId3v2 = true;
    plan.work = "Extracting frames";
    return plan;
}

Plan AppendPlan(PlanSource target, PlanSource addition)
{
    Plan plan;
    plan.segments.push_back(PlanSegment::Whole(std::move(target)));
    plan.segments.push_back(PlanSegment::Whole(std::move(addition)));
    plan.tags.leadingFrom = 0;
    // Index 0 is the target, so none of the addition's own tags are copied.
    plan.tags.trailingFrom = 0;
    plan.work = "Appending frames";
    return plan;
}

Plan JoinPlan(std::vector<PlanSource> sources)
{
    // A single source takes the extraction's tag settings: no trailing tags are copied, and its
    // leading ID3v2 tags are joined.
    if (sources.size() == 1)
        return ExtractionPlan(PlanSegment::Whole(std::move(sources.front())));
    Plan plan;
    for (PlanSource& source : sources)
        plan.segments.push_back(PlanSegment::Whole(std::move(source)));
    plan.tags.leadingFrom = 0;
    plan.tags.trailingFrom = 0;
    plan.work = "Appending frames";
    return plan;
}

} // namespace korvane
