// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli extract SOURCE OUTPUT (FIRST LAST | --from TIME --to TIME) [--force]:
// frames FIRST..LAST of SOURCE into OUTPUT, by the frame rule of --frames. The
// pattern rule extracts exactly as the selection dialog does, and knows no times.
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

// The range the command line names: FIRST and LAST, or times in milliseconds, the
// last of them left out for a range that runs to the end.
struct NamedRange {
    bool byTime = false;
    std::optional<std::int64_t> from, to;
    std::optional<std::int64_t> first, last;

    // FIRST and LAST in a stream of these facts.
    std::pair<std::int64_t, std::int64_t> Frames(const StreamFacts& facts) const
    {
        if (!byTime)
            return {*first, *last};
        return {FrameHoldingSample(facts, SampleAt(facts, *from)),
                to ? FrameHoldingSample(facts, SampleAt(facts, *to) - 1) : facts.frameCount};
    }
};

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
        Report("the byte-pattern rule knows no times: give FIRST and LAST, or leave out --frames=pattern");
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
            Report("a TIME is seconds (90.5) or [h:]mm:ss[.fff]");
            return ExitUsage;
        }
    } else {
        // A word that is no number at all is a wrong command line; a number too
        // large for a frame number is a range no file holds.
        for (const std::string& word : {invocation.operands[2], invocation.operands[3]}) {
            std::string_view digits = word;
            if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
                digits.remove_prefix(1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
                Report("FIRST and LAST are frame numbers, not '" + PrintableName(word) + "'");
                return ExitUsage;
            }
        }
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
    if (output == "-") {
        std::optional<Source> source = AnalyseOpened(invocation, name, std::move(*opened));
        if (!source)
            return ExitRefused;
        const std::pair<std::int64_t, std::int64_t> frames = range.Frames(source->facts.exact);
        const std::int64_t first = frames.first, last = frames.second;
        if (byTime && range.to && !(*range.to > *range.from)) {
            Report(std::string(WrongFramesText) + " --to must come after --from");
            return ExitRefused;
        }
        const std::int64_t count = source->facts.frameCount;
        if (!(1 <= first && first <= last && last <= count)) {
            Report(std::string(WrongFramesText) + " " + PrintableName(name) + " has " + NumberToText(count) +
                   " frames; FIRST and LAST must satisfy 1 <= FIRST <= LAST <= " + NumberToText(count));
            return ExitRefused;
        }
        return WriteToStandardOutput(output,
                                     [&](int fd) {
                                         std::string warning;
                                         bool done = ExtractOnto(*source, first, last, fd, "standard output", &warning);
                                         if (done && !warning.empty())
                                             ReportAbout("standard output", warning);
                                         return done;
                                     })
                   ? ExitSuccess
                   : ExitRefused;
    }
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
    if (byTime && range.to && !(*range.to > *range.from)) {
        Report(std::string(WrongFramesText) + " --to must come after --from");
        return ExitRefused;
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
