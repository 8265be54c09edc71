// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// One running program owns the work files of its program folder. It holds an
// exclusive advisory lock (flock) on the folder's lock file for the whole run; a
// second program started on the same folder finds the lock taken and must not touch
// the work files. The lock ends with the program, however it ends, SIGKILL and a
// crash included, so a stale lock never keeps the next run out.

#include "engine/files/FileDescriptor.h"

#include <string>

namespace korvane {

// The name of the lock file in a program folder.
inline constexpr const char* ProgramLockName = "korvane.lock";

struct ProgramFolderLock {
    FileDescriptor file;      // held while open
    bool heldByOther = false; // another running program holds the folder
    int error = 0;            // the system's reason when the lock file cannot be had

    bool Held() const { return file.IsOpen(); }
};

// Takes the lock of `folder` without waiting. The lock file is made when missing
// and never removed: removing it could let two programs lock two different files
// of the same name.
ProgramFolderLock LockProgramFolder(const std::string& folder);

} // namespace korvane
