// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Append to without a window: the bytes of an addition added to the end of an
// MPEG-1 audio target, which is rebuilt beside itself and replaced only when whole.
//
// Two programs appending to one target at once must not lose each other's
// additions. The target is held under an exclusive advisory lock (flock) from the
// first read to the rename, so that appenders wait for one another; and just
// before the rename the target is checked to be still the file that was copied
// (the same file, length and time of the last change), so that a writer that takes
// no lock is not silently undone either: then the append is refused and every file
// is left as it was.

#include "engine/files/FileDescriptor.h"
#include "engine/files/KeptAttributes.h"
#include "engine/mpeg/HeaderInfo.h"

#include <string>
#include <vector>

namespace korvane {

enum class AppendEnd {
    Done,
    CannotOpen,    // `failedName` could not be opened; error holds the reason
    NotRegular,    // `failedName` is not a regular file
    ProbeFailed,   // the target could not be read; error holds the reason
    NotMpeg,       // the target holds no MPEG-1 audio frame header
    SameFile,      // the target is the addition, under any name
    HardLinked,    // the target has other hard links, which would keep the old bytes
    ReadFailed,    // `failedName` could not be read to its end; error holds the reason
    WriteFailed,   // the new content could not be written (disk full); error holds why
    Changed,       // another program changed or replaced the target meanwhile
    ReplaceFailed, // the new content could not take the target's place; error holds why
    Cancelled,     // the user stopped the work; every file is as it was
};

struct AppendOutcome {
    AppendEnd end = AppendEnd::Done;
    int error = 0;
    std::string failedName;
    HeaderInfo header;                         // the target's, from its probe
    std::vector<AttributeLoss> attributesLost; // of the target, after a done append

    bool Ok() const { return end == AppendEnd::Done; }
};

// Adds `addition`'s bytes to the end of `target`. The addition is opened with
// `additionAccess`; the target always for reading and writing, since a file this
// user may not write is not replaced either. Neither is opened unless it is a
// regular file, so no pipe or device can make the append wait.
AppendOutcome AppendFile(const std::string& addition, const std::string& target,
                         OpenAccess additionAccess = OpenAccess::ReadOnly);

// Takes the exclusive lock of the open target `fd`, waiting for other appenders.
// The lock goes with the descriptor: it ends when the descriptor is closed, or when
// the program ends in any way. Returns 0 or the system's reason.
int LockExclusively(int fd);

// A target opened (a regular file only) and held under that lock. A rival appender
// may have replaced the file while this one waited for the lock; the lock is then
// on a file that no longer has the name, so the name is opened and locked again.
// A failed lock closes the file, gives its reason and sets `lockFailed`.
OpenedFile OpenLocked(const std::string& target, OpenAccess access, bool* lockFailed = nullptr);

} // namespace korvane
