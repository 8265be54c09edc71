// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/ExactCuts.h"

#include "engine/edit/WritePlan.h"

namespace korvane {

namespace {

Done Written(const Result<PlanWritten>& written)
{
    if (!written)
        return written.Error();
    return {};
}

} // namespace

Done ExtractExact(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last, int output)
{
    return Written(
        WritePlan(ExtractionPlan(PlanSegment::Frames({source, &facts, {}, FileRole::Source}, first, last)), output));
}

Done ExtractSamples(int source, const StreamFacts& facts, std::int64_t from, std::int64_t to, int output)
{
    return Written(
        WritePlan(ExtractionPlan(PlanSegment::Samples({source, &facts, {}, FileRole::Source}, from, to)), output));
}

Done AppendExact(int target, const StreamFacts& targetFacts, int addition, const StreamFacts& additionFacts, int output)
{
    return Written(WritePlan(
        AppendPlan({target, &targetFacts, {}, FileRole::Target}, {addition, &additionFacts, {}, FileRole::Addition}),
        output));
}

} // namespace korvane
