#pragma once

// The commands of korvane-cli. Each returns its exit status and has already told
// the user what went wrong when it is not ExitSuccess.

#include "cli/CliSupport.h"

namespace korvane::cli {

int RunInfo(const Invocation& invocation);    // info FILE [--json]
int RunExtract(const Invocation& invocation); // extract SOURCE OUTPUT FIRST LAST [--force]
int RunAppend(const Invocation& invocation);  // append ADDITION TARGET

} // namespace korvane::cli
