// Playing, help and About: the main window's outward-facing commands.

#include "ui/Player.h"

#include "app/EditorWindow.h"
#include "app/ProgramValues.h"
#include "support/BusyCursor.h"
#include "ui/AboutDialog.h"
#include "ui/SelectionDialog.h"

namespace korvane {

using namespace platform;

void StartPlayer(HWND owner, const std::string& fileName)
{
    // The name travels as one argument of its own: no shell sees it, and it is
    // never cut to fit a command-line buffer.
    if (WinExec(PlayerCommand, fileName, SW_SHOWNORMAL) < 32) {
        MessageBeep(0);
        MessageBox(owner, "Cannot start MPEG Audio-Player.", "Error", MB_ICONHAND);
    }
}

void EditorWindow::PlaySource() { StartPlayer(this, sourceName); }

void EditorWindow::PlayTarget()
{
    HMENU menu = GetMenu(this);
    if (!targetName.empty())
        StartPlayer(this, targetName);
    else
        EnableMenuItem(menu, 303, MF_BYCOMMAND | MF_GRAYED);
}

void EditorWindow::UsingHelp()
{
    BeginBusy();
    bool started = WinHelp(this, "WINHELP.HLP", HELP_INDEX, 0);
    EndBusy();
    if (!started)
        MessageBox(this, "Windows help-program not found !", DisplayName, MB_ICONHAND);
}

void EditorWindow::About()
{
    if (Application* app = Application::Current())
        app->ExecDialog(std::make_unique<AboutDialog>(this));
}

void EditorWindow::SetSelection()
{
    Application* app = Application::Current();
    if (!app)
        return;
    // A dialog that could not be made leaves no selection: no work file was
    // written for the range its constructor set.
    if (app->ExecDialog(std::make_unique<SelectionDialog>(this, "SELECTION", sourceName, firstFrame,
                                                          lastFrame)) < 0)
        Selection = FrameRange{};
}

} // namespace korvane
