// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/ExactCuts.h"

#include "engine/edit/WritePlan.h"

namespace korvane {

namespace {

// Turns each request to extract or append into a plan and runs it with WritePlan on the output
// descriptor. Written then reduces the outcome to success or its error, dropping the PlanWritten
// value.
Done Written(const Result<PlanWritten>& written)
{
    if (!written)
        return written.Error();
    return {};
}

} // namespace

Done ExtractExact(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last, int output,
                  const std::vector<FrameEdit*>& edits)
{
    // The plan is given the address of facts, so facts must stay alive until WritePlan returns.
    Plan plan = ExtractionPlan(PlanSegment::Frames({source, &facts, {}, FileRole::Source}, first, last));
    plan.edits = edits;
    return Written(WritePlan(plan, output));
}

Done ExtractSamples(int source, const StreamFacts& facts, std::int64_t from, std::int64_t to, int output,
                    const std::vector<FrameEdit*>& edits)
{
    Plan plan = ExtractionPlan(PlanSegment::Samples({source, &facts, {}, FileRole::Source}, from, to));
    plan.edits = edits;
    return Written(WritePlan(plan, output));
}

Done AppendExact(int target, const StreamFacts& targetFacts, int addition, const StreamFacts& additionFacts, int output)
{
    // Unlike the two extractions, an append sets no edits on its plan.
    return Written(WritePlan(
        AppendPlan({target, &targetFacts, {}, FileRole::Target}, {addition, &additionFacts, {}, FileRole::Addition}),
        output));
}

} // namespace korvane
