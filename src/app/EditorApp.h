#pragma once

#include "platform/Framework.h"

#include <string>

namespace korvane {

class EditorApp : public platform::Application {
public:
    explicit EditorApp(std::string name);

    void InitInstance() override;
    void InitMainWindow() override;
};

// The whole program on the backend installed for this run: start-up, the message
// loop and the end. Returns the exit code.
int KorvaneMain();

} // namespace korvane
