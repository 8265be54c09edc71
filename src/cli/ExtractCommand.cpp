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


namespace korvane::cli {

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

    std::optional<Source> source = OpenSource(invocation, name);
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
    bool written = WriteWhole(output, *source, invocation.Has("--force"),
                              [&](int fd) { return ExtractOnto(*source, *first, *last, fd, output, &warning); });
    if (written && !warning.empty())
        ReportAbout(output, warning);
    return written ? ExitSuccess : ExitRefused;
}

} // namespace korvane::cli
