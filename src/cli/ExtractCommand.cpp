// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli extract SOURCE OUTPUT (FIRST LAST | --from TIME --to TIME) [--force]:
// frames FIRST..LAST of SOURCE into OUTPUT, by the frame rule of --frames, or the
// samples from --from up to (not with) --to of what a gapless decoder plays: exactly
// those in Layer III, the frames that hold them in Layer I and II. The pattern rule
// extracts exactly as the selection dialog does, and knows no times.
//
// The source is opened once and probed, counted and copied through that one
// descriptor. The output is written as a new file beside OUTPUT that has no name
// until it is whole, and is then given OUTPUT's name (or, with --force, put in the
// place of the existing OUTPUT in one step): a failure or an interruption leaves no
// output and no fragment, and an OUTPUT that existed keeps its old bytes.

#include "cli/Commands.h"
#include "cli/FadeOptions.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/support/TextRoutines.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace korvane::cli {

namespace {

// The range the command line names: FIRST and LAST, or times, the last of them left
// out for a range that runs to the end.
struct NamedRange {
    bool byTime = false;
    std::optional<TypedTime> from, to;
    std::optional<std::int64_t> first, last;
    FadeRequest fades;

    // The samples [from, to) of what a gapless decoder plays of a stream of these facts.
    std::pair<std::int64_t, std::int64_t> Samples(const StreamFacts& facts) const
    {
        return {from ? SampleAt(facts, *from) : 0, to ? SampleAt(facts, *to) : facts.PlayableSamples()};
    }
    // FIRST and LAST in a stream of these facts.
    std::pair<std::int64_t, std::int64_t> Frames(const StreamFacts& facts) const
    {
        if (!byTime)
            return {*first, *last};
        const auto [a, b] = Samples(facts);
        return FramesHoldingSamples(facts, a, b);
    }
};

// Why the times of `range` name no samples of the source: one that lies past its
// end, or an empty range, told with the source's duration. Nothing when they are right.
std::optional<std::string> TimesRefusal(const std::string& name, const StreamFacts& facts, const NamedRange& range,
                                        const std::string& fromText, const std::string& toText)
{
    const auto [from, to] = range.Samples(facts);
    const std::int64_t playable = facts.PlayableSamples();
    if (from >= playable)
        return LastsText(name, facts) + "--from " + fromText + " lies at or past its end";
    if (to > playable)
        return LastsText(name, facts) + "--to " + toText + " lies past its end";
    if (to <= from)
        return LastsText(name, facts) + "the range from " + fromText + " to " + toText + " is empty";
    return std::nullopt;
}

// Gives the output, on a thread of its own, the room that the frames of the range
// are guessed to take by the first frames of the source, read through a descriptor
// of its own. Nothing when no thread can be had: the output then finds its room as
// it is written.
std::optional<std::thread> StartReserving(NewFile& file, int source, const NamedRange& range)
{
    auto reader = std::make_shared<FileDescriptor>(::fcntl(source, F_DUPFD_CLOEXEC, 0));
    if (!reader->IsOpen())
        return std::nullopt;
    try {
        return std::thread([reader, range, &file] {
            StreamGlance glance;
            if (!GlanceAtStream(reader->Get(), glance))
                return;
            StreamFacts guessed;
            guessed.found = true;
            guessed.first = glance.first;
            guessed.frameCount = glance.frames;
            const auto [first, last] = range.Frames(guessed);
            // A range the count will refuse takes no room.
            if (first >= 1 && first <= last)
                file.Reserve(glance.RangeBytes(first, last));
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// FIRST or LAST as typed: a whole number, one too large for 32 bits taken as one
// beyond any frame count (and one too small as one before the first frame), so that
// it is refused by the count; nothing when it is no whole number.
std::optional<std::int64_t> FrameOperand(std::string_view text)
{
    if (std::optional<std::int32_t> number = ParseFrameNumber(text))
        return *number;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || negative))
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// Tells why the range asked for is not one of the source's, and true then: times
// past its end or an empty range, or frames beyond its count.
bool RangeRefused(const Invocation& invocation, const std::string& name, const Source& source, const NamedRange& range)
{
    if (range.byTime) {
        const std::optional<std::string> refusal =
            TimesRefusal(name, source.facts.exact, range, invocation.Value("--from").value_or("0"),
                         invocation.Value("--to").value_or("the end"));
        if (refusal)
            Report(std::string(WrongFramesText) + " " + *refusal);
        return refusal.has_value();
    }
    const auto [first, last] = range.Frames(source.facts.exact);
    const std::int64_t count = source.facts.frameCount;
    if (1 <= first && first <= last && last <= count)
        return false;
    Report(std::string(WrongFramesText) + " " + PrintableName(name) + " has " + NumberToText(count) +
           " frames; FIRST and LAST must satisfy 1 <= FIRST <= LAST <= " + NumberToText(count));
    return true;
}

// Writes the range asked for onto `fd`: the samples of the times, or the frames.
// Tells why not; a line for the user about what was written is left in `warning`.
bool WriteRange(const Source& source, const NamedRange& range, int fd, const std::string& outputName,
                std::string& warning)
{
    // Samples [from, to), or frames first..last.
    const auto [begin, end] = range.byTime ? range.Samples(source.facts.exact) : range.Frames(source.facts.exact);
    FadeEdit fade = range.fades.Edit(ClockOf(source.facts).value_or(SourceClock{}).rate);
    std::vector<FrameEdit*> edits;
    if (range.fades.Any())
        edits.push_back(&fade);
    const Result<Extracted> written = range.byTime ? ExtractSamplesOnto(source, begin, end, fd, outputName, edits)
                                                   : ExtractOnto(source, begin, end, fd, outputName, edits);
    if (!written) {
        ReportFailure(written.Error());
        return false;
    }
    warning = written->warning;
    return true;
}

} // namespace

namespace {

// The range the command line asks for, by times or by frame numbers; tells why it
// is no range and gives nothing then.
std::optional<NamedRange> ReadRange(const Invocation& invocation)
{
    const bool byTime = invocation.Has("--from") || invocation.Has("--to");
    if (byTime && !invocation.ExactFrames()) {
        Report("the byte-pattern rule knows no times: give FIRST and LAST, or leave out --frames=pattern");
        return std::nullopt;
    }
    if (byTime == (invocation.operands.size() == 4)) {
        Report("usage: give either FIRST and LAST or --from TIME --to TIME");
        return std::nullopt;
    }
    NamedRange range;
    range.byTime = byTime;
    std::optional<FadeRequest> fades = ReadFades(invocation);
    if (!fades)
        return std::nullopt;
    range.fades = *fades;
    if (byTime) {
        range.from = ParseTime(invocation.Value("--from").value_or("0"));
        const std::optional<std::string> to = invocation.Value("--to");
        if (to)
            range.to = ParseTime(*to);
        if (!range.from || (to && !range.to)) {
            Report(TypedTimeFormsText);
            return std::nullopt;
        }
        return range;
    }
    // A word that is no number at all is a wrong command line; a number too large
    // for a frame number is a range no file holds.
    for (const std::string& word : {invocation.operands[2], invocation.operands[3]}) {
        std::string_view digits = word;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
            digits.remove_prefix(1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            Report("FIRST and LAST are frame numbers, not '" + PrintableName(word) + "'");
            return std::nullopt;
        }
    }
    range.first = FrameOperand(invocation.operands[2]);
    range.last = FrameOperand(invocation.operands[3]);
    if (!range.first || !range.last) {
        Report(std::string(WrongFramesText) + " FIRST and LAST must be whole numbers");
        return std::nullopt;
    }
    return range;
}

// The range of the opened source written to standard output (OUTPUT "-").
int ExtractToStandardOutput(const Invocation& invocation, const std::string& name, OpenedFile opened,
                            const NamedRange& range)
{
    Result<Source> source = AnalyseOpened(invocation, name, std::move(opened));
    if (!source) {
        ReportFailure(source.Error());
        return ExitRefused;
    }
    if (RangeRefused(invocation, name, *source, range))
        return ExitRefused;
    const bool written = WriteToStandardOutput([&](int fd) {
        std::string warning;
        const bool done = WriteRange(*source, range, fd, "standard output", warning);
        if (done && !warning.empty())
            ReportAbout("standard output", warning);
        return done;
    });
    return written ? ExitSuccess : ExitRefused;
}

// The range of the opened source written as the file `output`, whole or not at all.
int ExtractToFile(const Invocation& invocation, const std::string& name, OpenedFile opened, const NamedRange& range,
                  const std::string& output)
{
    // The output is made before the source is counted, and while it is counted it is
    // given the room its frames are guessed to take: writing into room already found
    // is far quicker than finding it on the way. What is wrong with the output is told
    // after what is wrong with the source, as when it is made afterwards.
    Result<NewFile> out = StartOutput(output, opened.file.Get(), invocation.Has("--force"));
    std::optional<std::thread> reserving;
    if (invocation.ExactFrames() && out)
        reserving = StartReserving(*out, opened.file.Get(), range);
    Result<Source> source = AnalyseOpened(invocation, name, std::move(opened));
    if (reserving)
        reserving->join();
    if (!source) {
        ReportFailure(source.Error());
        return ExitRefused;
    }
    if (RangeRefused(invocation, name, *source, range))
        return ExitRefused;
    if (!out) {
        ReportFailure(out.Error());
        return ExitRefused;
    }
    std::string warning;
    if (!WriteRange(*source, range, out->Fd(), output, warning))
        return ExitRefused;
    if (Done placed = PlaceOutput(*out, output); !placed) {
        ReportFailure(placed.Error());
        return ExitRefused;
    }
    if (!warning.empty())
        ReportAbout(output, warning);
    return ExitSuccess;
}

} // namespace

int RunExtract(const Invocation& invocation)
{
    const std::string& name = invocation.operands[0];
    const std::string& output = invocation.operands[1];
    const std::optional<NamedRange> range = ReadRange(invocation);
    if (!range)
        return ExitUsage;
    Result<OpenedFile> opened = OpenFile(name);
    if (!opened) {
        ReportFailure(opened.Error());
        return ExitRefused;
    }
    if (output == "-" && StandardOutputRefused(opened->file.Get(), name))
        return ExitRefused;
    if (output == "-")
        return ExtractToStandardOutput(invocation, name, std::move(*opened), *range);
    return ExtractToFile(invocation, name, std::move(*opened), *range, output);
}

} // namespace korvane::cli
