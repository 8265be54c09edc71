// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli cut SOURCE -o OUTPUT (--remove RANGE... | --keep RANGE...) [--trim-silence]:
// SOURCE without the ranges removed (or with only those kept), in one pass over its
// frames. The ranges are planned by the engine (edit/CutPlan.h) on the timeline a
// gapless decoder plays, and written by one writer (edit/CutWriter.h), whole or not
// at all, as every output is.

#include "cli/Commands.h"
#include "cli/FadeOptions.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/edit/CutPlan.h"
#include "engine/edit/CutWriter.h"
#include "engine/support/ClockTimes.h"

#include <cstdio>
#include <string>
#include <vector>

namespace korvane::cli {

namespace {

struct CutOptions {
    std::string output;
    bool keep = false; // the ranges are those kept, not those removed
    std::vector<std::string> texts;
    std::vector<TypedRange> ranges;
    bool trimSilence = false;
    PauseSearch search;
    bool dryRun = false, json = false, force = false;
    FadeRequest fades;
};

// The options of the command line, or nothing with the reason told (a usage fault).
std::optional<CutOptions> ReadOptions(const Invocation& invocation)
{
    CutOptions options;
    if (!invocation.ExactFrames()) {
        Report("cut works on times, which need the exact frames; leave out --frames=pattern");
        return std::nullopt;
    }
    const std::optional<std::string> output = invocation.Value("--output");
    options.dryRun = invocation.Has("--dry-run");
    options.json = invocation.Has("--json");
    options.force = invocation.Has("--force");
    options.trimSilence = invocation.Has("--trim-silence");
    if ((!output || output->empty()) && !options.dryRun) {
        Report("cut needs -o OUTPUT");
        return std::nullopt;
    }
    options.output = output.value_or("");
    const bool removes = invocation.Has("--remove"), keeps = invocation.Has("--keep");
    if (removes && keeps) {
        Report("give either --remove or --keep ranges, not both");
        return std::nullopt;
    }
    if (!removes && !keeps && !options.trimSilence) {
        Report("usage: give --remove RANGE or --keep RANGE (each as often as needed), or --trim-silence");
        return std::nullopt;
    }
    if (!options.trimSilence && (invocation.Has("--threshold") || invocation.Has("--min-pause"))) {
        Report("--threshold and --min-pause belong to --trim-silence");
        return std::nullopt;
    }
    if (options.trimSilence && !ReadPauseSearch(invocation, options.search))
        return std::nullopt;
    if (options.json && options.output == "-" && !options.dryRun) {
        Report("--json lists on standard output, where -o - writes the cut; give one of them");
        return std::nullopt;
    }
    options.keep = keeps;
    options.texts = invocation.Values(keeps ? "--keep" : "--remove");
    for (const std::string& text : options.texts) {
        const std::optional<TypedRange> range = ParseTypedRange(text);
        if (!range) {
            Report("a RANGE is T1-T2, T1- or -T2, not '" + PrintableName(text) + "'; " + TypedTimeFormsText);
            return std::nullopt;
        }
        options.ranges.push_back(*range);
    }
    std::optional<FadeRequest> fades = ReadFades(invocation);
    if (!fades)
        return std::nullopt;
    options.fades = *fades;
    return options;
}

// The samples of the ranges in the source; nothing, with the reason told, when one
// lies outside it or is empty.
std::optional<std::vector<SampleSpan>> RangeSpans(const CutOptions& options, const Source& source)
{
    const StreamFacts& facts = source.facts.exact;
    const std::int64_t playable = facts.PlayableSamples();
    const std::string option = options.keep ? "--keep " : "--remove ";
    std::vector<SampleSpan> spans;
    for (std::size_t i = 0; i < options.ranges.size(); ++i) {
        const TypedRange& range = options.ranges[i];
        const SampleSpan span{range.from ? SampleAt(facts, *range.from) : 0,
                              range.to ? SampleAt(facts, *range.to) : playable};
        const std::string named = option + PrintableName(options.texts[i]);
        if (span.from >= playable || span.to > playable) {
            Report(std::string(WrongFramesText) + " " + LastsText(source.name, facts) + named + " lies " +
                   (span.from >= playable ? "at or past" : "past") + " its end");
            return std::nullopt;
        }
        if (span.to <= span.from) {
            Report(std::string(WrongFramesText) + " " + LastsText(source.name, facts) + named + " is empty");
            return std::nullopt;
        }
        spans.push_back(span);
    }
    return MergeSpans(spans);
}

// The spans kept of the source, the quiet at its two ends taken off with
// --trim-silence. Nothing, with the reason told, when it cannot be decoded.
std::optional<std::vector<SampleSpan>> KeptSpans(const CutOptions& options, const Source& source)
{
    // A cut runs on the exact engine, whose facts tell the source's clock.
    const std::int64_t playable = ClockOf(source.facts).value_or(SourceClock{}).playable;
    const std::optional<std::vector<SampleSpan>> spans = RangeSpans(options, source);
    if (!spans)
        return std::nullopt;
    std::vector<SampleSpan> kept;
    if (options.keep)
        kept = *spans;
    else
        kept = SpansLeft(*spans, playable);
    if (!options.trimSilence)
        return kept;
    const Result<PauseFinding> found = FindPauses(source.file.file.Get(), options.search);
    if (!found) {
        ReportAbout(source.name, "cannot decode it: " + found.Error().words);
        return std::nullopt;
    }
    const std::int64_t from = std::min(found->leading.end, playable);
    const std::int64_t to = std::min(found->trailing.begin, playable);
    for (SampleSpan& span : kept)
        span = {std::max(span.from, from), std::min(span.to, to)};
    return MergeSpans(kept);
}

// Lists the segments kept: start, end and length, a line each or as JSON.
void ListSegments(const StreamFacts& facts, const CutLayout& layout, bool json)
{
    // Times are told as a listener hears them, each run of a sampling rate at its own.
    const auto seconds = [&](std::int64_t played) { return facts.PlayedSeconds(played); };
    std::string text;
    if (json) {
        text = "{\"kept\": [";
        for (std::size_t i = 0; i < layout.segments.size(); ++i) {
            const CutSegment& segment = layout.segments[i];
            const double start = seconds(segment.plays.from), end = seconds(segment.plays.to);
            text += std::string(i ? ", " : "") + "{\"start\": " + SecondsText(start) +
                    ", \"end\": " + SecondsText(end) + ", \"length\": " + SecondsText(end - start) +
                    ", \"startSample\": " + std::to_string(segment.plays.from) +
                    ", \"endSample\": " + std::to_string(segment.plays.to) +
                    ", \"firstFrame\": " + std::to_string(segment.first) +
                    ", \"lastFrame\": " + std::to_string(segment.last) + "}";
        }
        double total = 0;
        for (const CutSegment& segment : layout.segments)
            total += seconds(segment.plays.to) - seconds(segment.plays.from);
        text += "], \"durationSeconds\": " + SecondsText(total) + "}\n";
    } else {
        for (const CutSegment& segment : layout.segments) {
            const double start = seconds(segment.plays.from), end = seconds(segment.plays.to);
            text += SecondsClockText(start, HourField::Always) + "\t" + SecondsClockText(end, HourField::Always) +
                    "\t" + SecondsClockText(end - start, HourField::Always) + "\n";
        }
    }
    std::fputs(text.c_str(), stdout);
}

// About the bytes the cut takes: its frames at the stream's mean frame length, and
// the source's tags, so that the output finds its room on the disk before it is
// written (writing into room already found is far quicker).
std::int64_t KeptBytes(const StreamFacts& facts, const CutLayout& layout)
{
    std::int64_t frames = 0;
    for (const CutSegment& segment : layout.segments)
        frames += segment.last - segment.first + 1;
    const StreamLayout& file = facts.layout;
    // The mean frame's bytes times the frames kept, in whole numbers (what is left
    // of the division, times the frames, stays far within 64 bits).
    const std::int64_t audio = facts.frameCount > 0
                                   ? facts.audioBytes / facts.frameCount * frames +
                                         facts.audioBytes % facts.frameCount * frames / facts.frameCount
                                   : 0;
    return file.audioStart + audio + (file.fileSize - file.audioEnd);
}

// Writes the cut onto `fd`; tells why not.
bool WriteOnto(const Source& source, const CutLayout& layout, const FadeRequest& fades, int fd,
               const std::string& output)
{
    CutSeams seams;
    const PlanSource planned{source.file.file.Get(), &source.facts.exact, source.name, FileRole::Source};
    FadeEdit fade = fades.Edit(ClockOf(source.facts).value_or(SourceClock{}).rate);
    std::vector<FrameEdit*> edits;
    if (fades.Any())
        edits.push_back(&fade);
    Result<PlanWritten> written = WriteCut(planned, layout, fd, &seams, edits);
    if (!written) {
        Failure failure = written.Error();
        if (failure.role == FileRole::Output)
            failure.file = output;
        ReportFailure(failure);
        return false;
    }
    if (seams.lacking > 0)
        Warn(output, std::to_string(seams.lacking) + " of its seams lack room for the audio data the frames after "
                                                     "them reach back for; those frames decode with a gap");
    return true;
}

} // namespace

int RunCut(const Invocation& invocation)
{
    const std::optional<CutOptions> options = ReadOptions(invocation);
    if (!options)
        return ExitUsage;
    const std::string& name = invocation.operands[0];
    Result<Source> source = OpenSource(invocation, name);
    if (!source) {
        ReportFailure(source.Error());
        return ExitRefused;
    }
    const std::optional<std::vector<SampleSpan>> kept = KeptSpans(*options, *source);
    if (!kept)
        return ExitRefused;
    const StreamFacts& facts = source->facts.exact;
    const CutLayout layout = PlanCut(facts, *kept);
    if (layout.segments.empty()) {
        Report(std::string(WrongFramesText) + " " + LastsText(name, facts) + "nothing of it is left to keep");
        return ExitRefused;
    }
    if (options->dryRun) {
        ListSegments(facts, layout, options->json);
        return ExitSuccess;
    }
    if (options->output == "-")
        return WriteToStandardOutput(
                   [&](int fd) { return WriteOnto(*source, layout, options->fades, fd, "standard output"); })
                   ? ExitSuccess
                   : ExitRefused;
    Result<NewFile> out = StartOutput(options->output, source->file.file.Get(), options->force);
    if (!out) {
        ReportFailure(out.Error());
        return ExitRefused;
    }
    out->Reserve(KeptBytes(facts, layout));
    if (!WriteOnto(*source, layout, options->fades, out->Fd(), options->output))
        return ExitRefused;
    if (Done placed = PlaceOutput(*out, options->output); !placed) {
        ReportFailure(placed.Error());
        return ExitRefused;
    }
    if (options->json)
        ListSegments(facts, layout, true);
    return ExitSuccess;
}

} // namespace korvane::cli
