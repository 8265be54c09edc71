// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli split SOURCE (--every DURATION | --at T1,T2,...) [--dir DIR] [--force]:
// SOURCE cut into parts of whole frames, STEM-001.EXT, STEM-002.EXT, ..., each an
// exact extraction. Together their frames are the source's frames, each once.

#include "cli/Commands.h"
#include "cli/SourceFiles.h"

#include "engine/files/FileIdentity.h"
#include "engine/support/TextRoutines.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::cli {

namespace {

// The first frames of the parts after the first, in order, from the cut times.
std::vector<std::int64_t> PartStarts(const StreamFacts& facts, const std::vector<std::int64_t>& cuts)
{
    std::vector<std::int64_t> starts;
    for (std::int64_t cut : cuts) {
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
    // Times in milliseconds.
    std::vector<std::int64_t> times;
    std::optional<std::int64_t> step;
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
            std::optional<std::int64_t> time = ParseTime(list.substr(0, comma));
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
        // Every step that begins before the end: t ms before frames*N/rate seconds.
        const std::int64_t end = facts.frameCount * facts.first.samplesPerFrame * 1000;
        for (std::int64_t t = *step; t * facts.first.sampleRate < end; t += *step)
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
    // Every part is written whole into a file of no name before any is given its
    // name, so a part that fails (a source shortened meanwhile, a full disk) leaves
    // no part at all. Each part holds a descriptor until then.
    struct rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<NewFile> parts;
    std::vector<std::string> warnings;
    for (std::size_t part = 1; part < starts.size(); ++part) {
        const std::string& partName = names[part - 1];
        std::int64_t first = starts[part - 1], last = starts[part] - 1;
        std::optional<NewFile> out = StartOutput(partName, *source, invocation.Has("--force"));
        if (!out) {
            Report("no part was written");
            return ExitRefused;
        }
        std::string warning;
        bool told = false;
        if (!ExtractOnto(*source, first, last, out->Fd(), partName, &warning, &told)) {
            if (!told)
                Report("no part was written");
            return ExitRefused;
        }
        warnings.push_back(warning);
        parts.push_back(std::move(*out));
    }
    // Putting one in place can still fail (its name taken meanwhile): then the parts
    // given a name of their own so far lose it again. One that replaced a file under
    // --force already holds its whole new part and stays.
    std::vector<std::pair<std::string, FileIdentity>> named;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool replaces = parts[i].Replaced() != nullptr;
        std::optional<FileIdentity> identity = IdentityOf(parts[i].Fd());
        if (!PlaceOutput(parts[i], names[i])) {
            for (const auto& [placed, was] : named)
                if (IdentityOf(placed) == was)
                    ::unlink(placed.c_str());
            Report(i == named.size() ? "no part was written"
                                     : "the parts that replaced files hold their new bytes; no other part was written");
            return ExitRefused;
        }
        if (!replaces && identity)
            named.emplace_back(names[i], *identity);
        if (!warnings[i].empty())
            ReportAbout(names[i], warnings[i]);
    }
    return ExitSuccess;
}

} // namespace korvane::cli
