// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Framework.h"
#include "program/document/Document.h"

#include <functional>

namespace korvane {

// The About dialog: the "ABOUT" template and nothing else; Ok, Escape and Close end it.
class AboutDialog : public platform::Dialog {
public:
    explicit AboutDialog(platform::Window* parent) : Dialog(parent, "ABOUT") {}
};

// Runs the About dialog over `owner`.
void ShowAbout(platform::Window* owner);

// The About dialog greets the user of the classic window once, right after the
// first paint is on the screen; a paint that comes while it is open does not open
// another. Called at the end of every paint. `afterwards`, if given, runs once the
// greeting is over (at once after the first paint where there is none).
void GreetAfterFirstPaint(platform::Window* owner, Document& document, std::function<void()> afterwards = {});

} // namespace korvane
