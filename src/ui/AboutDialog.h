#pragma once

#include "platform/Framework.h"

namespace korvane {

// The About dialog: the "ABOUT" template and nothing else; Ok, Escape and Close end it.
class AboutDialog : public platform::Dialog {
public:
    explicit AboutDialog(platform::Window* parent) : Dialog(parent, "ABOUT") {}
};

} // namespace korvane
