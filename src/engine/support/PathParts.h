// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The parts of a file's path as every front end names them: the folder it lies in,
// its last name (the base), and that name's stem and extension. Paths are bytes as
// the system takes them, split at '/' only.

#include <string>

namespace korvane {

// The folder: "." for a bare name, "/" for a name right under the root.
std::string PathFolder(const std::string& path);

// The last name: everything after the last '/'.
std::string PathBase(const std::string& path);

// The base without its extension, and the extension with its dot ("" when the base
// has no dot, or only a leading one, as ".hidden" has).
std::string PathStem(const std::string& path);
std::string PathExtension(const std::string& path);

} // namespace korvane
