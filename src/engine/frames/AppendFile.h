// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Append to, for the window and korvane-cli alike: an addition added to the end of a
// target by the frame rule, the target rebuilt beside itself and replaced only when
// whole.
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
#include "engine/frames/FrameEngine.h"
#include "engine/support/Failure.h"

#include <string>
#include <vector>

namespace korvane {

// What an append is asked to do.
struct AppendRequest {
    FrameMode mode = FrameMode::Pattern;
    std::string addition, target;
    // The addition's name in the words of a mismatch (the source the user chose,
    // where the addition is a selection of it); the addition's own when empty.
    std::string additionWords;
    std::string targetWords; // the target's name in those words; its own when empty
    // What the caller already knows: the addition's facts by the same rule (the
    // source it analysed), and the target's, analysed when the user chose it, which
    // hold while the locked target still has the length they were made with (it is
    // refused as Changed when it has not). Each is read anew when not given.
    const FrameFacts* additionFacts = nullptr;
    const FrameFacts* targetFacts = nullptr;
    bool force = false; // appends streams that do not match
};

// The one append of the window (under both frame rules) and of korvane-cli. The
// addition is opened for reading only, the target (a regular file only, for reading
// and writing, since a file this user may not write is not replaced either) and
// held under the appenders' lock until it is replaced. The target is probed by the
// rule (the pattern rule's probe, or the exact engine's analysis), the exact engine
// checks the addition against it, and the new content is built beside the target by
// Append (FrameEngine.h): the pattern rule's bytes after bytes, or the exact frames.
// Only when it is whole, and the target is still the file that was copied, does it
// take the target's place in one step, keeping the target's attributes. A target
// with other hard links is refused. Any refusal or failure leaves every file as it
// was.
//
// The value is what attributes of the target could not be kept. A failure names
// its file with the role it plays (Target or Addition): CannotOpen, CannotLock,
// NotRegular, NotMpeg and Refused (with the engine's words), SameFile, Mismatch
// (with the words "x.mp2 is 48 kHz, show.mp2 is 44.1 kHz"), HardLinked, ReadFailed,
// EndedEarly (the last whole frame `reached`, the analysed frames `wanted`),
// CreateFailed and WriteFailed (the new content could not be made or written),
// Changed (another program changed or replaced the target meanwhile), ReplaceFailed
// (the new content could not take the target's place) and Cancelled.
Result<std::vector<AttributeLoss>> AppendFile(const AppendRequest& request);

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
