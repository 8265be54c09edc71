// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli split SOURCE (--every DURATION | --at T1,T2,...) [--dir DIR] [--force]:
// SOURCE cut into parts STEM-001.EXT, STEM-002.EXT, ..., each an exact extraction of
// the samples between two cut times: played one after the other, Layer III parts
// are the source's samples, each once; Layer I and II parts, cut at frames, hold the
// source's frames, each once.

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

// Where the parts after the first begin, as samples of what a gapless decoder plays,
// from the cut times in order; a Layer I or II part begins with the frame that holds
// its time. Nothing, with the reason told, when a time lies at the start or past the
// end of the source, or does not come after the time before it.
std::optional<std::vector<std::int64_t>> PartStarts(const std::string& name, const StreamFacts& facts,
                                                    const std::vector<TypedTime>& times,
                                                    const std::vector<std::string>& texts)
{
    const std::int64_t n = facts.first.samplesPerFrame;
    const bool frameTimeline = facts.first.layer != 3;
    std::vector<std::int64_t> starts;
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::int64_t sample = SampleAt(facts, times[i]);
        if (frameTimeline && sample < facts.PlayableSamples())
            sample -= sample % n;
        const std::string said = "--at " + texts[i];
        if (sample >= facts.PlayableSamples()) {
            Report(std::string(LastsText(name, facts)) + said + " lies at or past its end");
            return std::nullopt;
        }
        if (sample == 0) {
            Report(said + (frameTimeline ? " lies in the first frame of " : " lies at the start of ") +
                   PrintableName(name) + " and leaves an empty part");
            return std::nullopt;
        }
        if (!starts.empty() && sample <= starts.back()) {
            const std::string& before = texts[i - 1];
            if (sample < starts.back())
                Report(said + " comes before " + before + "; give the times in order");
            else
                Report(said + (frameTimeline ? " falls in the frame of " : " names the sample of ") + before);
            return std::nullopt;
        }
        starts.push_back(sample);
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
    std::vector<TypedTime> times;
    std::vector<std::string> texts;
    std::optional<TypedTime> step;
    if (every) {
        step = ParseTime(*every);
        if (!step || (step->seconds == 0 && step->fraction.empty())) {
            Report(std::string("--every takes a duration above 0; ") + TypedTimeFormsText);
            return ExitUsage;
        }
    } else {
        std::string_view list = *at;
        while (true) {
            std::size_t comma = list.find(',');
            std::optional<TypedTime> time = ParseTime(list.substr(0, comma));
            if (!time) {
                Report(std::string("--at takes times separated by commas; ") + TypedTimeFormsText);
                return ExitUsage;
            }
            times.push_back(*time);
            texts.emplace_back(list.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
    }

    std::optional<Source> source = OpenSource(invocation, name);
    if (!source)
        return ExitRefused;
    const StreamFacts& facts = source->facts.exact;
    std::vector<std::int64_t> starts;
    if (step) {
        // Every step that begins before the end; a step shorter than a sample (or, in
        // Layer I and II, than a frame) would give empty parts.
        const std::int64_t unit = facts.first.layer == 3 ? 1 : facts.first.samplesPerFrame;
        if (SampleAt(facts, *step) < unit) {
            Report("--every " + *every + " is shorter than " + (unit == 1 ? "a sample" : "a frame") + " of " +
                   PrintableName(name));
            return ExitRefused;
        }
        if (SampleAt(facts, *step) >= facts.PlayableSamples()) {
            Report(LastsText(name, facts) + "--every " + *every + " is no shorter, and would cut nothing");
            return ExitRefused;
        }
        for (std::uint64_t k = 1;; ++k) {
            std::int64_t sample = SampleAt(facts, TimesCount(*step, k));
            if (sample >= facts.PlayableSamples())
                break;
            starts.push_back(sample - sample % unit);
        }
    } else {
        std::optional<std::vector<std::int64_t>> named = PartStarts(name, facts, times, texts);
        if (!named)
            return ExitRefused;
        starts = std::move(*named);
    }
    starts.insert(starts.begin(), 0);
    starts.push_back(facts.PlayableSamples());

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
    for (std::size_t part = 1; part < starts.size(); ++part) {
        const std::string& partName = names[part - 1];
        std::optional<NewFile> out = StartOutput(partName, *source, invocation.Has("--force"));
        if (!out) {
            Report("no part was written");
            return ExitRefused;
        }
        if (!ExtractSamplesOnto(*source, starts[part - 1], starts[part], out->Fd(), partName))
            return ExitRefused;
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
    }
    return ExitSuccess;
}

} // namespace korvane::cli
