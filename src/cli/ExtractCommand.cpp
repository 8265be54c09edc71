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
#include "cli/SourceFiles.h"

#include "engine/support/TextRoutines.h"

#include <fcntl.h>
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
            file.Reserve(glance.RangeBytes(first, last));
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace

int RunExtract(const Invocation& invocation)
{
    const std::string& name = invocation.operands[0];
    const std::string& output = invocation.operands[1];
    bool byTime = invocation.Has("--from") || invocation.Has("--to");
    if (byTime && !invocation.ExactFrames()) {
        Report("the window's frame rule knows no times: give FIRST and LAST, or leave out --frames=pattern");
        return ExitUsage;
    }
    if (byTime == (invocation.operands.size() == 4)) {
        Report("usage: give either FIRST and LAST or --from TIME --to TIME");
        return ExitUsage;
    }
    NamedRange range;
    range.byTime = byTime;
    if (byTime) {
        range.from = ParseTime(invocation.Value("--from").value_or("0"));
        const std::optional<std::string> to = invocation.Value("--to");
        if (to)
            range.to = ParseTime(*to);
        if (!range.from || (to && !range.to)) {
            Report(TypedTimeFormsText);
            return ExitUsage;
        }
    } else {
        range.first = ParseFrameNumber(invocation.operands[2]);
        range.last = ParseFrameNumber(invocation.operands[3]);
        if (!range.first || !range.last) {
            Report(std::string(WrongFramesText) + " FIRST and LAST must be whole numbers");
            return ExitRefused;
        }
    }

    std::optional<OpenedFile> opened = OpenFile(name);
    if (!opened)
        return ExitRefused;
    // The output is made before the source is counted, and while it is counted it is
    // given the room its frames are guessed to take: writing into room already found
    // is far quicker than finding it on the way. What is wrong with the output is told
    // after what is wrong with the source, as when it is made afterwards.
    OutputStart start = MakeOutput(output, opened->file.Get(), invocation.Has("--force"));
    std::optional<std::thread> reserving;
    if (invocation.ExactFrames() && start.file)
        reserving = StartReserving(*start.file, opened->file.Get(), range);
    std::optional<Source> source = AnalyseOpened(invocation, name, std::move(*opened));
    if (reserving)
        reserving->join();
    if (!source)
        return ExitRefused;
    const std::int64_t count = source->facts.frameCount;
    if (byTime) {
        const std::optional<std::string> refusal =
            TimesRefusal(name, source->facts.exact, range, invocation.Value("--from").value_or("0"),
                         invocation.Value("--to").value_or("the end"));
        if (refusal) {
            Report(std::string(WrongFramesText) + " " + *refusal);
            return ExitRefused;
        }
        const auto [from, to] = range.Samples(source->facts.exact);
        std::optional<NewFile> out = TakeOutput(start, output);
        return out && ExtractSamplesOnto(*source, from, to, out->Fd(), output) && PlaceOutput(*out, output)
                   ? ExitSuccess
                   : ExitRefused;
    }
    const auto [first, last] = range.Frames(source->facts.exact);
    if (!(1 <= first && first <= last && last <= count)) {
        Report(std::string(WrongFramesText) + " " + PrintableName(name) + " has " + NumberToText(count) +
               " frames; FIRST and LAST must satisfy 1 <= FIRST <= LAST <= " + NumberToText(count));
        return ExitRefused;
    }
    std::string warning;
    std::optional<NewFile> out = TakeOutput(start, output);
    bool written = out && ExtractOnto(*source, first, last, out->Fd(), output, &warning) && PlaceOutput(*out, output);
    if (written && !warning.empty())
        ReportAbout(output, warning);
    return written ? ExitSuccess : ExitRefused;
}

} // namespace korvane::cli
