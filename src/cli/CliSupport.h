// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What every command of korvane-cli shares: its invocation, its exit statuses and
// the one-line messages on standard error.

// The program's own texts, as the window shows them.
#include "engine/support/MessageTexts.h"

#include "engine/frames/FrameEngine.h"

#include <cstdint>
#include <map>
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
    // The options that take a value ("--from 90", "--frames=exact"), by name.
    std::map<std::string, std::string, std::less<>> values;
    // Every value of an option that may be given more than once, in their order.
    std::map<std::string, std::vector<std::string>, std::less<>> lists;

    bool Has(std::string_view option) const { return options.contains(option) || values.contains(option); }
    // The option's value, or nothing when it was not given.
    std::optional<std::string> Value(std::string_view option) const
    {
        auto found = values.find(option);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::vector<std::string> Values(std::string_view option) const
    {
        auto found = lists.find(option);
        return found == lists.end() ? std::vector<std::string>() : found->second;
    }
    // True unless --frames=pattern asks for the window's frame rule.
    bool ExactFrames() const { return Value("--frames").value_or("exact") != "pattern"; }
    FrameMode Mode() const { return ExactFrames() ? FrameMode::Exact : FrameMode::Pattern; }
};

// "korvane-cli: " followed by the text, as one line on standard error. A file name
// in the text is given as PrintableName makes it, so that no name can end the line
// or pass for another message; the functions below that take a name do that.
void Report(std::string_view text);
// "korvane-cli: cannot <verb> <name>: <the system's reason>".
void ReportSystemError(std::string_view verb, std::string_view name, int error);
// "korvane-cli: <name>: <text>", for the program's own texts about a file.
void ReportAbout(std::string_view name, std::string_view text);

// "korvane-cli: <name> is not a regular file".
void ReportNotRegular(std::string_view name);
// "korvane-cli: warning: <name>: <text>".
void Warn(std::string_view name, std::string_view text);

// A frame number as typed on the command line: decimal, an optional sign, 32 bits.
std::optional<std::int32_t> ParseFrameNumber(std::string_view text);

// A JSON string literal holding the text: quotes, backslashes and control
// characters escaped, and a byte that is not part of valid UTF-8 given as U+FFFD,
// since a file name is bytes but JSON text is UTF-8.
std::string JsonString(std::string_view text);

// A file name for a line of plain text: control characters written as C escapes
// ("\n", "\t", "\x1b") and a backslash doubled, so that no name can break the
// line or pass for another line of the output. Everything else, bytes of other
// scripts included, is left as it is.
std::string PrintableName(std::string_view name);

} // namespace korvane::cli
