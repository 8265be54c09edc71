// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/document/Document.h"

#include "engine/edit/WritePlan.h"
#include "engine/files/FileIdentity.h"
#include "engine/files/NewFile.h"
#include "engine/files/RegularFile.h"
#include "engine/level/GainEdits.h"
#include "engine/level/GainPlan.h"
#include "engine/pattern/FrameScanner.h"
#include "engine/support/PathParts.h"
#include "engine/tracks/CueSheet.h"
#include "engine/tracks/PartTags.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace korvane {

namespace {

// Analyses the named file by the rule, through one descriptor opened here for the
// probe and the count alike. Only a regular file is opened at all, so that a named
// pipe chosen by mistake cannot hang the window. A file that cannot be opened has
// the size -1, as the probe gives it.
FrameFacts AnalyseNamed(FrameMode mode, const std::string& name, Done& result, bool& notRegular,
                        Done (*analyse)(FrameMode, const OpenFileRef&, FrameFacts&) = Analyse,
                        std::optional<FileState>* state = nullptr, TagTexts* tags = nullptr)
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
        // missing or forbidden file is not a read error, but it is kept for the
        // window that tells it.
        result = Fail(FailureKind::CannotOpen, opened.error, name, FileRole::Source);
        facts.header.fileSize = -1;
        return facts;
    }
    result = analyse(mode, {opened.file.Get(), name}, facts);
    // The tags are read through the same opening, so they are the counted file's.
    if (tags && result.Ok() && facts.isMpeg)
        if (const StreamLayout* layout = LayoutOf(facts))
            *tags = ReadTagTexts(opened.file.Get(), *layout);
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
    TagTexts tags;
    FrameFacts facts = AnalyseNamed(frameMode, name, analysed, notRegular, Analyse, &state, &tags);
    if (analysed.Failed(FailureKind::Cancelled))
        return analysed;
    // Beyond the classic window a file that cannot be opened leaves the open
    // document as it was: its source, facts, selection and target.
    if (!Classic() && (notRegular || !facts.isMpeg)) {
        if (notRegular)
            return Fail(FailureKind::NotRegular, 0, name, FileRole::Source);
        if (analysed.Failed(FailureKind::CannotOpen))
            return analysed;
        return RefusalOf(name, analysed, facts);
    }
    ClearSelection();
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
    shownFrame = FirstAudioFrame(facts);
    FrameCount = static_cast<std::int32_t>(std::min<std::int64_t>(facts.frameCount, INT32_MAX));
    firstFrame = 1;
    lastFrame = FrameCount;
    sourceFacts = std::move(facts);
    sourceState = state;
    sourceTags = std::move(tags);
    const std::optional<SourceClock> clock = Clock();
    edits.Reset(clock ? clock->playable : 0);
    markers.clear();
    if (!Classic())
        LoadMarkers();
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
        shownFrame = FirstAudioFrame(targetFacts);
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
    if (PlacesFrames(sourceFacts) && StateOf(source.file.Get()) != sourceState) {
        const Done analysed = Analyse(sourceFacts.mode, {source.file.Get(), sourceName}, changedFacts);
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
    const bool bySamples = samples && korvane::CutsAtSamples(*facts);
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

std::string Document::MarkerSheetName() const
{
    const std::string::size_type dot = sourceName.rfind('.');
    const std::string::size_type slash = sourceName.rfind('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? sourceName.substr(0, dot) : sourceName) + ".cue";
}

bool Document::ToggleMarker(std::int64_t sample, std::int64_t near)
{
    const auto nearest = std::find_if(markers.begin(), markers.end(),
                                      [&](std::int64_t marker) { return std::llabs(marker - sample) <= near; });
    if (nearest != markers.end()) {
        markers.erase(nearest);
        return false;
    }
    markers.insert(std::upper_bound(markers.begin(), markers.end(), sample), sample);
    return true;
}

std::string Document::MarkerSheetText() const
{
    const std::optional<SourceClock> clock = Clock();
    const int rate = clock ? clock->rate : 44100;
    const std::string base = PathBase(sourceName);
    std::string text = "FILE \"" + base + "\" MP3\n";
    std::vector<std::int64_t> starts{0};
    for (std::int64_t marker : markers)
        if (marker > 0)
            starts.push_back(marker);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::string number = std::to_string(i + 1);
        if (number.size() < 2)
            number.insert(number.begin(), '0');
        // A cue sheet counts in 75ths of a second: the nearest one to the marker.
        const std::int64_t cueFrames = (starts[i] * 75 + rate / 2) / rate;
        text += "  TRACK " + number + " AUDIO\n    INDEX 01 " + CueTimeText(cueFrames) + "\n";
    }
    return text;
}

void Document::LoadMarkers()
{
    const std::optional<SourceClock> clock = Clock();
    if (!clock)
        return;
    std::ifstream in(MarkerSheetName(), std::ios::binary);
    if (!in)
        return;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Result<CueSheet> sheet = ReadCueSheet(bytes);
    if (!sheet)
        return;
    for (const CueTrack& track : sheet->tracks)
        if (track.start > 0)
            markers.push_back(track.start * clock->rate / 75);
    std::sort(markers.begin(), markers.end());
}

namespace {

// The threads that read gain fields and measure loudness, asked once.
unsigned LevelThreads()
{
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return threads;
}

// The plan of samples [from, to) of the edited document onto `output`: the parts
// kept, written as korvane-cli cut writes them, the document's edits on the way.
Result<PlanWritten> WriteEditedOnto(const Document& document, int output, const std::string& outputName,
                                    std::int64_t from, std::int64_t to)
{
    const std::string& sourceName = document.sourceName;
    OpenedFile source = OpenRegular(sourceName, OpenAccess::ReadOnly);
    if (!source.Ok())
        return Fail(source.notRegular ? FailureKind::NotRegular : FailureKind::CannotOpen, source.error, sourceName,
                    FileRole::Source);
    // The plan's frames lie where they were when the source was analysed.
    if (StateOf(source.file.Get()) != document.sourceState)
        return Fail(FailureKind::Changed, 0, sourceName, FileRole::Source);
    const EditList& edits = document.edits;
    const std::vector<SampleSpan> kept = edits.KeptSpans(from, to);
    if (kept.empty())
        return Fail(FailureKind::Refused, EINVAL, sourceName, FileRole::Source);
    to = std::min(to, edits.Length());
    // The document's fades belong to its two ends: they go with the whole of it.
    FadeEdit fades(edits.FadeIn(), edits.FadeOut());
    std::vector<FrameEdit*> frameEdits;
    const bool whole = from == 0 && to >= edits.Length();
    if (whole && (edits.FadeIn() > 0 || edits.FadeOut() > 0))
        frameEdits.push_back(&fades);
    // A gain change over all that is written changes every frame, as korvane-cli
    // gain does; one over a stretch of it the parts of frames that play there, on
    // the timeline of what is written.
    int everywhere = 0;
    std::vector<GainStretch> stretches;
    for (const GainSpan& gain : edits.Gains()) {
        if (gain.from <= from && gain.to >= to)
            everywhere += gain.steps;
        else if (gain.to > from && gain.from < to)
            stretches.push_back({std::max(gain.from, from) - from, std::min(gain.to, to) - from, gain.steps});
    }
    GainEdit gainEverywhere(everywhere);
    StretchGainEdit gainStretches(std::move(stretches));
    if (everywhere != 0)
        frameEdits.push_back(&gainEverywhere);
    frameEdits.push_back(&gainStretches);
    Result<PlanWritten> written =
        WriteKept(document.sourceFacts, {source.file.Get(), sourceName}, kept, output, frameEdits);
    if (!written && written.Error().role == FileRole::Output)
        written.Error().file = outputName;
    return written;
}

} // namespace

Result<Saved> Document::WriteEdited(NewFile& output, const std::string& outputName, std::int64_t from,
                                    std::int64_t to) const
{
    const Result<PlanWritten> written = WriteEditedOnto(*this, output.Fd(), outputName, from, to);
    if (!written)
        return written.Error();
    return PlaceSaved(output, outputName);
}

Result<Saved> Document::WriteDocument(NewFile& output, const std::string& outputName) const
{
    const std::optional<int> steps = edits.WholeGain();
    if (!steps || !PlacesFrames(sourceFacts))
        return WriteEdited(output, outputName);
    OpenedFile source = OpenRegular(sourceName, OpenAccess::ReadOnly);
    if (!source.Ok())
        return Fail(source.notRegular ? FailureKind::NotRegular : FailureKind::CannotOpen, source.error, sourceName,
                    FileRole::Source);
    if (StateOf(source.file.Get()) != sourceState)
        return Fail(FailureKind::Changed, 0, sourceName, FileRole::Source);
    // The source's frames each made louder by the same steps, written as
    // korvane-cli gain writes them: its tags around them and the undo record of
    // the change among its trailing ones.
    const int fd = source.file.Get();
    const StreamFacts& facts = sourceFacts.exact;
    Result<TrailingTags> trailing = ReadTrailingTags(fd, facts);
    if (!trailing) {
        trailing.Error().file = sourceName;
        return trailing.Error();
    }
    Result<GainChoice> choice = ChooseGain(fd, facts, *steps, LevelThreads());
    if (!choice) {
        if (!choice.Error().Is(FailureKind::Cancelled))
            choice.Error().file = sourceName;
        return choice.Error();
    }
    RecordGain(*trailing, *choice, facts.first.layer, false);
    GainEdit gain(choice->steps);
    const Plan plan = GainPlan({fd, &facts, sourceName, FileRole::Source}, {&gain}, trailing->Render());
    Result<PlanWritten> written = WriteGainPlan(plan, output.Fd());
    if (!written) {
        if (written.Error().role == FileRole::Output)
            written.Error().file = outputName;
        return written.Error();
    }
    return PlaceSaved(output, outputName);
}

Result<StepLimits> Document::GainLimits() const
{
    OpenedFile source = OpenRegular(sourceName, OpenAccess::ReadOnly);
    if (!source.Ok())
        return Fail(source.notRegular ? FailureKind::NotRegular : FailureKind::CannotOpen, source.error, sourceName,
                    FileRole::Source);
    if (!PlacesFrames(sourceFacts))
        return Fail(FailureKind::Refused, EINVAL, sourceName, FileRole::Source);
    Result<GainChoice> choice = ChooseGain(source.file.Get(), sourceFacts.exact, 0, LevelThreads());
    if (!choice) {
        if (!choice.Error().Is(FailureKind::Cancelled))
            choice.Error().file = sourceName;
        return choice.Error();
    }
    return choice->limits;
}

Result<Loudness> Document::MeasureEdited(std::int64_t from, std::int64_t to) const
{
    // The source itself while the document is it, as korvane-cli measures a file;
    // otherwise what the document plays there, written to an unnamed file first.
    FileDescriptor measured;
    std::string name = sourceName;
    if (!edits.Edited() && from <= 0 && to >= edits.Length()) {
        OpenedFile source = OpenRegular(sourceName, OpenAccess::ReadOnly);
        if (!source.Ok())
            return Fail(source.notRegular ? FailureKind::NotRegular : FailureKind::CannotOpen, source.error, sourceName,
                        FileRole::Source);
        measured = std::move(source.file);
    } else {
        measured = UnnamedFileNear(SelectionWorkFile);
        if (!measured.IsOpen())
            return Fail(FailureKind::WriteFailed, errno, SelectionWorkFile, FileRole::Output);
        name = SelectionWorkFile;
        const Result<PlanWritten> written = WriteEditedOnto(*this, measured.Get(), name, from, to);
        if (!written)
            return written.Error();
    }
    Result<LoudnessReport> report = MeasureLoudness({{measured.Get(), name}}, LevelThreads());
    if (!report)
        return report.Error();
    return report->files.front();
}

int Document::Layer() const
{
    const std::optional<FrameHeader> first = FirstAudioFrame(sourceFacts);
    return first ? first->layer : 0;
}

Result<Saved> Document::SelectEdited(SampleRange edited)
{
    const std::vector<KeptSpan> spans = edits.SourceSpans(edited.begin, edited.end);
    if (spans.empty())
        return Fail(FailureKind::Refused, EINVAL, sourceName, FileRole::Source);
    // Within one part kept and with no gain changed there, the selection is a range
    // of the source as always.
    if (spans.size() == 1 && edits.GainStepsWithin(edited.begin, edited.end) == std::pair{0, 0}) {
        const auto [first, last] = FramesOfSamples(sourceFacts, spans.front().from, spans.front().to);
        Result<Saved> written = Select({static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)},
                                       SampleRange{spans.front().from, spans.front().to});
        // The selection's samples are told on the document's timeline.
        if (written)
            SelectedSamples = edited;
        return written;
    }
    Result<NewFile> work = NewFile::Beside(SelectionWorkFile, Placing::Replace);
    if (!work) {
        Failure failed = work.Error();
        failed.role = FileRole::Output;
        return failed;
    }
    Result<Saved> written = WriteEdited(*work, SelectionWorkFile, edited.begin, edited.end);
    if (written) {
        const auto first = FramesOfSamples(sourceFacts, spans.front().from, spans.front().to).first;
        const auto last = FramesOfSamples(sourceFacts, spans.back().from, spans.back().to).second;
        Selection = {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
        SelectedSamples = edited;
    } else if (!written.Failed(FailureKind::Cancelled)) {
        ClearSelection();
    }
    return written;
}

Result<Saved> Document::Select(FrameRange frames, SampleRange samples)
{
    const bool bySamples = !samples.Empty() && CutsAtSamples();
    if (bySamples) {
        const auto [first, last] = FramesOfSamples(sourceFacts, samples.begin, samples.end);
        frames = {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
    }
    Result<Saved> written = ExtractSelection(
        frames.first, frames.last, bySamples ? std::optional(std::pair{samples.begin, samples.end}) : std::nullopt);
    if (written) {
        Selection = frames;
        SelectedSamples = bySamples ? samples : SampleRange{};
    } else if (!written.Failed(FailureKind::Cancelled)) {
        ClearSelection();
    }
    return written;
}

void Document::ClearSelection()
{
    Selection = FrameRange{};
    SelectedSamples = {};
}

SampleRange Document::SamplesOfFrames(std::int32_t first, std::int32_t last) const
{
    const std::optional<SourceClock> clock = Clock();
    if (!clock)
        return {};
    auto at = [&](std::int64_t frame) {
        return std::clamp<std::int64_t>((frame - 1) * clock->frameSamples - clock->skip, 0, clock->playable);
    };
    return {at(first), at(std::int64_t{last} + 1)};
}

std::optional<SampleRange> Document::SelectionSamples() const
{
    if (!Selection.IsActive() || !Clock())
        return std::nullopt;
    if (!SelectedSamples.Empty())
        return SelectedSamples;
    return SamplesOfFrames(Selection.first, Selection.last);
}

} // namespace korvane
