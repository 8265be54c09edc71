// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Framework.h"

#include <string>

namespace korvane {

class EditorApp : public platform::Application {
public:
    explicit EditorApp(std::string name);

    void InitInstance() override;
    void InitMainWindow() override;

    // A file named on the command line, opened once the start-up steps are done.
    std::string fileToOpen;
};

// The whole program on the backend installed for this run: start-up, the message
// loop and the end. `fileToOpen`, a full name, is opened as Open source opens the
// file chosen in its dialog, right after the About dialog has greeted the user.
// Returns the exit code.
int KorvaneMain(const std::string& fileToOpen = {});

} // namespace korvane
