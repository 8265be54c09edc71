// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace korvane::help {

// Why the viewer cannot show `path`, as one line for its standard error, or an
// empty text when the file is there and readable. It needs no window system,
// so a missing file is told before any window is made.
std::string CheckHelpFile(const std::string& path);

} // namespace korvane::help
