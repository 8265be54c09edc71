// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Playing a file: through the player program of WIN.INI (the classic window, and
// the other one when the user names a player there), or inside the program through
// the sound output. Inside, one sound plays at a time: whatever starts a sound stops
// the one that plays.

#include "platform/Windows.h"
#include "program/document/Document.h"

#include <functional>
#include <string>

namespace korvane {

// Plays `fileName` as the document's window plays files: the classic window (and
// the other one with a Player= of its own) starts the player command's words, then
// the file's name as one more argument; otherwise the file plays inside from its
// start. Tells the user when it cannot play.
void StartPlayer(platform::HWND owner, const Document& document, const std::string& fileName);

// Whether the document's window plays inside the program.
bool PlaysInside(const Document& document);

// Stops what plays inside, if anything.
void StopPlaying();
// Whether something plays inside now.
bool PlayingInside();

// The one sound of the program. Whoever starts a sound takes it first: the stop
// step of the one that had it runs (it must not touch the sound output, which the
// new sound takes over), and the token returned names the new holder. Release
// gives the sound up, when the token still holds it.
int TakeSound(std::function<void()> stop);
void ReleaseSound(int token);

} // namespace korvane
