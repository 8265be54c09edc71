// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli split SOURCE (--every D | --at T1,... | --cue FILE.cue | --silence): SOURCE
// cut into parts, each an exact extraction of the samples between two cut points with
// a tag of its own and a name made from a template. The engine plans the parts
// (edit/SplitPlan.h) and writes them all or none (frames/SplitWriter.h); this file lists
// the parts and puts what went wrong in words, and SplitOptions.cpp reads the options.

#include "cli/Commands.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"
#include "cli/SplitOptions.h"

#include "engine/edit/SplitPlan.h"
#include "engine/frames/SplitWriter.h"
#include "engine/support/ClockTimes.h"
#include "engine/support/PathParts.h"
#include "engine/support/TextRoutines.h"

#include <cstdio>
#include <limits>

namespace korvane::cli {

namespace {

// The words for a plan the engine refused; `sheet` is the cue sheet, when one was read.
std::string RefusalText(const SplitOptions& options, const StreamFacts& facts, const SplitRefusal& refusal,
                        const CueSheet* sheet)
{
    // Where cuts fall only between frames, the messages speak of frames, otherwise of samples.
    const bool frames = !CutsAtSamples(facts);
    const std::size_t k = refusal.index;
    // Only times typed by the user have texts, so an index beyond them gives an empty string
    // instead of reading past the vector.
    const auto text = [&](std::size_t j) { return j < options.texts.size() ? options.texts[j] : std::string(); };
    const std::string name = PrintableName(options.name), every = "--every " + options.every.value_or("");
    // These are built for any trouble, so they must hold without a time before this one: at index
    // 0 `before` is empty.
    const std::string said = "--at " + text(k), before = k > 0 ? text(k - 1) : std::string();
    // "album.cue:12: track 3 starts at 04:10:00"
    const auto at = [&] {
        // This reads `sheet` and the cue name, which are there only when a sheet was given, so
        // only the cue cases may call it.
        const CueTrack& track = sheet->tracks[k];
        return PrintableName(*options.cue) + ":" + std::to_string(track.line) + ": track " +
               std::to_string(track.number) + " starts at " + CueTimeText(track.start);
    };
    switch (refusal.trouble) {
    case SplitTrouble::TimePastEnd: return LastsText(options.name, facts) + said + " lies at or past its end";
    case SplitTrouble::TimeAtStart:
        return said + (frames ? " lies in the first frame of " : " lies at the start of ") + name +
               " and leaves an empty part";
    case SplitTrouble::TimeBefore: return said + " comes before " + before + "; give the times in order";
    case SplitTrouble::TimeSameCut:
        // Two times can share a cut because they were typed alike, or because they differ by too
        // little. A frame of 1152 samples at 44100 Hz lasts about 26 ms, so times 1 ms apart can
        // fall in the same one.
        if (text(k) == before)
            return said + " is given twice; give each time once";
        return said + (frames ? " falls in the frame of " : " names the sample of ") + before;
    case SplitTrouble::StepTooShort:
        return every + " is shorter than " + (frames ? "a frame" : "a sample") + " of " + name;
    case SplitTrouble::StepNotShorter:
        return LastsText(options.name, facts) + every + " is no shorter, and would cut nothing";
    case SplitTrouble::TooManyParts:
        // Both the pauses and --every can run into the limit, so the words name the one that was
        // used.
        return (options.silence ? std::string("the pauses") : every) + " would make " + NumberToText(refusal.parts) +
               " parts of " + name + ", more than " + NumberToText(SaneSplitParts) + "; give --force to make them all";
    case SplitTrouble::CueOtherFile:
        return PrintableName(*options.cue) + ":" + std::to_string(sheet->fileLine) + ": the sheet is for FILE \"" +
               PrintableName(sheet->file) + "\", not " + name + "; nothing was written";
    case SplitTrouble::CueTrackPastEnd:
        return at() + ", beyond the end of " + name + " (" + PlayedText(facts, 0, facts.PlayableSamples()) +
               "); nothing was written";
    case SplitTrouble::CueTrackSameCut:
        // The track before is named here, so the refusal must carry an index of at least 1.
        return at() + ", in the frame where track " + std::to_string(sheet->tracks[refusal.index - 1].number) +
               " starts; nothing was written";
    }
    // Reached only by a value that has no case above. As the switch has no default, a compiler can
    // point out a trouble that was added without words.
    return "the parts cannot be planned";
}

// The parts the options ask for, or nothing with the reason told.
std::optional<std::vector<SplitPart>> FindParts(const SplitOptions& options, const Source& source,
                                                const SplitSource& named)
{
    const StreamFacts& facts = source.facts.exact;
    // With --force the limit becomes the largest count there is. It is handed to the plans for
    // pauses and steps; those for a cue sheet and for typed times take none.
    const std::int64_t most = options.force ? std::numeric_limits<std::int64_t>::max() : SaneSplitParts;
    // Kept outside the branch that reads it, because a refused plan needs the sheet's lines and
    // tracks for its message.
    std::optional<CueSheet> sheet;
    SplitPlan plan;
    // The first way that is set decides: a cue sheet, then the pauses, then a step, and the typed
    // times when none of these is.
    if (options.cue) {
        Result<std::string> text = ReadCueSheetText(*options.cue);
        if (!text) {
            ReportFailure(text.Error());
            return std::nullopt;
        }
        Result<CueSheet> reading = ReadCueSheet(*text);
        if (!reading) {
            std::string where = PrintableName(*options.cue);
            if (reading.Error().line)
                where.append(":").append(std::to_string(reading.Error().line));
            Report(where + ": " + reading.Error().words + "; nothing was written");
            return std::nullopt;
        }
        sheet = std::move(*reading);
        if (sheet->readAsWindows1252)
            Warn(*options.cue, "this is not UTF-8 text; it was read as Windows-1252");
        plan = PlanCueSheet(facts, *sheet, *options.cue, source.file.file.Get(), options.name, named.stem);
    } else if (options.silence) {
        // The pauses have to be found before anything can be planned, through the descriptor that
        // is already open.
        Result<PauseFinding> found = FindPauses(source.file.file.Get(), options.search);
        if (!found) {
            ReportAbout(options.name, "cannot decode it: " + found.Error().words);
            return std::nullopt;
        }
        plan = PlanPauses(facts, found->pauses, named, most);
    } else {
        plan = options.step ? PlanSteps(facts, *options.step, named, most) : PlanTimes(facts, options.times, named);
    }
    if (!plan.Ok()) {
        // The refusal is read only because the plan is not Ok; the sheet is passed as null unless
        // one was read.
        Report(RefusalText(options, facts, *plan.refusal, sheet ? &*sheet : nullptr));
        return std::nullopt;
    }
    return std::move(plan.parts);
}

// The name of each part, every one made and checked before anything is written, so
// that a refused one leaves nothing; nothing, with the reason told, then.
std::optional<std::vector<std::string>> NamesOf(const SplitOptions& options, const std::vector<SplitPart>& parts,
                                                const std::string& extension, int sourceFd)
{
    PartNames made = NameParts(parts, options.pattern, options.dir, extension);
    // The identity comes from the open descriptor, so CheckPartPlace can compare a part's place
    // with the source whatever name the source was given by.
    const std::optional<FileIdentity> source = IdentityOf(sourceFd);
    for (std::size_t i = 0; i < made.names.size(); ++i) {
        // The clash is met in its turn, so a bad place for an earlier part is told first.
        if (made.clash == i) {
            Report("two parts would be named " + PrintableName(made.names[i]) +
                   "; give a --name template that tells them apart ({n}); nothing was written");
            return std::nullopt;
        }
        // A dry run writes nothing, so files that exist are let through as with --force, and the
        // parts can still be listed.
        if (Done place = CheckPartPlace(made.names[i], options.force || options.dryRun, source); !place) {
            const bool exists = place.Failed(FailureKind::Exists);
            Report(FailureWords(place.Error()) + (exists ? "; no part was written" : ""));
            return std::nullopt;
        }
    }
    return std::move(made.names);
}

// Lists the parts on the standard output, a line each or as JSON.
void ListParts(const StreamFacts& facts, const std::vector<SplitPart>& parts, const std::vector<std::string>& names,
               bool json)
{
    // Used only when the stream has one rate; otherwise the seconds come from PlayedSeconds, which
    // takes the runs into account.
    const double rate = facts.first.sampleRate;
    const bool oneRate = facts.rates.size() <= 1;
    std::string text = json ? "[" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // At 44100 Hz, a part from sample 441000 to 1323000 starts at 10 seconds and lasts 20.
        const double start = oneRate ? static_cast<double>(parts[i].from) / rate : facts.PlayedSeconds(parts[i].from);
        const double duration = oneRate ? static_cast<double>(parts[i].to - parts[i].from) / rate
                                        : facts.PlayedSeconds(parts[i].to) - start;
        // The comma goes before each object but the first, so none is left hanging before the
        // closing bracket. With no parts the output is "[]".
        if (json)
            text += std::string(i ? ",\n " : "") + "{\"name\": " + JsonString(names[i]) +
                    ", \"firstFrame\": " + NumberToText(parts[i].first) +
                    ", \"lastFrame\": " + NumberToText(parts[i].last) + ", \"start\": " + SecondsText(start) +
                    ", \"duration\": " + SecondsText(duration) + ", \"title\": " + JsonString(parts[i].tag.title) + "}";
        else
            text += PrintableName(names[i]) + "\t" + PlayedText(facts, 0, parts[i].from) + "\t" +
                    PlayedText(facts, parts[i].from, parts[i].to) + "\n";
        // Long lists go out in pieces, so the text held in memory stays small. Clearing it does no
        // harm to the JSON, since the comma depends on the index and not on what is in `text`.
        if (text.size() > 65536) {
            std::fputs(text.c_str(), stdout);
            text.clear();
        }
    }
    // Writes what the loop has not yet put out, and for JSON the closing bracket, which is still
    // owed even if `text` was just cleared.
    std::fputs((json ? text + "]\n" : text).c_str(), stdout);
}

// Tells why the parts were not written, and what was left.
void ReportWriteFailure(const SplitOptions& options, Failure failure, const SplitWritten& written)
{
    if (failure.Is(FailureKind::Cancelled)) {
        Report("cancelled; no part was written");
        return;
    }
    // An empty --dir means the current folder, and the name has to be spelled so to match the one
    // in the failure below.
    const std::string folder = options.dir.empty() ? "." : options.dir;
    // A failure to create that names the folder itself is about making a file in it, not about one
    // part, so it gets words of its own.
    if (failure.Is(FailureKind::CreateFailed) && failure.file == folder) {
        ReportSystemError("create a folder in", folder, failure.error);
        return;
    }
    // A failure not about an output is given the source's typed name; one about an output keeps
    // the part's name it came with. `failure` is a copy, so the caller's stays unchanged.
    if (failure.role != FileRole::Output)
        failure.file = options.name;
    ReportFailure(failure);
    // A source shortened since it was counted holds fewer frames than the parts;
    // the words already say that nothing was written.
    if (!failure.Is(FailureKind::EndedEarly))
        Report(written.replacedKept > 0
                   ? "the parts that replaced files hold their new bytes; no other part was written"
                   : "no part was written");
}

} // namespace

int RunSplit(const Invocation& invocation)
{
    const std::optional<SplitOptions> options = ReadSplitOptions(invocation);
    if (!options)
        return ExitUsage;
    // `source` has to live to the end of the function: `facts` refers into it, and `fd` is a plain
    // number for the descriptor it holds.
    Result<Source> source = OpenSource(invocation, options->name);
    if (!source) {
        ReportFailure(source.Error());
        return ExitRefused;
    }
    const StreamFacts& facts = source->facts.exact;
    const int fd = source->file.file.Get();
    const std::string stem = PathStem(options->name), extension = PathExtension(options->name);
    // The tags are read from the source now, since the plan gives each part a tag of its own; the
    // stem goes along for the planner's use.
    const std::optional<std::vector<SplitPart>> parts =
        FindParts(*options, *source, {ReadTagTexts(fd, facts.layout), stem});
    if (!parts)
        return ExitRefused;
    // Names are checked before the folder is made, so a clash or a refused place leaves no new
    // folder behind.
    const std::optional<std::vector<std::string>> names = NamesOf(*options, *parts, extension, fd);
    if (!names)
        return ExitRefused;
    // Placed after the checks and before the first change on disk: a dry run still tells of
    // clashing names, but makes neither folders nor files.
    if (options->dryRun) {
        ListParts(facts, *parts, *names, options->json);
        return ExitSuccess;
    }
    // With no --dir there is nothing to make, and the error counts as 0.
    if (const int error = options->dir.empty() ? 0 : MakeFolders(options->dir); error != 0) {
        ReportSystemError("create the folder", options->dir, error);
        return ExitRefused;
    }
    // WriteSplit fills this in, and it is read after a failure too: ReportWriteFailure asks it
    // whether replaced files hold new bytes.
    SplitWritten written;
    const SplitWriting writing{.tags = options->tags, .sourceTags = options->sourceTags, .replace = options->force};
    if (Done done = WriteSplit(source->facts, source->Ref(), *parts, *names, options->dir, writing, written); !done) {
        ReportWriteFailure(*options, done.Error(), written);
        return ExitRefused;
    }
    // Warnings and lost attributes do not change the exit status, since the parts themselves have
    // been written.
    for (const SplitWritten::Warning& warning : written.warnings)
        Report(PrintableName(warning.name) + ": " + warning.words);
    for (const NamedLosses& lost : written.losses)
        for (const AttributeLoss& loss : lost.losses)
            Warn(lost.name, "could not keep its " + DescribeLosses({loss}));
    // The list comes only after the writing has succeeded, so a failed run puts no names on
    // standard output that a script might take for finished parts.
    ListParts(facts, *parts, *names, options->json);
    return ExitSuccess;
}

} // namespace korvane::cli
