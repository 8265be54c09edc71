// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The gain dialog of the exact-frames window: the user types either a gain in dB or
// a loudness in LUFS to bring the selection (or the whole document) to. Ok takes
// the one that was typed; Cancel takes none.

#include "platform/Framework.h"

#include <optional>
#include <string>

namespace korvane {

// What the user asked for: a change in dB, or a loudness to normalise to.
struct GainRequest {
    bool normalize = false;
    double value = 0; // dB, or LUFS when normalising
};

// The request the two fields' texts make: exactly one of them holds a number
// (spaces around it allowed); nothing otherwise.
std::optional<GainRequest> ReadGainRequest(const std::string& decibels, const std::string& loudness);

class GainDialog : public platform::Dialog {
public:
    // Ok leaves the request in `request`, which outlives the dialog; Cancel none.
    GainDialog(platform::Window* parent, std::optional<GainRequest>& request);

    void Ok() override;
    void Cancel() override;

private:
    std::optional<GainRequest>& request_;
};

// Runs the gain dialog over `owner`; the request, or nothing when the user
// cancelled it.
std::optional<GainRequest> RunGainDialog(platform::Window* owner);

} // namespace korvane
