// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Windows.h"
#include "program/document/Document.h"

#include <string>

namespace korvane {

// Starts the document's player on a file: the player command's words, then the
// file's name as one more argument. Tells the user when the player cannot start.
void StartPlayer(platform::HWND owner, const Document& document, const std::string& fileName);

} // namespace korvane
