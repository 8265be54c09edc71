// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/AboutDialog.h"

namespace korvane {

using namespace platform;

void ShowAbout(Window* owner)
{
    if (Application* app = Application::Current())
        app->ExecDialog(std::make_unique<AboutDialog>(owner));
}

void GreetAfterFirstPaint(Window* owner, Document& document, std::function<void()> afterwards)
{
    if (document.aboutShown)
        return;
    document.aboutShown = true;
    if (Application* app = Application::Current())
        app->AfterPaint([owner, app, classic = document.Classic(), afterwards = std::move(afterwards)] {
            // Only the classic window greets with About; the other shows it from the
            // Help menu, and a file named at start opens at once.
            if (classic)
                app->ExecDialog(std::make_unique<AboutDialog>(owner));
            if (afterwards)
                afterwards();
        });
}

} // namespace korvane
