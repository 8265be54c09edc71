/*
 * Builds the main window, routes its menu commands to handlers and opens a source file. The
 * constructor resets the document state, part of which lives in ProgramValues.h, then sets the
 * work file paths and the player command. A command id goes from HandleCommand through the table
 * to its handler. OpenSource has the dialog fill in sourceName, then probes the header before
 * counting, because CountFrames passes on header.fileSize; the outcome sets the menu states, and a
 * repaint follows.
 */
#include "app/EditorWindow.h"

#include "app/ProgramValues.h"
#include "mpeg/FrameScanner.h"
#include "mpeg/HeaderProbe.h"

#include <array>

namespace korvane {

using namespace platform;

namespace {

// The size is part of the type, so a ninth command needs the 8 raised as well.
// EnableSourceCommands repeats four of these ids, and the two must agree.
const std::array<CommandEntry<EditorWindow>, 8> Commands{{
    {201, &EditorWindow::OpenSource},
    {202, &EditorWindow::SaveAs},
    {304, &EditorWindow::AppendTo},
    {301, &EditorWindow::SetSelection},
    {302, &EditorWindow::PlaySource},
    {303, &EditorWindow::PlayTarget},
    {305, &EditorWindow::UsingHelp},
    {300, &EditorWindow::About},
}};

const std::string DefaultPlayer = "xing_ply.exe";

} // namespace

std::string MakeFilter(std::initializer_list<const char*> pieces)
{
    std::string filter;
    for (const char* piece : pieces) {
        filter += piece;
        // Added as a single char, since appending the literal "\0" would add nothing. The pieces
        // "All Files" and "*.*" give 9+1+3+1 characters, and the closing zero makes 15.
        filter += '\0';
    }
    filter += '\0';
    return filter;
}

OPENFILENAME FileDialogSettings(HWND owner, const char* mpegPatterns, std::string& name, unsigned flags)
{
    OPENFILENAME ofn;
    ofn.owner = owner;
    ofn.filter = MakeFilter({"MPEG Audio files", mpegPatterns, "All Files", "*.*"});
    ofn.filterIndex = 1;
    // The settings keep a pointer to the caller's string, which must outlive them.
    ofn.file = &name;
    ofn.defExt = "m1a";
    ofn.flags = flags;
    return ofn;
}

EditorWindow::EditorWindow(Window* parent, const std::string& title) : Window(parent, title)
{
    Attr.menu = LoadMenu(0, "MAIN_MENU");
    Attr.x = 50;
    Attr.y = 100;
    Attr.width = 400;
    Attr.height = 295;
    Attr.style = WS_SYSMENU | WS_MINIMIZEBOX;
    backgroundBitmap = LoadBitmap(0, "BACKGROUND");
    sourceName.clear();
    targetName.clear();
    FrameCount = 0;
    Selection = FrameRange{};
    header = HeaderInfo{};

    // The program's folder is the current directory, and the work files lie in it.
    const std::string folder = GetWindowsDirectory();
    SetCurrentDirectory(folder);
    SelectionWorkFile = folder + "/" + SelectionWorkName;
    AppendWorkFile = folder + "/" + AppendWorkName;

    PlayerCommand = GetProfileString("Telvask", "Player", DefaultPlayer, 255);
    if (PlayerCommand == DefaultPlayer) {
        MessageBeep(0);
        MessageBox(nullptr, "Cannot read player variable out of WIN.INI ! Using default XING_PLY.EXE !",
                   "Error", MB_ICONHAND);
    }
    aboutShown = false;
}

std::span<const CommandEntry<EditorWindow>> EditorWindow::CommandTable() { return Commands; }

std::string EditorWindow::GetClassName() { return DisplayName; }

void EditorWindow::GetWindowClass(WindowClass& windowClass)
{
    Window::GetWindowClass(windowClass);
    windowClass.icon = LoadIcon(0, "ICON");
}

bool EditorWindow::HandleCommand(int id)
{
    // The base class is asked only when DispatchCommand returns false.
    return DispatchCommand<EditorWindow>(*this, Commands, id) || Window::HandleCommand(id);
}

void EditorWindow::Repaint() { InvalidateRect(this, true); }

// The qualifier is needed because inside the class the plain name finds this member, which hides
// the free function.
bool EditorWindow::ProbeHeader(const std::string& fileName) { return korvane::ProbeHeader(fileName, header); }

void EditorWindow::CountFrames()
{
    korvane::CountFrames(sourceName, FrameCount, header.fileSize, firstFrame, lastFrame);
}

void EditorWindow::EnableSourceCommands(bool enable)
{
    HMENU menu = GetMenu(this);
    // MF_BYCOMMAND makes the numbers count as command ids, not as positions in the menu.
    for (int command : {202, 304, 301, 302})
        EnableMenuItem(menu, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void EditorWindow::OpenSource()
{
    OPENFILENAME ofn = FileDialogSettings(this, "*.m1a;*.mpa;*.mp2", sourceName, OFN_FILEMUSTEXIST);
    // Leaving here keeps the selection, header and menu states as they were.
    if (!GetOpenFileName(ofn))
        return;

    // The old range numbers frames of the previous source, so it is dropped whether or not the new
    // file passes the probe.
    Selection = FrameRange{};
    if (ProbeHeader(sourceName)) {
        CountFrames();
        EnableSourceCommands(true);
    } else {
        MessageBeep(0);
        MessageBox(this, "This is not a MPEG-1 Audio file !", "Error", MB_ICONHAND);
        // The dialog has already put the refused file's name here.
        sourceName.clear();
        EnableSourceCommands(false);
    }
    Repaint();
}

} // namespace korvane
