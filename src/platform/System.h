// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The services that touch only the system, the same under every backend.

#include <optional>
#include <string>
#include <vector>

namespace platform::system {

// Splits a command into words as a shell would (blanks separate words; single
// quotes, double quotes and backslashes quote), with no expansion of any kind.
// No value for an unterminated quote.
std::optional<std::vector<std::string>> SplitCommandWords(const std::string& command);

// Starts the command's words plus `argument` as one more word, without a shell, in a
// session of its own, and reaps it when it ends. 33 when it started, 2 when the
// program could not be found or started, 0 for a command with no program in it.
unsigned StartProgram(const std::string& command, const std::string& argument);

// Starts the help viewer on the help file; false when either cannot be found or the
// viewer cannot be started.
bool StartHelpViewer(const std::string& helpFile);
// Where the help file and the viewer are found: the program folder first, then where
// the program is installed. Empty when not found.
std::string FindHelpFile(const std::string& helpFile);
std::string FindHelpViewer();

// Reads a key of an INI file, section and key matched without regard to case, the
// value trimmed and cut to size - 1 characters; the default when file or key are missing.
std::string ReadProfileString(const std::string& iniPath, const std::string& section, const std::string& key,
                              const std::string& defaultValue, std::size_t size);

// $XDG_DATA_HOME/korvane, or ~/.local/share/korvane; created when missing.
std::string ProgramFolder();
bool ChangeDirectory(const std::string& path);

// The folder that holds the running program.
std::string ExecutableFolder();

// The full name of the program that a shell would run for `program` (a bare name
// looked up in the folders of PATH, or a name with a slash as it is); empty when
// there is no such executable file.
std::string FindOnPath(const std::string& program);

// The default WIN.INI that an installation puts under share/korvane beside the bin
// folder; empty when there is none, as in the build tree.
std::string InstalledDefaultProfile();

} // namespace platform::system
