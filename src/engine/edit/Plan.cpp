// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/Plan.h"

#include <utility>

namespace korvane {

PlanSegment PlanSegment::Whole(PlanSource source)
{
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

} // namespace korvane
