// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Whether a display can be opened, asked before the QApplication exists: Qt ends the
// program when its platform plugin cannot connect, and the program must instead
// refuse the task and end with its own message.

#include <optional>
#include <string>

namespace platform::qt {

struct PlatformChoice {
    std::string name;        // the platform plugin Qt is to use, with its options
    bool chosenByUs = false; // Qt would not find it by itself: name it for Qt
};

// The platform to start Qt on: the one asked for (by -platform or QT_QPA_PLATFORM,
// the first usable of a ";" list), or else Wayland in a Wayland session when its
// plugin is installed, or else X11. None when none of them can be reached.
std::optional<PlatformChoice> ChoosePlatform(int argc, char** argv);

// The single checks, for the tests.
bool X11DisplayReachable(const std::string& display); // empty: $DISPLAY
bool WaylandDisplayReachable();
bool PlatformPluginInstalled(const std::string& platform);

} // namespace platform::qt
