// korvane-cli split SOURCE (--every DURATION | --at T1,T2,...) [--dir DIR] [--force]:
// SOURCE cut into parts of whole frames, STEM-001.EXT, STEM-002.EXT, ..., each an
// exact extraction. Together their frames are the source's frames, each once.

#include "cli/Commands.h"
#include "cli/SourceFiles.h"

#include "support/TextRoutines.h"
#include "transfer/engine/FileIdentity.h"

#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace korvane::cli {

namespace {

// The first frames of the parts after the first, in order, from the cut times.
std::vector<std::int64_t> PartStarts(const StreamFacts& facts, const std::vector<double>& cuts)
{
    std::vector<std::int64_t> starts;
    for (double cut : cuts) {
        std::int64_t sample = SampleAt(facts, cut);
        std::int64_t frame = sample / facts.first.samplesPerFrame + 1;
        if (frame <= 1 || frame > facts.frameCount || (!starts.empty() && frame <= starts.back()))
            continue;
        starts.push_back(frame);
    }
    return starts;
}

std::string PartName(const std::string& dir, const std::string& source, std::size_t number)
{
    std::string base = source.substr(source.rfind('/') == std::string::npos ? 0 : source.rfind('/') + 1);
    std::size_t dot = base.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
    char digits[32];
    std::snprintf(digits, sizeof digits, "-%03zu", number);
    return (dir.empty() ? std::string() : dir + "/") + stem + digits + ext;
}

} // namespace

int RunSplit(const Invocation& invocation)
{
    if (!invocation.ExactFrames()) {
        Report("the window's frame rule knows no times: split needs the exact frames; leave out --frames=pattern");
        return ExitUsage;
    }
    const std::string& name = invocation.operands[0];
    std::optional<std::string> every = invocation.Value("--every"), at = invocation.Value("--at");
    if (every.has_value() == at.has_value()) {
        Report("usage: give either --every DURATION or --at T1,T2,...");
        return ExitUsage;
    }
    std::vector<double> times;
    std::optional<double> step;
    if (every) {
        step = ParseTime(*every);
        if (!step || !(*step > 0)) {
            Report("--every takes a duration above 0: seconds (90.5) or [h:]mm:ss[.fff]");
            return ExitUsage;
        }
    } else {
        std::string_view list = *at;
        while (true) {
            std::size_t comma = list.find(',');
            std::optional<double> time = ParseTime(list.substr(0, comma));
            if (!time) {
                Report("--at takes times separated by commas: seconds (90.5) or [h:]mm:ss[.fff]");
                return ExitUsage;
            }
            times.push_back(*time);
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
    }

    std::optional<Source> source = OpenSource(invocation, name);
    if (!source)
        return ExitRefused;
    const StreamFacts& facts = source->facts.exact;
    if (step) {
        double duration = facts.DurationSeconds();
        for (double t = *step; t < duration; t += *step)
            times.push_back(t);
    }
    std::vector<std::int64_t> starts = PartStarts(facts, times);
    starts.insert(starts.begin(), 1);
    starts.push_back(facts.frameCount + 1);

    // Every part is checked before any is written, so a refused one leaves none.
    std::string dir = invocation.Value("--dir").value_or("");
    std::vector<std::string> names;
    std::optional<FileIdentity> sourceIdentity = IdentityOf(source->file.file.Get());
    for (std::size_t part = 1; part < starts.size(); ++part) {
        names.push_back(PartName(dir, name, part));
        struct stat status;
        if (::stat(names.back().c_str(), &status) == 0) {
            if (sourceIdentity && IdentityOf(names.back()) == sourceIdentity) {
                ReportAbout(names.back(), SameFileText);
                return ExitRefused;
            }
            if (!invocation.Has("--force")) {
                Report(PrintableName(names.back()) + " exists; give --force to replace it; no part was written");
                return ExitRefused;
            }
        }
    }
    for (std::size_t part = 1; part < starts.size(); ++part) {
        std::int64_t first = starts[part - 1], last = starts[part] - 1;
        std::string warning;
        bool written = WriteWhole(names[part - 1], *source, invocation.Has("--force"), [&](int fd) {
            return ExtractOnto(*source, first, last, fd, names[part - 1], &warning);
        });
        if (!written)
            return ExitRefused;
        if (!warning.empty())
            ReportAbout(names[part - 1], warning);
    }
    return ExitSuccess;
}

} // namespace korvane::cli
