// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/SplitOptions.h"

#include "cli/SourceFiles.h"
#include "engine/tracks/NameTemplate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace korvane::cli {

namespace {

std::optional<double> ParseNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads --every's duration or --at's times. Tells why not.
bool ReadCutTimes(SplitOptions& options)
{
    if (options.every) {
        options.step = ParseTime(*options.every);
        if (!options.step || (options.step->seconds == 0 && options.step->fraction.empty())) {
            Report(std::string("--every takes a duration above 0; ") + TypedTimeFormsText);
            return false;
        }
    } else if (options.at) {
        for (std::string_view list = *options.at;;) {
            const std::size_t comma = list.find(',');
            std::optional<TypedTime> time = ParseTime(list.substr(0, comma));
            if (!time) {
                Report(std::string("--at takes times separated by commas; ") + TypedTimeFormsText);
                return false;
            }
            options.times.push_back(*time);
            options.texts.emplace_back(list.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
    }
    return true;
}

// Reads --silence's --threshold and --min-pause. Tells why not.
bool ReadPauseSearch(const Invocation& invocation, PauseSearch& search)
{
    if (std::optional<std::string> threshold = invocation.Value("--threshold")) {
        std::optional<double> db = ParseNumber(*threshold);
        if (!db || *db >= 0 || *db < -140) {
            Report("--threshold takes a level in dBFS from -140 up to below 0, such as -48");
            return false;
        }
        search.thresholdDb = *db;
    }
    if (std::optional<std::string> pause = invocation.Value("--min-pause")) {
        std::optional<TypedTime> length = ParseTime(*pause);
        const double seconds = length ? static_cast<double>(SampleAtTime(*length, 1000000)) / 1e6 : 0.0;
        if (!(seconds > 0)) {
            Report(std::string("--min-pause takes a duration above 0; ") + TypedTimeFormsText);
            return false;
        }
        search.minimumSeconds = seconds;
    }
    search.threads = std::max(1u, std::thread::hardware_concurrency());
    return true;
}

} // namespace

std::optional<SplitOptions> ReadSplitOptions(const Invocation& invocation)
{
    if (!invocation.ExactFrames()) {
        Report("the window's frame rule knows no times: split needs the exact frames; leave out --frames=pattern");
        return std::nullopt;
    }
    SplitOptions options;
    options.name = invocation.operands[0];
    options.every = invocation.Value("--every");
    options.at = invocation.Value("--at");
    options.cue = invocation.Value("--cue");
    options.silence = invocation.Has("--silence");
    if (int(options.every.has_value()) + int(options.at.has_value()) + int(options.cue.has_value()) +
            int(options.silence) !=
        1) {
        Report("usage: give one of --every DURATION, --at T1,T2,..., --cue FILE.cue and --silence");
        return std::nullopt;
    }
    if (!options.silence && (invocation.Has("--threshold") || invocation.Has("--min-pause"))) {
        Report("--threshold and --min-pause belong to --silence");
        return std::nullopt;
    }
    if (!ReadCutTimes(options) || (options.silence && !ReadPauseSearch(invocation, options.search)))
        return std::nullopt;
    options.pattern = invocation.Value("--name").value_or(options.cue ? "{track:02} - {title}" : "{stem}-{n:03}");
    if (std::string wrong = CheckNameTemplate(options.pattern); !wrong.empty()) {
        Report("--name: " + wrong);
        return std::nullopt;
    }
    options.tags = !invocation.Has("--no-tags");
    options.sourceTags = !invocation.Has("--no-source-tags");
    options.dryRun = invocation.Has("--dry-run");
    options.force = invocation.Has("--force");
    options.json = invocation.Has("--json");
    options.dir = invocation.Value("--dir").value_or("");
    return options;
}

} // namespace korvane::cli
