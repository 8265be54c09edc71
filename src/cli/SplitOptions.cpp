// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/SplitOptions.h"

#include "cli/SourceFiles.h"
#include "engine/tracks/NameTemplate.h"

#include <algorithm>

namespace korvane::cli {

namespace {

// Reads --every's duration or --at's times. Tells why not.
bool ReadCutTimes(SplitOptions& options)
{
    if (options.every) {
        options.step = ParseTime(*options.every);
        // Zero whole seconds alone do not refuse the step: a duration below one second carries its
        // value in the fraction, so both parts must be empty of value before it counts as 0.
        if (!options.step || (options.step->seconds == 0 && options.step->fraction.empty())) {
            Report(std::string("--every takes a duration above 0; ") + TypedTimeFormsText);
            return false;
        }
    } else if (options.at) {
        // Each pass takes the text up to the next comma, or all the rest when there is none.
        // "10,20" gives "10", then "20" and stops; "10," leaves an empty last item, which still
        // goes through ParseTime.
        for (std::string_view list = *options.at;;) {
            const std::size_t comma = list.find(',');
            std::optional<TypedTime> time = ParseTime(list.substr(0, comma));
            if (!time) {
                Report(std::string("--at takes times separated by commas; ") + TypedTimeFormsText);
                return false;
            }
            // Both lists grow together, so texts[i] is the typed form of times[i].
            options.times.push_back(*time);
            options.texts.emplace_back(list.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
    }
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
    // Needs at least one operand in the invocation, since the index is not checked here.
    options.name = invocation.operands[0];
    options.every = invocation.Value("--every");
    options.at = invocation.Value("--at");
    options.cue = invocation.Value("--cue");
    options.silence = invocation.Has("--silence");
    // The sum is 0 with no way of cutting given and 2 or more with several, so ReadCutTimes never
    // meets --every and --at together.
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
    // ReadCutTimes succeeds at once for --cue and --silence, and the pause search is read for
    // --silence alone; otherwise it keeps its defaults.
    if (!ReadCutTimes(options) || (options.silence && !ReadPauseSearch(invocation, options.search)))
        return std::nullopt;
    options.pattern = invocation.Value("--name").value_or(options.cue ? "{track:02} - {title}" : "{stem}-{n:03}");
    // The default patterns pass through the same check as a typed one; a non-empty result is the
    // reason for refusal.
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
