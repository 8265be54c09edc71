// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/EditorApp.h"

#include "engine/files/ProgramFolderLock.h"
#include "engine/files/TrustedFolder.h"
#include "platform/HandOver.h"
#include "platform/System.h"
#include "program/app/EditorWindow.h"
#include "program/document/Document.h"
#include "program/ui/BusyCursor.h"

#include <cstdio>

namespace korvane {

using namespace platform;

EditorApp::EditorApp(std::string name) : Application(std::move(name)) {}

void EditorApp::InitInstance()
{
    // The main window, with the warning its constructor may give, exists before
    // any keyboard shortcut does.
    Application::InitInstance();
    const auto* window = dynamic_cast<EditorWindow*>(MainWindow());
    hAccTable = LoadAccelerators(0, window && !window->document.Classic() ? "ACCELERATORS_EXACT" : "ACCELERATORS_1");
}

void EditorApp::InitMainWindow()
{
    auto window = std::make_unique<EditorWindow>(nullptr, Name());
    window->startFile = fileToOpen;
    SetMainWindow(std::move(window));
}

namespace {

// How long a second run waits for the running one to answer.
constexpr int HandOverTimeoutMs = 2000;

// Windows 3.1 or later: major version 3 or more and a minor version that is not 0.
void CheckVersion()
{
    std::uint16_t version = GetVersion();
    int major = version & 0xFF;
    int minor = (version >> 8) & 0xFF;
    if (major < 3 || minor == 0)
        MessageBox(nullptr, "This program should run under Windows 3.1, Windows for Workgroups or Windows NT !",
                   DisplayName, MB_ICONHAND);
}

} // namespace

int KorvaneMain(const std::string& fileToOpen)
{
    int showCommand = SW_SHOWNORMAL;
    if (!CurrentBackend().InitTask(showCommand)) {
        std::fprintf(stderr, "korvane: cannot open the display\n");
        return 255;
    }
    ResetBusy();
    CurrentBackend().HookCustomControls();

    // One running program owns the work files of its folder, for the whole run. A
    // second one started on the same folder tells why it ends before anything else,
    // in the program's own style, so that it shows no warning, opens no window and
    // touches no work file. Where no lock can be had at all (a folder this user may
    // not write), the program starts as it always did: it could not write its work
    // files there either.
    const std::string folder = GetWindowsDirectory();
    // A folder another user made or may write would choose the player this run
    // starts and the run it hands the user's files to: it is refused before
    // anything in it is read, as ssh refuses such a configuration.
    if (const std::string distrust = ProgramFolderDistrust(folder); !distrust.empty()) {
        std::fprintf(stderr, "korvane: the program folder is not safe to use: %s\n", distrust.c_str());
        MessageBeep(0);
        MessageBox(nullptr, "The program folder is not safe to use:\n" + distrust, "Error", MB_ICONHAND);
        return 1;
    }
    const ProgramFolderLock lock = LockProgramFolder(folder);
    if (lock.heldByOther) {
        // With the exact engine the running one takes the file (or only comes to the
        // front); the box is for a run that does not answer in time.
        const std::string frames = system::ReadProfileString(folder + "/WIN.INI", "Telvask", "Frames", "pattern", 255);
        if (!ClassicWindow(FrameModeOfSetting(frames)) &&
            HandOver(HandOverAddress(folder), fileToOpen, HandOverTimeoutMs))
            return 0;
        MessageBeep(0);
        MessageBox(nullptr, "Korvane is already running. Its work files are in:\n" + folder, "Error", MB_ICONHAND);
        return 1;
    }
    CheckVersion();

    EditorApp app(DisplayName);
    app.showCommand = showCommand;
    app.fileToOpen = fileToOpen;
    app.Start();
    app.Run();
    return app.Status == 0 ? 0 : 1;
}

} // namespace korvane
