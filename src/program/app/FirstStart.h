// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The first start of an installed Korvane: a user who has no WIN.INI yet gets one
// made from the default the installation carries; a default that keeps the classic
// window also gets a player that is there, since that window plays through one.

#include <string>
#include <vector>

namespace korvane {

// The players a first start offers, best first: the first whose program is found
// on PATH becomes the Player of the new WIN.INI.
inline const std::vector<std::string> KnownPlayers{"ffplay -autoexit", "mpv", "mpg123 -q"};

// The WIN.INI text made from the default's text: the default as it is, with the
// player (when there is one) as the first key of its [Telvask] section, a section
// that is added when the default has none.
std::string FirstProfileText(const std::string& defaultText, const std::string& player);

// The first of KnownPlayers whose program is on PATH; empty when none is.
std::string FirstPlayerOnPath();

// Writes `folder`/WIN.INI from `defaultProfile` when the folder has no WIN.INI and
// the default exists (an installed Korvane): the default as it is where it chooses
// exact frames, else with the first player on PATH. The file appears whole or not
// at all. True when it was written.
bool WriteFirstProfile(const std::string& folder, const std::string& defaultProfile);

} // namespace korvane
