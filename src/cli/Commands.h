// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The commands of korvane-cli. Each returns its exit status and has already told
// the user what went wrong when it is not ExitSuccess.

#include "cli/CliSupport.h"
#include "cli/SourceFiles.h"
#include "engine/level/Loudness.h"

#include <vector>

namespace korvane::cli {

// Each runs by the frame rule of --frames: the exact engine by default, or the
// window's pattern rule.
int RunInfo(const Invocation& invocation);    // info FILE... [--json]
int RunExtract(const Invocation& invocation); // extract SOURCE OUTPUT (FIRST LAST | --from T --to T) [--force]
int RunAppend(const Invocation& invocation);  // append ADDITION TARGET [--force]
// Split cuts by times, which only the exact engine knows.
// split SOURCE (--every D | --at T1,T2,... | --cue FILE.cue | --silence) [--name T] [--dir DIR] ...
int RunSplit(const Invocation& invocation);
int RunJoin(const Invocation& invocation); // join INPUT... -o OUTPUT [--force]
// cut SOURCE -o OUTPUT (--remove RANGE... | --keep RANGE...) [--trim-silence] [--dry-run] [--json] [--force]
int RunCut(const Invocation& invocation);
int RunLoudness(const Invocation& invocation); // loudness FILE... [--album] [--json]
// gain FILE... (--db DB | --normalize [--target LUFS] [--album] | --undo | --tag-only) [-o OUTPUT] ...
int RunGain(const Invocation& invocation);

// The loudness of the opened sources (each, and all as one), on every core.
Result<LoudnessReport> MeasureSources(const std::vector<Source>& sources);

// Installs the work hook that shows progress on standard error, when --progress is
// given or standard error is a terminal; it stays silent for work under half a second.
void InstallProgress(const Invocation& invocation);

} // namespace korvane::cli
