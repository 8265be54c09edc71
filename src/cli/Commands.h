#pragma once

// The commands of korvane-cli. Each returns its exit status and has already told
// the user what went wrong when it is not ExitSuccess.

#include "cli/CliSupport.h"

namespace korvane::cli {

int RunInfo(const Invocation& invocation);    // info FILE [--json]
int RunExtract(const Invocation& invocation); // extract SOURCE OUTPUT FIRST LAST [--force]
int RunAppend(const Invocation& invocation);  // append ADDITION TARGET

// The same commands on the exact frame engine, and split, which only it has.
int RunExactInfo(const Invocation& invocation);
int RunExactExtract(const Invocation& invocation);
int RunExactAppend(const Invocation& invocation);
int RunSplit(const Invocation& invocation); // split SOURCE (--every D | --at T1,T2,...) [--dir DIR] [--force]

// Installs the work hook that shows progress on standard error, when --progress is
// given or standard error is a terminal; it stays silent for work under half a second.
void InstallProgress(const Invocation& invocation);

} // namespace korvane::cli
