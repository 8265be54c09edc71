// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli gain FILE... (--db DB | --normalize [--target LUFS] [--album] | --undo
// | --tag-only) [-o OUTPUT] [--allow-clipping] [--fade-in TIME] [--fade-out TIME]:
// the level of each file changed without decoding it, by whole steps of its gain
// fields (1.5 dB in Layer III, about 2 dB in Layer I and II), with mp3gain's undo
// record; or ReplayGain 2.0 tags written and the audio left alone.
//
// Each file is written anew through one plan: beside itself and put in its place
// whole, with its attributes, or as OUTPUT. A failure leaves every file as it was.

#include "cli/Commands.h"
#include "cli/FadeOptions.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/edit/WritePlan.h"
#include "engine/files/CopyBlocks.h"
#include "engine/files/KeptAttributes.h"
#include "engine/files/RegularFile.h"
#include "engine/level/GainEdits.h"
#include "engine/level/GainPlan.h"
#include "engine/level/ReplayGainTags.h"
#include "engine/support/Posix.h"
#include "engine/tracks/PartTags.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::cli {

namespace {

std::string Decibels(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", value);
    return text;
}

std::string StepsText(int steps, int layer)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely of a chain of
    // concatenations that begins with a literal.
    std::string text = steps > 0 ? "+" : "";
    text += std::to_string(steps);
    text += std::abs(steps) == 1 ? " step (" : " steps (";
    text += Decibels(steps * GainStepDecibels(layer));
    text += ")";
    return text;
}

// What the command line asks of every file.
struct Request {
    enum class Kind { Decibels, Normalize, Undo, TagOnly, FadesOnly } kind = Kind::FadesOnly;
    double decibels = 0;
    double target = ReplayGainReference;
    bool album = false, allowClipping = false;
    FadeRequest fades;
    std::optional<std::string> output;
};

std::optional<double> ParseNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The request, or nothing when the command line is wrong (told).
std::optional<Request> ReadRequest(const Invocation& invocation)
{
    Request request;
    int kinds = 0;
    if (std::optional<std::string> db = invocation.Value("--db")) {
        std::optional<double> value = ParseNumber(*db);
        if (!value) {
            Report("--db takes a number of dB, not '" + PrintableName(*db) + "'");
            return std::nullopt;
        }
        request.kind = Request::Kind::Decibels, request.decibels = *value, ++kinds;
    }
    if (invocation.Has("--normalize"))
        request.kind = Request::Kind::Normalize, ++kinds;
    if (invocation.Has("--undo"))
        request.kind = Request::Kind::Undo, ++kinds;
    if (invocation.Has("--tag-only"))
        request.kind = Request::Kind::TagOnly, ++kinds;
    if (kinds > 1) {
        Report("give one of --db, --normalize, --undo and --tag-only");
        return std::nullopt;
    }
    if (std::optional<std::string> target = invocation.Value("--target")) {
        std::optional<double> value = ParseNumber(*target);
        if (!value || request.kind != Request::Kind::Normalize) {
            Report(value ? "--target goes with --normalize"
                         : "--target takes a loudness in LUFS, not '" + PrintableName(*target) + "'");
            return std::nullopt;
        }
        request.target = *value;
    }
    request.album = invocation.Has("--album");
    if (request.album && request.kind != Request::Kind::Normalize && request.kind != Request::Kind::TagOnly) {
        Report("--album goes with --normalize or --tag-only");
        return std::nullopt;
    }
    request.allowClipping = invocation.Has("--allow-clipping");
    std::optional<FadeRequest> fadeRequest = ReadFades(invocation);
    if (!fadeRequest)
        return std::nullopt;
    request.fades = *fadeRequest;
    const bool fades = request.fades.Any();
    if (kinds == 0 && !fades) {
        Report("gain needs --db DB, --normalize, --undo, --tag-only or a fade");
        return std::nullopt;
    }
    if (fades && (request.kind == Request::Kind::TagOnly || request.kind == Request::Kind::Undo)) {
        Report("a fade changes the audio, which --tag-only and --undo do not");
        return std::nullopt;
    }
    request.output = invocation.Value("--output");
    if (request.output && invocation.operands.size() != 1) {
        Report("-o OUTPUT takes one FILE; without it every FILE is changed in place");
        return std::nullopt;
    }
    return request;
}

// Where a file's new content goes: OUTPUT, or the file itself.
Result<NewFile> StartWriting(const Request& request, const Source& source, bool force)
{
    if (request.output)
        return StartOutput(*request.output, source.file.file.Get(), force);
    struct stat status {};
    if (!StatusOf(source.file.file.Get(), status))
        return Fail(FailureKind::ReadFailed, errno, source.name, FileRole::Source);
    Result<NewFile> file = NewFile::Beside(source.name, Placing::Replace, &status);
    if (!file)
        file.Error().file = source.name;
    return file;
}

Done Finish(NewFile& file, const Request& request, const Source& source)
{
    const std::string& name = request.output ? *request.output : source.name;
    return PlaceOutput(file, name);
}

// The file with a new leading ID3v2 tag of ReplayGain frames, and everything after
// its old ID3v2 tags as it was.
bool WriteTags(const Request& request, const Source& source, const ReplayGainValues& values, bool force)
{
    const StreamLayout& layout = *LayoutOf(source.facts);
    if (layout.riff) {
        ReportAbout(source.name, "its stream lies in a RIFF/WAVE file, which takes no ID3v2 tag in front");
        return false;
    }
    const int fd = source.file.file.Get();
    const std::vector<std::uint8_t> old = ReadLeadingTag(fd, layout);
    const std::vector<std::uint8_t> tag = RenderReplayGainTag(values, old.empty() ? nullptr : &old);
    Result<NewFile> out = StartWriting(request, source, force);
    if (!out) {
        ReportFailure(out.Error());
        return false;
    }
    if (WriteAll(out->Fd(), tag.data(), tag.size()) != 0 ||
        ::lseek(fd, static_cast<off_t>(layout.id3v2Bytes), SEEK_SET) < 0) {
        ReportSystemError("write", request.output.value_or(source.name), errno);
        return false;
    }
    std::int64_t written = 0;
    if (Done copied = CopyBlocks(fd, out->Fd(), written); !copied) {
        Failure failure = copied.Error();
        failure.file = failure.Is(FailureKind::ReadFailed) ? source.name : request.output.value_or(source.name);
        ReportFailure(failure);
        return false;
    }
    if (Done placed = Finish(*out, request, source); !placed) {
        ReportFailure(placed.Error());
        return false;
    }
    return true;
}

// The steps the request asks of a file; tells why there are none.
std::optional<int> AskedSteps(const Request& request, const Source& source, const Loudness* loudness,
                              const TrailingTags& trailing)
{
    const int layer = FirstAudioFrame(source.facts).value_or(FrameHeader{}).layer;
    switch (request.kind) {
    case Request::Kind::Decibels: {
        const int steps = StepsForDecibels(request.decibels, layer);
        if (std::abs(steps * GainStepDecibels(layer) - request.decibels) > 1e-9)
            ReportAbout(source.name, "--db " + Decibels(request.decibels) +
                                         " rounded to the nearest whole step: " + StepsText(steps, layer));
        return steps;
    }
    case Request::Kind::Normalize: {
        bool lowered = false;
        const int steps = NormalizeSteps(*loudness, request.target, layer, request.allowClipping, lowered);
        if (loudness->Silent())
            ReportAbout(source.name, "it is silent; its level is left as it is");
        else if (lowered)
            ReportAbout(source.name, "lowered to " + StepsText(steps, layer) +
                                         " so that its true peak stays below -1 dBTP (--allow-clipping lets it clip)");
        return steps;
    }
    case Request::Kind::Undo: {
        const std::optional<GainUndo> undo = trailing.Undo();
        if (!undo) {
            ReportAbout(source.name, "it has no undo record (MP3GAIN_UNDO) to undo");
            return std::nullopt;
        }
        if (undo->left != undo->right || undo->wrapped) {
            ReportAbout(source.name, "its undo record " + GainUndoText(*undo) +
                                         " changes its channels apart or wrapped their fields, which cannot be "
                                         "undone exactly here");
            return std::nullopt;
        }
        return undo->left;
    }
    default: return 0;
    }
}

// Changes the gain of one file; tells what was done or why not.
bool ChangeGain(const Request& request, const Source& source, const Loudness* loudness, bool force)
{
    const StreamFacts& facts = source.facts.exact;
    const int fd = source.file.file.Get();
    const int layer = facts.first.layer;
    Result<TrailingTags> trailing = ReadTrailingTags(fd, facts);
    if (!trailing) {
        trailing.Error().file = source.name;
        ReportFailure(trailing.Error());
        return false;
    }
    const std::optional<int> asked = AskedSteps(request, source, loudness, *trailing);
    if (!asked)
        return false;
    const bool undoing = request.kind == Request::Kind::Undo;
    // The undo record of a change as it is written.
    auto recorded = [&](const GainChoice& choice) {
        TrailingTags tags = *trailing;
        if (request.kind != Request::Kind::FadesOnly || choice.steps != 0)
            RecordGain(tags, choice, layer, undoing && choice.steps == choice.asked);
        return tags.Render();
    };
    const auto rate = facts.first.sampleRate;
    FadeEdit fade = request.fades.Edit(rate);
    const PlanSource planSource{fd, &facts, source.name, FileRole::Source};
    // Writes the file through `gain`, the fades and `trailing`; false when it failed (told).
    auto write = [&](FrameEdit& gain, auto trailing, Result<NewFile>& out) {
        out = StartWriting(request, source, force);
        if (!out) {
            ReportFailure(out.Error());
            return false;
        }
        // A gain keeps every frame's length: the output takes what the source takes.
        out->Reserve(facts.layout.fileSize);
        std::vector<FrameEdit*> edits = {&gain};
        if (request.fades.Any())
            edits.push_back(&fade);
        const Plan plan = GainPlan(planSource, edits, std::move(trailing));
        Result<PlanWritten> written = WriteGainPlan(plan, out->Fd());
        if (!written) {
            Failure failure = written.Error();
            if (failure.role == FileRole::Output)
                failure.file = request.output.value_or(source.name);
            ReportFailure(failure);
            return false;
        }
        return true;
    };

    // The steps asked for are written in the pass that reads every frame's gain
    // fields, which alone tell whether they fit; only where they do not is the file
    // written again, with the steps that do. The file written first is dropped then,
    // before it takes any name.
    GatheringGainEdit gathering(*asked);
    GainChoice choice;
    Result<NewFile> out = Fail(FailureKind::Cancelled);
    const std::function<std::vector<std::uint8_t>()> madeTrailing = [&] {
        choice = ChooseGainWithin(gathering.Fields(), layer, *asked);
        return recorded(choice);
    };
    if (!write(gathering, madeTrailing, out))
        return false;
    if (gathering.Unreadable()) {
        out->Abandon();
        Failure failure = UnreadableGainFields();
        failure.file = source.name;
        ReportFailure(failure);
        return false;
    }
    if (choice.Limited()) {
        out->Abandon();
        const bool up = choice.asked > choice.steps;
        ReportAbout(source.name, "a change of " + StepsText(choice.asked, layer) + " would take a gain field " +
                                     (up ? "past its loudest" : "past its quietest") + "; limited to " +
                                     StepsText(choice.steps, layer) + ", the most that fits every frame");
        GainEdit limited(choice.steps);
        if (!write(limited, recorded(choice), out))
            return false;
    }
    if (Done placed = Finish(*out, request, source); !placed) {
        ReportFailure(placed.Error());
        return false;
    }
    std::string done = undoing ? "undone: " + StepsText(choice.steps, layer) : StepsText(choice.steps, layer);
    done += request.fades.Text(rate);
    std::fputs((PrintableName(request.output.value_or(source.name)) + ": " + done + "\n").c_str(), stdout);
    return true;
}

} // namespace

int RunGain(const Invocation& invocation)
{
    if (!invocation.ExactFrames()) {
        Report("gain changes the gain fields of whole frames, which needs the exact frames; leave out "
               "--frames=pattern");
        return ExitUsage;
    }
    const std::optional<Request> request = ReadRequest(invocation);
    if (!request)
        return ExitUsage;
    Result<std::vector<Source>> opened = OpenSources(invocation);
    if (!opened) {
        ReportFailure(opened.Error());
        return ExitRefused;
    }
    std::vector<Source>& sources = *opened;
    std::optional<LoudnessReport> report;
    if (request->kind == Request::Kind::Normalize || request->kind == Request::Kind::TagOnly) {
        Result<LoudnessReport> measured = MeasureSources(sources);
        if (!measured) {
            ReportFailure(measured.Error());
            return ExitRefused;
        }
        report = std::move(*measured);
    }
    const bool force = invocation.Has("--force");
    int status = ExitSuccess;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Loudness* loudness = report ? (request->album ? &report->album : &report->files[i]) : nullptr;
        bool done;
        if (request->kind == Request::Kind::TagOnly) {
            ReplayGainValues values;
            values.trackGain = report->files[i].ReplayGain();
            values.trackPeak = report->files[i].truePeak;
            if (request->album) {
                values.albumGain = report->album.ReplayGain();
                values.albumPeak = report->album.truePeak;
            }
            done = WriteTags(*request, sources[i], values, force);
            if (done) {
                std::string line = PrintableName(request->output.value_or(sources[i].name)) + ":";
                for (const auto& [name, text] : ReplayGainTexts(values))
                    line.append(" ").append(name).append("=").append(text);
                std::fputs((line + "\n").c_str(), stdout);
            }
        } else {
            done = ChangeGain(*request, sources[i], loudness, force);
        }
        if (!done)
            status = ExitRefused;
    }
    return status;
}

} // namespace korvane::cli
