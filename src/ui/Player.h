#pragma once

#include "platform/Windows.h"

#include <string>

namespace korvane {

// Starts the configured player on a file: the player command's words, then the
// file's name as one more argument. Tells the user when the player cannot start.
void StartPlayer(platform::HWND owner, const std::string& fileName);

} // namespace korvane
