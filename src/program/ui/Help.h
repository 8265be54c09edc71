// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Windows.h"

namespace korvane {

// Starts the help viewer on the program's help file, under the hourglass; tells
// the user when the viewer or the file cannot be found.
void ShowHelp(platform::HWND owner);

} // namespace korvane
