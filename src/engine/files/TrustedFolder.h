// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Whether the program folder may be trusted with what the program reads from it:
// the player its WIN.INI names is started, and the run that holds its lock and
// socket is handed the user's files. A folder another user made, or may write, would
// give that user both, so it is refused as ssh refuses a configuration others could
// have written: the folder must be the user's own and writable by no one else; each
// folder above it the user's or root's and writable by no one else, unless it is
// sticky as /tmp is (where no one may move another's folder away); and WIN.INI, the
// lock file and the socket, where they exist, the user's own and writable by no one
// else. A group that holds the user alone (a user private group) is the user's own.

#include <string>

namespace korvane {

// The words that say why `folder` may not be trusted ("/x/korvane belongs to
// another user", "/x/korvane/WIN.INI may be written by other users"), or empty when
// it may be.
std::string ProgramFolderDistrust(const std::string& folder);

} // namespace korvane
