// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// korvane-cli run with the arguments given, as the command-line tests run it.

#include "TestSupport.h"

#include <string>
#include <vector>

namespace korvane::test {

inline RunResult Cli(std::vector<std::string> arguments, const std::string& stdoutPath = {})
{
    arguments.insert(arguments.begin(), KORVANE_CLI);
    return Run(arguments, stdoutPath);
}

} // namespace korvane::test
