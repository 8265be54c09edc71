// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// --fade-in TIME, --fade-out TIME and --fade-curve CURVE, which extract, cut and
// gain take alike: a fade edit every frame of the output passes through.

#include "cli/CliSupport.h"
#include "engine/level/GainEdits.h"
#include "engine/support/TypedTimes.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::cli {

struct FadeRequest {
    std::optional<TypedTime> in, out;
    FadeCurve curve = FadeCurve::Amplitude;

    bool Any() const { return in || out; }
    // The edit for an output of `rate` samples a second.
    FadeEdit Edit(int rate) const;
    // ", fade-in 0:00:02.000, fade-out 0:00:01.000" for the line of what was done.
    std::string Text(int rate) const;
};

// The fades of the command line; nothing (told) when one of them is wrong. The
// pattern rule knows no samples, so it takes no fades.
std::optional<FadeRequest> ReadFades(const Invocation& invocation);

} // namespace korvane::cli
