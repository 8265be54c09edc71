// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The named temporary files a transfer has made and not yet put in place or removed,
// so that an interruption (SIGINT, SIGTERM, SIGHUP) removes them before the program
// ends. Where the file system allows it the new content has no name at all until it
// is whole (see NewFile.h), and then there is nothing here to remove: even SIGKILL
// leaves nothing behind. A named temporary is the fallback where it does not.

#include <signal.h>
#include <string>

namespace korvane {

// Notes a file to be removed should the program be interrupted. Returns false when
// the table is full or the name too long; the caller then does without the note.
bool NoteLeftover(const std::string& name);
// Forgets the note, once the file is removed or renamed into place.
void ForgetLeftover(const std::string& name);

// Notes a folder of the program's own (a split's parts before they get their
// names) to be removed with everything directly in it should the program be
// interrupted; one such folder at a time. False when the name is too long.
bool NoteLeftoverFolder(const std::string& name);
void ForgetLeftoverFolder();
// Removes the noted folder as an interruption would, and forgets it.
void RemoveLeftoverFolder();

// Removes every noted file. Async-signal-safe: it only calls unlink on names that
// were written whole before they were marked in use.
void RemoveLeftovers();

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the noted files and
// then end the program by the same signal, as if no handler had been there, so its
// exit status still tells the signal. A signal that was ignored when the program
// started (as nohup leaves SIGHUP) stays ignored.
void InstallLeftoverCleanup();

// Holds SIGINT, SIGTERM and SIGHUP back for the scope's length, for the few steps
// that must not be cut in the middle (giving a new file its name and renaming it).
class InterruptionsHeld {
public:
    InterruptionsHeld();
    ~InterruptionsHeld();
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    sigset_t saved_;
};

} // namespace korvane
