#pragma once

// What every command of korvane-cli shares: its invocation, its exit statuses and
// the one-line messages on standard error.

// The program's own texts, as the window shows them.
#include "support/MessageTexts.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

inline constexpr std::string_view ProgramName = "korvane-cli";

enum ExitStatus : int {
    ExitSuccess = 0,
    ExitRefused = 1, // a refused or failed operation
    ExitUsage = 2,   // the command line itself is wrong
};

// A command line taken apart: the operands in their order and the options given.
struct Invocation {
    std::vector<std::string> operands;
    std::set<std::string, std::less<>> options;

    bool Has(std::string_view option) const { return options.contains(option); }
};

// "korvane-cli: " followed by the text, as one line on standard error.
void Report(std::string_view text);
// "korvane-cli: cannot <verb> <name>: <the system's reason>".
void ReportSystemError(std::string_view verb, std::string_view name, int error);
// "korvane-cli: <name>: <text>", for the program's own texts about a file.
void ReportAbout(std::string_view name, std::string_view text);

// A frame number as typed on the command line: decimal, an optional sign, 32 bits.
std::optional<std::int32_t> ParseFrameNumber(std::string_view text);

// A JSON string literal holding the text: quotes, backslashes and control
// characters escaped, and a byte that is not part of valid UTF-8 given as U+FFFD,
// since a file name is bytes but JSON text is UTF-8.
std::string JsonString(std::string_view text);

} // namespace korvane::cli
