// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/document/Document.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/NewFile.h"
#include "engine/files/RegularFile.h"
#include "engine/pattern/FrameScanner.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>

namespace korvane {

namespace {

// Analyses the named file by the rule, through one descriptor opened here for the
// probe and the count alike. Only a regular file is opened at all, so that a named
// pipe chosen by mistake cannot hang the window. A file that cannot be opened has
// the size -1, as the probe gives it.
FrameFacts AnalyseNamed(FrameMode mode, const std::string& name, Done& result, bool& notRegular,
                        Done (*analyse)(FrameMode, const OpenFileRef&, FrameFacts&) = Analyse,
                        std::optional<FileState>* state = nullptr)
{
    FrameFacts facts;
    OpenedFile opened = OpenRegular(name, OpenAccess::ReadOnly);
    if (state)
        *state = opened.Ok() ? StateOf(opened.file.Get()) : std::nullopt;
    notRegular = opened.notRegular;
    if (notRegular)
        return facts;
    if (!opened.Ok()) {
        // Not opened is not recognised, as the probe of old had it; the reason of a
        // missing or forbidden file is not a read error.
        result = Done{};
        facts.header.fileSize = -1;
        return facts;
    }
    result = analyse(mode, {opened.file.Get(), name}, facts);
    return facts;
}

// Why the analysis of `name` found no source, as the user is told it: a read that
// failed, or else no stream the rule works on (also for a file that could not be
// opened, as the probe of old had it).
Failure RefusalOf(const std::string& name, const Done& analysed, const FrameFacts& facts)
{
    if (analysed.Failed(FailureKind::ReadFailed))
        return analysed.Error();
    Failure failure = Fail(FailureKind::NotMpeg, 0, name, FileRole::Source);
    failure.words = NotMpegWords(facts);
    return failure;
}

// The first audio frame's header when the rule decoded one in full.
std::optional<FrameHeader> ShownFrameOf(const FrameFacts& facts)
{
    if (facts.exact.found)
        return facts.exact.first;
    return std::nullopt;
}

} // namespace

FrameMode FrameModeOfSetting(const std::string& value)
{
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "exact" ? FrameMode::Exact : FrameMode::Pattern;
}

void Document::UseProgramFolder(const std::string& folder)
{
    SelectionWorkFile = folder + "/" + SelectionWorkName;
    AppendWorkFile = folder + "/" + AppendWorkName;
    ProfileFile = folder + "/WIN.INI";
}

Done Document::OpenSource(const std::string& name)
{
    Done analysed;
    bool notRegular = false;
    std::optional<FileState> state;
    FrameFacts facts = AnalyseNamed(frameMode, name, analysed, notRegular, Analyse, &state);
    if (analysed.Failed(FailureKind::Cancelled))
        return analysed;
    Selection = FrameRange{};
    if (notRegular) {
        sourceName.clear();
        return Fail(FailureKind::NotRegular, 0, name, FileRole::Source);
    }
    // The size is stored before the file is recognised, as the probe stores it; the
    // codes, the count and the frame range keep their values when it is not.
    header.fileSize = facts.header.fileSize;
    if (!facts.isMpeg) {
        sourceName.clear();
        return RefusalOf(name, analysed, facts);
    }
    sourceName = name;
    header = facts.header;
    shownFrame = ShownFrameOf(facts);
    FrameCount = static_cast<std::int32_t>(std::min<std::int64_t>(facts.frameCount, INT32_MAX));
    firstFrame = 1;
    lastFrame = FrameCount;
    sourceFacts = std::move(facts);
    sourceState = state;
    return {};
}

Done Document::ProbeTarget()
{
    Done analysed;
    bool notRegular = false;
    FrameFacts facts = AnalyseNamed(frameMode, targetName, analysed, notRegular, korvane::ProbeTarget);
    if (analysed.Failed(FailureKind::Cancelled))
        return analysed;
    if (notRegular) {
        const std::string name = std::exchange(targetName, std::string());
        return Fail(FailureKind::NotRegular, 0, name, FileRole::Target);
    }
    targetFacts = std::move(facts);
    header.fileSize = targetFacts.header.fileSize;
    if (targetFacts.isMpeg) {
        header = targetFacts.header;
        shownFrame = ShownFrameOf(targetFacts);
        return {};
    }
    const std::string name = std::exchange(targetName, std::string());
    Failure refused = RefusalOf(name, analysed, targetFacts);
    refused.role = FileRole::Target;
    return refused;
}

Result<Saved> Document::ExtractSelection(std::int32_t first, std::int32_t last,
                                         std::optional<std::pair<std::int64_t, std::int64_t>> samples) const
{
    OpenedFile source = OpenRegular(sourceName, OpenAccess::ReadOnly);
    if (!source.Ok())
        return OpenFailure(source, sourceName, FileRole::Source);
    // The exact engine's facts say where frames lie in the file as it was opened. A
    // source written since (the selection work file opened as the source and
    // replaced by a selection, or another program's change) is analysed anew, so
    // that frame numbers are counted in what is read now and never cut at offsets
    // of a content that is gone.
    FrameFacts changedFacts;
    const FrameFacts* facts = &sourceFacts;
    if (sourceFacts.mode == FrameMode::Exact && StateOf(source.file.Get()) != sourceState) {
        const Done analysed = Analyse(FrameMode::Exact, {source.file.Get(), sourceName}, changedFacts);
        if (!analysed)
            return analysed.Error();
        facts = &changedFacts;
    }
    // When the source is the work file itself, it is read whole before the range
    // takes its place.
    Result<NewFile> work = NewFile::Beside(SelectionWorkFile, Placing::Replace);
    if (!work) {
        Failure failed = work.Error();
        failed.role = FileRole::Output;
        return failed;
    }
    const bool bySamples = samples && facts->mode == FrameMode::Exact && facts->exact.first.layer == 3;
    const Result<Extracted> result =
        bySamples ? ExtractSamples(*facts, {source.file.Get(), sourceName}, samples->first, samples->second,
                                   {work->Fd(), SelectionWorkFile})
                  : Extract(*facts, {source.file.Get(), sourceName}, first, last, {work->Fd(), SelectionWorkFile});
    if (!result) {
        // Told of the source or of the work file, by their full names.
        Failure failure = result.Error();
        if (!failure.Is(FailureKind::Cancelled)) {
            const bool ofOutput = failure.role == FileRole::Output;
            failure.file = ofOutput ? SelectionWorkFile : sourceName;
            failure.role = ofOutput ? FileRole::Output : FileRole::Source;
        }
        return failure;
    }
    Result<Saved> placed = PlaceSaved(*work, SelectionWorkFile);
    if (!placed) {
        placed.Error().role = FileRole::Output;
        return placed;
    }
    placed->reached = result->reached;
    placed->warning = result->warning;
    return placed;
}

std::optional<std::pair<int, int>> Document::FrameClock() const
{
    if (!sourceFacts.exact.found || sourceFacts.exact.first.sampleRate <= 0)
        return std::nullopt;
    return std::pair{sourceFacts.exact.first.samplesPerFrame, sourceFacts.exact.first.sampleRate};
}

} // namespace korvane
