// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Writing the parts of a split plan: each part is the tag made for it, then an
// exact extraction of its samples without the source's own tags, and all of them
// are put in place together as one batch of new files (NewFileBatch.h), so that a
// part that fails, or an interruption, leaves none of them and every file they were
// to replace as it was.

#include "engine/edit/SplitPlan.h"
#include "engine/files/NewFileBatch.h"
#include "engine/frames/FrameEngine.h"

#include <cstddef>
#include <string>
#include <vector>

namespace korvane {

struct SplitWriting {
    bool tags = true;       // each part gets a tag of its own
    bool sourceTags = true; // which keeps the other frames of the source's ID3v2 tag
    bool replace = false;   // existing parts are replaced
};

// What the writing of the parts left to tell.
struct SplitWritten {
    struct Warning {
        std::string name, words;
    };
    std::vector<Warning> warnings;   // of the extractions, by the part's name
    std::vector<NamedLosses> losses; // attributes of replaced files that could not be kept
    // On a failure while the parts were put in place: the parts that had replaced
    // files already and hold their new bytes (no other part was written).
    std::size_t replacedKept = 0;
};

// The parts that begin at each of `markers` (samples of the timeline a listener
// hears, in order), planned as a split at pauses whose middles they are; refused as
// PlanPauses refuses.
SplitPlan PlanMarkers(const FrameFacts& facts, const std::vector<std::int64_t>& markers, const SplitSource& source);

// Writes parts[i] as names[i], all of them in `folder`, from the analysed source.
// A failure names the part (FileRole::Output) or the source, as the extraction
// tells it; a hidden folder that cannot be made is CreateFailed with `folder`.
Done WriteSplit(const FrameFacts& facts, const OpenFileRef& source, const std::vector<SplitPart>& parts,
                const std::vector<std::string>& names, const std::string& folder, const SplitWriting& writing,
                SplitWritten& written);

} // namespace korvane
