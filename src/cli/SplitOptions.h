// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What korvane-cli split reads of its command line: how the parts are found (one
// of --every, --at, --cue and --silence, with its values), how they are named and
// tagged, and where they go.

#include "cli/CliSupport.h"
#include "engine/support/TypedTimes.h"
#include "engine/tracks/Pauses.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::cli {

// What the command line asks of split.
struct SplitOptions {
    std::string name; // the source
    std::optional<std::string> every, at, cue;
    bool silence = false;
    std::optional<TypedTime> step; // --every's duration
    // --at's times, and their texts as given.
    std::vector<TypedTime> times;
    std::vector<std::string> texts;
    PauseSearch search; // --silence's
    std::string pattern, dir;
    bool tags = true, sourceTags = true, dryRun = false, force = false, json = false;
};

// The options of the command line, or nothing with the reason told (a usage fault).
std::optional<SplitOptions> ReadSplitOptions(const Invocation& invocation);

} // namespace korvane::cli
