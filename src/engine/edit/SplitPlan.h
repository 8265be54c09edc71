// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The parts of a split: where each begins and ends, on the timeline a listener
// hears, the frames that hold it, the tag it gets and the fields its name is made
// from. One list, whichever way the cut points were found (steps, times, a cue
// sheet, pauses), which frames/SplitWriter.h writes. A plan that cannot be made is told
// as a SplitRefusal, for each front end to put in its own words.

#include "engine/exact/ExactStream.h"
#include "engine/files/FileIdentity.h"
#include "engine/support/Failure.h"
#include "engine/support/TypedTimes.h"
#include "engine/tracks/CueSheet.h"
#include "engine/tracks/NameTemplate.h"
#include "engine/tracks/PartTags.h"
#include "engine/tracks/Pauses.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct SplitPart {
    std::int64_t from = 0, to = 0;    // samples of the timeline a listener hears, [from, to)
    std::int64_t first = 0, last = 0; // the frames that hold them
    int track = 0;                    // the cue sheet's number, or the part's
    PartTagFields tag;
    NameFields name;
};

// The parts a split makes at most unless the user asks for more: a slip such as a
// step of 1 ms for 1 min would otherwise plan hundreds of thousands of files.
inline constexpr std::int64_t SaneSplitParts = 100000;

// Why no parts were planned.
enum class SplitTrouble {
    TimePastEnd,     // cut time `index` lies at or past the end
    TimeAtStart,     // cut time `index` lies at the start (in Layer I and II, in the first frame)
    TimeBefore,      // cut time `index` comes before the one before it
    TimeSameCut,     // cut time `index` cuts where the one before it does (its sample or frame)
    StepTooShort,    // the step is shorter than a sample (in Layer I and II, a frame)
    StepNotShorter,  // the step is no shorter than the source
    TooManyParts,    // the plan would make `parts` parts, more than the most allowed
    CueOtherFile,    // the sheet's FILE is not the source
    CueTrackPastEnd, // track `index` of the sheet starts beyond the end
    CueTrackSameCut, // track `index` starts where the track before it does
};

struct SplitRefusal {
    SplitTrouble trouble;
    std::size_t index = 0;
    std::int64_t parts = 0;
};

// The parts, or why there are none.
struct SplitPlan {
    std::vector<SplitPart> parts;
    std::optional<SplitRefusal> refusal;

    bool Ok() const { return !refusal; }
};

// What the parts of a split by times or pauses are tagged and named with.
struct SplitSource {
    TagTexts tags;    // the source's own
    std::string stem; // its name without the folder and the extension
};

// Whether the source's cuts fall on any sample (Layer III) rather than on the
// frames that hold them (Layer I and II, whose streams tell no delay).
bool CutsAtSamples(const StreamFacts& facts);

// Parts of `step`'s length, the last the rest; at most `mostParts`.
SplitPlan PlanSteps(const StreamFacts& facts, const TypedTime& step, const SplitSource& source, std::int64_t mostParts);
// Parts that begin at the times given, in order, after the first.
SplitPlan PlanTimes(const StreamFacts& facts, const std::vector<TypedTime>& times, const SplitSource& source);
// Parts that begin in the middle of each pause; at most `mostParts`.
SplitPlan PlanPauses(const StreamFacts& facts, const std::vector<Pause>& pauses, const SplitSource& source,
                     std::int64_t mostParts);
// The text of the cue sheet `name` (a regular file of at most 16 MiB): CannotOpen,
// NotRegular, ReadFailed, or Refused when it is too long for a sheet.
Result<std::string> ReadCueSheetText(const std::string& name);

// One part a track of the sheet read from `cueName`, whose FILE must be the source
// open as `sourceFd` and named `sourceName`: the same file, or, where the sheet was
// moved away from it, a file of the same name.
SplitPlan PlanCueSheet(const StreamFacts& facts, const CueSheet& sheet, const std::string& cueName, int sourceFd,
                       const std::string& sourceName, const std::string& stem);

// The name of each part: `pattern` expanded in `folder` (none for the current one),
// numbers widened so that the names sort in order, and `extension` after it (unless
// the template ends with it already).
// `clash`, when set, is the first part whose name a part before it has already.
struct PartNames {
    std::vector<std::string> names;
    std::optional<std::size_t> clash;
};
PartNames NameParts(const std::vector<SplitPart>& parts, const std::string& pattern, const std::string& folder,
                    const std::string& extension);

// Why a part may not be written at `name`, if it may not: SameFile (it is the source
// `spared`), Exists (unless `replace`), NotRegular or HardLinked.
Done CheckPartPlace(const std::string& name, bool replace, const std::optional<FileIdentity>& spared);

} // namespace korvane
