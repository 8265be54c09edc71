// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/document/EditList.h"

#include <algorithm>
#include <utility>

namespace korvane {

// Maps positions in the edited document to source samples through an ordered list of kept spans,
// with fades and gain changes counted in edited positions. A change is checked first, then built
// on a copy of the state and handed to Step, which keeps the old state for Undo and empties Redo.
// Reset must come before the edits, since Edited and WholeGain compare with the source length it
// sets; a length of 0 or less leaves no span.
void EditList::Reset(std::int64_t length)
{
    state_ = {};
    sourceLength_ = std::max<std::int64_t>(length, 0);
    if (length > 0)
        state_.kept.push_back({0, length});
    saved_ = state_;
    undo_.clear();
    redo_.clear();
}

std::int64_t EditList::Length() const
{
    std::int64_t length = 0;
    for (const KeptSpan& span : state_.kept)
        length += span.Length();
    return length;
}

bool EditList::Edited() const
{
    if (Length() != sourceLength_ || state_.fadeIn > 0 || state_.fadeOut > 0)
        return true;
    // Gain changes that add up to none anywhere leave the source as it is.
    const auto [lowest, highest] = GainStepsWithin(0, Length());
    // A +2 and a -2 over the same samples count as unedited here, though Unsaved, which compares
    // the lists themselves, sees two more gain changes.
    return lowest != 0 || highest != 0;
}

void EditList::Step(State next)
{
    undo_.push_back(std::exchange(state_, std::move(next)));
    redo_.clear();
}

bool EditList::SetFadeIn(std::int64_t samples)
{
    // Zero is refused, so a fade can be resized here but not removed. Each fade is checked against
    // the length alone, not against the other, so the two may overlap.
    if (samples <= 0 || samples > Length() || samples == state_.fadeIn)
        return false;
    State next = state_;
    next.fadeIn = samples;
    Step(std::move(next));
    return true;
}

bool EditList::SetFadeOut(std::int64_t samples)
{
    if (samples <= 0 || samples > Length() || samples == state_.fadeOut)
        return false;
    State next = state_;
    next.fadeOut = samples;
    Step(std::move(next));
    return true;
}

bool EditList::AddGain(std::int64_t from, std::int64_t to, int steps)
{
    // A range reaching outside is trimmed, not refused: [-5, 10) becomes [0, 10). In an empty
    // document both ends become 0 and the call returns false.
    from = std::clamp<std::int64_t>(from, 0, Length());
    to = std::clamp<std::int64_t>(to, 0, Length());
    if (to <= from || steps == 0)
        return false;
    State next = state_;
    next.gains.push_back({from, to, steps});
    Step(std::move(next));
    return true;
}

std::vector<GainSpan> EditList::GainPieces(std::int64_t from, std::int64_t to) const
{
    // The steps change only at the ends of the gain changes: each stretch between
    // two such ends has one sum.
    std::vector<GainSpan> pieces;
    if (to <= from)
        return pieces;
    // Gains of +2 on [0, 100) and +3 on [50, 150), asked for 0 to 200, give the ends 0, 50, 100,
    // 150, 200 and the sums 2, 5, 3, 0.
    std::vector<std::int64_t> ends{from, to};
    for (const GainSpan& gain : state_.gains)
        for (std::int64_t end : {gain.from, gain.to})
            if (from < end && end < to)
                ends.push_back(end);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
        int sum = 0;
        // Testing the first sample of a stretch is enough, as no gain change begins or ends inside
        // it.
        for (const GainSpan& gain : state_.gains)
            if (gain.from <= ends[i] && ends[i] < gain.to)
                sum += gain.steps;
        if (!pieces.empty() && pieces.back().steps == sum)
            pieces.back().to = ends[i + 1];
        else
            pieces.push_back({ends[i], ends[i + 1], sum});
    }
    return pieces;
}

std::pair<int, int> EditList::GainStepsWithin(std::int64_t from, std::int64_t to) const
{
    const std::vector<GainSpan> pieces = GainPieces(from, to);
    if (pieces.empty())
        return {0, 0};
    int lowest = pieces.front().steps, highest = lowest;
    for (const GainSpan& piece : pieces) {
        lowest = std::min(lowest, piece.steps);
        highest = std::max(highest, piece.steps);
    }
    return {lowest, highest};
}

std::optional<int> EditList::WholeGain() const
{
    const std::int64_t length = Length();
    // An untouched source gives 0 steps, but an empty one gives none: GainStepsWithin returns {0,
    // 0} for it, which would pass for a real sum.
    if (length != sourceLength_ || state_.fadeIn > 0 || state_.fadeOut > 0 || length == 0)
        return std::nullopt;
    const auto [lowest, highest] = GainStepsWithin(0, length);
    if (lowest != highest)
        return std::nullopt;
    return lowest;
}

bool EditList::Delete(std::int64_t from, std::int64_t to)
{
    from = std::clamp<std::int64_t>(from, 0, Length());
    to = std::clamp<std::int64_t>(to, 0, Length());
    if (to <= from)
        return false;
    std::vector<KeptSpan> kept;
    std::int64_t at = 0; // the document's sample where the span begins
    for (const KeptSpan& span : state_.kept) {
        // Cutting [30, 50) from a lone span [200, 300) keeps [200, 230) and [250, 300). A span
        // wholly inside the cut passes neither test and goes.
        const std::int64_t begins = at, ends = at + span.Length();
        at = ends;
        // The part of the span before the cut, and the part after it.
        if (begins < from)
            kept.push_back({span.from, span.from + std::min(ends, from) - begins});
        if (ends > to)
            kept.push_back({span.from + std::max(begins, to) - begins, span.to});
    }
    State next = state_;
    next.kept = std::move(kept);
    // The fades keep to the document's length.
    const std::int64_t length = std::max<std::int64_t>(Length() - (to - from), 0);
    next.fadeIn = std::min(next.fadeIn, length);
    next.fadeOut = std::min(next.fadeOut, length);
    // The gain changes keep to the samples they change: those cut out go, those
    // after the cut move up by it.
    const std::int64_t cut = to - from;
    // For a cut of [30, 50), 10 stays, 40 becomes 30 and 70 becomes 50. A gain on [40, 70) so ends
    // up on [30, 50), and one on [35, 45) becomes empty and is dropped.
    auto moved = [&](std::int64_t at) { return at <= from ? at : at >= to ? at - cut : from; };
    next.gains.clear();
    for (const GainSpan& gain : state_.gains)
        if (const GainSpan kept{moved(gain.from), moved(gain.to), gain.steps}; kept.from < kept.to)
            next.gains.push_back(kept);
    Step(std::move(next));
    return true;
}

bool EditList::Undo()
{
    if (undo_.empty())
        return false;
    // Step is not used here because it would empty redo_. saved_ stays as it is, so undoing back
    // to the saved state makes Unsaved false again.
    redo_.push_back(std::exchange(state_, std::move(undo_.back())));
    undo_.pop_back();
    return true;
}

bool EditList::Redo()
{
    if (redo_.empty())
        return false;
    undo_.push_back(std::exchange(state_, std::move(redo_.back())));
    redo_.pop_back();
    return true;
}

std::int64_t EditList::SourceSample(std::int64_t edited) const
{
    if (state_.kept.empty())
        return 0;
    std::int64_t at = 0;
    for (const KeptSpan& span : state_.kept) {
        // With [0, 30) and [50, 100) kept, position 30 is already source sample 50, and 80 or more
        // gives 100, one past the last kept sample.
        if (edited < at + span.Length())
            return span.from + std::max<std::int64_t>(edited - at, 0);
        at += span.Length();
    }
    return state_.kept.back().to;
}

std::vector<KeptSpan> EditList::SourceSpans(std::int64_t from, std::int64_t to) const
{
    std::vector<KeptSpan> spans;
    std::int64_t at = 0;
    for (const KeptSpan& span : state_.kept) {
        // `to` is only compared, never added to, so the INT64_MAX that KeptSpans passes by default
        // cannot overflow.
        const std::int64_t begins = std::max(from, at), ends = std::min(to, at + span.Length());
        if (begins < ends)
            spans.push_back({span.from + begins - at, span.from + ends - at});
        at += span.Length();
    }
    return spans;
}

std::vector<SampleSpan> EditList::KeptSpans(std::int64_t from, std::int64_t to) const
{
    std::vector<SampleSpan> spans;
    for (const KeptSpan& span : SourceSpans(from, to))
        spans.push_back({span.from, span.to});
    return spans;
}

} // namespace korvane
