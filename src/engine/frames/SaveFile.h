// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Save as without a window, and the outcome of every save (the selection's
// extraction's too): a new file for a name, written beside it and put in place only
// when whole (NewFile.h), so the name holds either its old bytes or all of the new
// ones, and a failure leaves no fragment.

#include "engine/files/FileDescriptor.h"
#include "engine/files/FileIdentity.h"
#include "engine/files/KeptAttributes.h"
#include "engine/files/NewFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

enum class SaveEnd {
    Done,
    CannotOpen,   // the source could not be opened; error holds the reason
    NotRegular,   // `failedName` (the source or the target) is not a regular file
    SameFile,     // the target is the source (or a file to be spared), under any name
    Exists,       // Placing::NewName, and the target's name is taken
    HardLinked,   // the target has other hard links and is not replaced
    Changed,      // the target was changed or replaced by another program meanwhile
    CreateFailed, // the new file could not be made or named; error holds the reason
    ReadFailed,   // the source could not be read to its end; error holds the reason
    WriteFailed,  // the new content could not be written (disk full); error holds why
    EndedEarly,   // an extraction's source ended before its last frame (see `reached`)
    Cancelled,    // the user stopped the work; nothing was written
};

struct SaveOutcome {
    SaveEnd end = SaveEnd::Done;
    int error = 0;
    std::string failedName;
    std::int64_t reached = 0;                  // an extraction's last frame reached
    std::vector<AttributeLoss> attributesLost; // of a replaced target
    // A note on a whole extraction the user should hear of; the extractions of both
    // rules leave none now.
    std::string warning;

    bool Ok() const { return end == SaveEnd::Done; }
};

// A save that ended at `end`, told of the file `name`.
SaveOutcome SaveEnded(SaveEnd end, int error, const std::string& name);

// What a new file's end means for a save of the file `name`.
SaveOutcome SaveOutcomeOf(NewFileEnd end, int error, const std::string& name);

// Save as: the whole of `source` as `target`. With Placing::Replace an existing
// target (the user said Yes to replacing it) is replaced in one step. A source that
// was analysed at `analysedBytes` and now ends before them (cut short since) is a
// failure (EndedEarly, `reached` 0) and writes nothing.
SaveOutcome SaveCopy(const std::string& source, const std::string& target, Placing placing,
                     OpenAccess sourceAccess = OpenAccess::ReadOnly, std::optional<std::int64_t> analysedBytes = {});

} // namespace korvane
