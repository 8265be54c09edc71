// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Save as without a window, and what every save (the selection's extraction's too)
// leaves beside its success: a new file for a name, written beside it and put in
// place only when whole (NewFile.h), so the name holds either its old bytes or all
// of the new ones, and a failure leaves no fragment.

#include "engine/files/FileDescriptor.h"
#include "engine/files/KeptAttributes.h"
#include "engine/files/NewFile.h"
#include "engine/support/Failure.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct FrameFacts;

// What a save that succeeded has to tell.
struct Saved {
    std::vector<AttributeLoss> attributesLost; // of a replaced target
    std::int64_t reached = 0;                  // an extraction's last frame reached
    // A note on a whole extraction the user should hear of; the extractions of both
    // rules leave none now.
    std::string warning;
};

// Save as: the whole of `source` as `target`. With Placing::Replace an existing
// target (the user said Yes to replacing it) is replaced in one step. A source
// analysed as `analysed` (by either rule) that now ends before the bytes it was
// analysed at (cut short since) writes nothing and is EndedEarly, with the frame it
// now ends in as `reached` and its analysed frames as `wanted`. Every failure names
// its file, with the role it plays: the Source or the Target.
Result<Saved> SaveCopy(const std::string& source, const std::string& target, Placing placing,
                       OpenAccess sourceAccess = OpenAccess::ReadOnly, const FrameFacts* analysed = nullptr);

// Puts the finished `file` for `target` in place: what its attributes lost, or why
// not, told of `target`.
Result<Saved> PlaceSaved(NewFile& file, const std::string& target);

} // namespace korvane
