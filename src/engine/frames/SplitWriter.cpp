// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/SplitWriter.h"

#include "engine/support/Posix.h"

namespace korvane {

namespace {

// A failure of the batch, which only ever fails on the parts (or their folder).
Failure AsOutput(Failure failure)
{
    // Whatever role the batch set is overwritten, so the caller is pointed at the parts and not at
    // the source.
    failure.role = FileRole::Output;
    return failure;
}

// Writes one part onto `out`: its tag, then its samples.
Done WritePart(const FrameFacts& untagged, const OpenFileRef& source, const SplitPart& part, const std::string& name,
               const std::vector<std::uint8_t>* tag, int out, SplitWritten& written)
{
    // A null tag writes nothing. The tag must go first, since the samples follow it on the same
    // descriptor.
    if (tag)
        if (const int error = WriteAll(out, tag->data(), tag->size()); error != 0)
            return Fail(FailureKind::WriteFailed, error, name, FileRole::Output);
    Result<Extracted> result = ExtractSamples(untagged, source, part.from, part.to, {out, name});
    if (!result)
        return result.Error();
    if (!result->warning.empty())
        written.warnings.push_back({name, result->warning});
    return {};
}

} // namespace

// Each marker becomes a pause of no length: marker 48000 gives {48000, 48000}, whose middle is
// 48000 itself, so PlanPauses splits exactly there.
SplitPlan PlanMarkers(const FrameFacts& facts, const std::vector<std::int64_t>& markers, const SplitSource& source)
{
    std::vector<Pause> pauses;
    pauses.reserve(markers.size());
    for (std::int64_t marker : markers)
        pauses.push_back({marker, marker});
    return PlanPauses(facts.exact, pauses, source, SaneSplitParts);
}

Done WriteSplit(const FrameFacts& facts, const OpenFileRef& source, const std::vector<SplitPart>& parts,
                const std::vector<std::string>& names, const std::string& folder, const SplitWriting& writing,
                SplitWritten& written)
{
    // Clears what an earlier call left, since warnings are appended and replacedKept is set on one
    // failure path only.
    written = SplitWritten{};
    // The parts carry tags of their own in place of the source's.
    FrameFacts untagged = facts;
    // Changed in a copy, as the caller's facts are const. Left on, a part would get the source's
    // leading tags after its own.
    untagged.exact.copyLeadingTags = false;
    std::vector<std::uint8_t> sourceTag;
    if (writing.tags && writing.sourceTags)
        sourceTag = ReadLeadingTag(source.fd, facts.exact.layout);

    NewFileBatch batch(folder, parts.size(), writing.replace ? Placing::Replace : Placing::NewName,
                       IdentityOf(source.fd));
    // Names are looked up by the part's index without a check, so there must be at least as many
    // names as parts.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Result<int> out = batch.Start(names[i]);
        if (!out)
            return AsOutput(out.Error());
        std::vector<std::uint8_t> tag;
        if (writing.tags)
            tag = RenderPartTag(parts[i].tag, writing.sourceTags ? &sourceTag : nullptr);
        // Returned without AsOutput, because an extraction can also fail on the source and its own
        // role must survive.
        if (Done part = WritePart(untagged, source, parts[i], names[i], writing.tags ? &tag : nullptr, *out, written);
            !part)
            return part;
        if (Done finished = batch.Finish(); !finished)
            return AsOutput(finished.Error());
    }
    Result<std::vector<NamedLosses>> placed = batch.PutInPlace();
    if (!placed) {
        // Read only here: a failure in the loop above comes before any part is put in place, so
        // the count stays 0.
        written.replacedKept = batch.ReplacedKept();
        return AsOutput(placed.Error());
    }
    written.losses = std::move(*placed);
    return {};
}

} // namespace korvane
