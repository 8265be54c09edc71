// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Putting a finished file in the place of an existing one without a moment in which
// the existing file's name leads to nothing, or to part of either content.

#include "engine/files/FileDescriptor.h"

#include <string>

namespace korvane {

struct ReplaceResult {
    int error = 0; // the system's error number when the target could not be replaced

    bool Ok() const { return error == 0; }
};

// Gives `target` the bytes of `finished` and removes `finished`.
//
// The finished file is flushed to its disk and then renamed over the target in one
// step. A rename cannot cross file systems; when they differ, the finished file is
// copied into a temporary file beside the target, which is flushed and then renamed
// over the target, and only after that is the finished file removed. When the target
// is reached through a symbolic link, the file the link leads to is replaced and the
// link stays. A copy across file systems shows the busy cursor. The replacement
// gets the target's permission bits (and, where the system allows it, its owner and
// group).
//
// On failure the target keeps its old bytes, the temporary file is gone, and the
// finished file is where it was.
ReplaceResult ReplaceFile(const std::string& finished, const std::string& target);

} // namespace korvane
