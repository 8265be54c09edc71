// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/document/EditList.h"

#include <algorithm>
#include <utility>

namespace korvane {

void EditList::Reset(std::int64_t length)
{
    kept_.clear();
    sourceLength_ = std::max<std::int64_t>(length, 0);
    if (length > 0)
        kept_.push_back({0, length});
    saved_ = kept_;
    undo_.clear();
    redo_.clear();
}

std::int64_t EditList::Length() const
{
    std::int64_t length = 0;
    for (const KeptSpan& span : kept_)
        length += span.Length();
    return length;
}

bool EditList::Edited() const { return Length() != sourceLength_; }

bool EditList::Delete(std::int64_t from, std::int64_t to)
{
    from = std::clamp<std::int64_t>(from, 0, Length());
    to = std::clamp<std::int64_t>(to, 0, Length());
    if (to <= from)
        return false;
    std::vector<KeptSpan> kept;
    std::int64_t at = 0; // the document's sample where the span begins
    for (const KeptSpan& span : kept_) {
        const std::int64_t begins = at, ends = at + span.Length();
        at = ends;
        // The part of the span before the cut, and the part after it.
        if (begins < from)
            kept.push_back({span.from, span.from + std::min(ends, from) - begins});
        if (ends > to)
            kept.push_back({span.from + std::max(begins, to) - begins, span.to});
    }
    undo_.push_back(std::exchange(kept_, std::move(kept)));
    redo_.clear();
    return true;
}

bool EditList::Undo()
{
    if (undo_.empty())
        return false;
    redo_.push_back(std::exchange(kept_, std::move(undo_.back())));
    undo_.pop_back();
    return true;
}

bool EditList::Redo()
{
    if (redo_.empty())
        return false;
    undo_.push_back(std::exchange(kept_, std::move(redo_.back())));
    redo_.pop_back();
    return true;
}

std::int64_t EditList::SourceSample(std::int64_t edited) const
{
    if (kept_.empty())
        return 0;
    std::int64_t at = 0;
    for (const KeptSpan& span : kept_) {
        if (edited < at + span.Length())
            return span.from + std::max<std::int64_t>(edited - at, 0);
        at += span.Length();
    }
    return kept_.back().to;
}

std::vector<KeptSpan> EditList::SourceSpans(std::int64_t from, std::int64_t to) const
{
    std::vector<KeptSpan> spans;
    std::int64_t at = 0;
    for (const KeptSpan& span : kept_) {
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
