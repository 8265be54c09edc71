// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// One program per folder: a second run started on a folder that a running one holds
// hands its file to that one instead of starting, as a desktop's "Open with" expects.
// The runs talk over a local socket in the folder; these services forward to the
// backend of this run.

#include "platform/Windows.h"

#include <functional>
#include <string>

namespace platform {

// Where the run that holds `folder` listens.
inline std::string HandOverAddress(const std::string& folder) { return folder + "/korvane.socket"; }

// Starts listening at `address`; `received` gets each file handed over (empty when
// the second run named none). False when no listening is possible there.
bool ListenForHandOver(const std::string& address, std::function<void(const std::string&)> received);
// Hands `file` to the run listening at `address`. True once that run has answered
// within `timeoutMs` milliseconds; false when none listens or none answered.
bool HandOver(const std::string& address, const std::string& file, int timeoutMs);
// Brings the window to the front, restored when it was minimised.
void BringToFront(HWND window);

} // namespace platform
