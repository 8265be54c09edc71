// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// korvane-cli's one place that puts a Failure into words: the line on standard
// error that tells the user what went wrong, with the system's reason and the file
// (escaped as every name on standard error is).

#include "engine/support/Failure.h"

#include <string>

namespace korvane::cli {

// The words for `failure`, without the program's name before them.
std::string FailureWords(const Failure& failure);

// "korvane-cli: " and FailureWords, as one line on standard error.
void ReportFailure(const Failure& failure);

} // namespace korvane::cli
