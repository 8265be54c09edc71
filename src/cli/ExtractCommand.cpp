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

#include "support/TextRoutines.h"

#include <fcntl.h>
#include <memory>
#include <system_error>
#include <thread>

namespace korvane::cli {

namespace {

// Gives the output, on a thread of its own, the room that the frames of the range
// are guessed to take by the first frames of the source, read through a descriptor
// of its own. Nothing when no thread can be had: the output then finds its room as
// it is written.
std::optional<std::thread> StartReserving(NewFile& file, int source, bool byTime, std::optional<std::int64_t> from,
                                          std::optional<std::int64_t> to, bool toEnd,
                                          std::optional<std::int64_t> first, std::optional<std::int64_t> last)
{
    auto reader = std::make_shared<FileDescriptor>(::fcntl(source, F_DUPFD_CLOEXEC, 0));
    if (!reader->IsOpen())
        return std::nullopt;
    try {
        return std::thread([=, &file] {
            StreamGlance glance;
            if (!GlanceAtStream(reader->Get(), glance))
                return;
            const std::int64_t perFrame = glance.first.samplesPerFrame, rate = glance.first.sampleRate;
            auto frameAt = [&](std::int64_t milliseconds) { return milliseconds * rate / 1000 / perFrame + 1; };
            const std::int64_t a = byTime ? frameAt(*from) : *first;
            const std::int64_t b = byTime ? (toEnd ? glance.frames : frameAt(*to)) : *last;
            file.Reserve(glance.RangeBytes(a, b));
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
    // Times in milliseconds; without --to the range runs to the end.
    std::optional<std::int64_t> from, to;
    std::optional<std::int64_t> first, last;
    const bool toEnd = !invocation.Has("--to");
    if (byTime) {
        from = ParseTime(invocation.Value("--from").value_or("0"));
        to = toEnd ? std::optional<std::int64_t>(0) : ParseTime(*invocation.Value("--to"));
        if (!from || !to) {
            Report("a TIME is seconds (90.5) or [h:]mm:ss[.fff]");
            return ExitUsage;
        }
    } else {
        first = ParseFrameNumber(invocation.operands[2]);
        last = ParseFrameNumber(invocation.operands[3]);
        if (!first || !last) {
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
        reserving = StartReserving(*start.file, opened->file.Get(), byTime, from, to, toEnd, first, last);
    std::optional<Source> source = AnalyseOpened(invocation, name, std::move(*opened));
    if (reserving)
        reserving->join();
    if (!source)
        return ExitRefused;
    const std::int64_t count = source->facts.frameCount;
    if (byTime) {
        const StreamFacts& facts = source->facts.exact;
        first = FrameHoldingSample(facts, SampleAt(facts, *from));
        last = toEnd ? count : FrameHoldingSample(facts, SampleAt(facts, *to) - 1);
        if (!toEnd && !(*to > *from)) {
            Report(std::string(WrongFramesText) + " --to must come after --from");
            return ExitRefused;
        }
    }
    if (!(1 <= *first && *first <= *last && *last <= count)) {
        Report(std::string(WrongFramesText) + " " + PrintableName(name) + " has " + NumberToText(count) +
               " frames; FIRST and LAST must satisfy 1 <= FIRST <= LAST <= " + NumberToText(count));
        return ExitRefused;
    }
    std::string warning;
    std::optional<NewFile> out = TakeOutput(start, output);
    bool written = out && ExtractOnto(*source, *first, *last, out->Fd(), output, &warning) && PlaceOutput(*out, output);
    if (written && !warning.empty())
        ReportAbout(output, warning);
    return written ? ExitSuccess : ExitRefused;
}

} // namespace korvane::cli
