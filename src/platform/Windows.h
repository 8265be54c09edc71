// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The one list of system services the program uses, with the names, values and
// results its callers rely on. Each service forwards to the backend installed for
// this run (Qt for the product, the recording backend for tests). With no backend
// installed, as in korvane-cli, the window services do nothing and the system
// services (profile strings, the Windows directory, program start) still work.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Window;

// Handles. A window handle is the framework object itself; the others are small
// numbers handed out by the backend, 0 meaning "none" or "failed".
using HWND = Window*;
using HMENU = int;
using HBITMAP = int;
using HICON = int;
using HACCEL = int;
using HCURSOR = int;
using HDC = int;
using HINSTANCE = int;

// Message box styles and answers.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_YESNOCANCEL = 0x0003;
inline constexpr unsigned MB_YESNO = 0x0004;
inline constexpr unsigned MB_ICONHAND = 0x0010;
inline constexpr unsigned MB_ICONQUESTION = 0x0020;
inline constexpr unsigned MB_ICONINFORMATION = 0x0040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Show commands, help commands, menu flags, file dialog flags, keys.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr unsigned HELP_INDEX = 3;
inline constexpr unsigned MF_BYCOMMAND = 0x0000;
inline constexpr unsigned MF_ENABLED = 0x0000;
inline constexpr unsigned MF_GRAYED = 0x0001;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;
inline constexpr int VK_F1 = 112;

// Window styles the program names.
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
// Controls: a tab stop shares its bit with the maximise box of a window.
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
// The notification an edit field sends its dialog when the user has changed its text.
inline constexpr unsigned EN_CHANGE = 0x0300;

// Cursors and drawing.
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int MM_TEXT = 1;
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr unsigned ETO_CLIPPED = 4;

// The command number of the framework's Exit.
inline constexpr int CM_EXIT = 24340;

// The file dialogs' record. The filter is one text of zero-terminated pieces,
// description and pattern in turn, ended by an empty piece. The file buffer is the
// caller's own name: its text is the proposed name, and on success it receives the
// chosen full name. It has no length limit, because a name cut to fit a buffer is
// the name of another file.
struct OPENFILENAME {
    HWND owner = nullptr;
    std::string filter;
    int filterIndex = 0;
    std::string* file = nullptr;
    std::string defExt;
    unsigned flags = 0;
    // The folder shown when no name with a folder is proposed; empty: the current one.
    std::string initialDir;
    // The dialog's title; empty: the dialog's own ("Open", "Save As").
    std::string title;
};

// The pieces of an OPENFILENAME filter, up to the empty piece that ends it.
std::vector<std::string> FilterPieces(const std::string& filter);

// A rectangle whose right and bottom edges lie just outside it.
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct BITMAP {
    int width = 0;
    int height = 0;
};

// Message boxes and the beep.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style);
void MessageBeep(unsigned type);

// The common file dialogs: true with the chosen name in *file, false when cancelled.
bool GetOpenFileName(OPENFILENAME& ofn);
bool GetSaveFileName(OPENFILENAME& ofn);

// The caption of a window.
void SetWindowText(HWND window, const std::string& text);
// Whether files dropped on the window reach its FilesDropped.
void DragAcceptFiles(HWND window, bool accept);

// Menus.
HMENU GetMenu(HWND window);
// Returns the item's previous state (MF_ENABLED or MF_GRAYED), or -1 for no such item.
int EnableMenuItem(HMENU menu, int command, unsigned flags);
// Gives the item of `command` a new label (the text after a tab is its key).
void ModifyMenu(HMENU menu, int command, const std::string& label);

// Marks the whole client area for repainting; a paint follows.
void InvalidateRect(HWND window, bool erase);

// The progress box of long work, one at a time. It stands over its owner (over
// the owner's modal dialog while one runs) and shows what is being done, a bar with
// the percent done (0..100) and Cancel. Escape and closing the box choose Cancel as
// its button does; the box stays until it is closed. While it shows, no other window
// of the program takes keys or clicks, so no menu can start other work meanwhile.
void OpenProgressBox(HWND owner, const std::string& what, int percent);
void SetProgressBoxPercent(int percent);
// True once Cancel has been chosen in the box that is open; false without a box.
bool ProgressBoxCancelled();
void CloseProgressBox();

// Lets the windows repaint while work runs on the program's thread: the toolkit's
// pending paints and timers are handled, and the progress box (if one is open) takes
// its keys and clicks, but no key or click reaches any other window.
void PumpPaintEvents();

// Starts a program: the words of `command`, split as a shell would but with no
// expansion, followed by `argument` as one more word. No shell is involved. Returns
// 32 or more when the program started, less when it could not be started.
unsigned WinExec(const std::string& command, const std::string& argument, int showCommand);

// Starts the help viewer on a help file; false when the viewer or the file is missing.
bool WinHelp(HWND window, const std::string& helpFile, unsigned command, unsigned long data);

// WIN.INI in the Windows directory: section and key matched without regard to case,
// the value trimmed; `size` counts the terminating zero as the profile functions do.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                             std::size_t size);

// The program's own folder ($XDG_DATA_HOME/korvane), created when missing.
std::string GetWindowsDirectory();
bool SetCurrentDirectory(const std::string& path);

// Resources of the program, by name.
HMENU LoadMenu(HINSTANCE instance, std::string_view name);
HBITMAP LoadBitmap(HINSTANCE instance, std::string_view name);
HICON LoadIcon(HINSTANCE instance, std::string_view name);
HACCEL LoadAccelerators(HINSTANCE instance, std::string_view name);

// Cursors: SetCursor returns the cursor it replaces.
HCURSOR LoadCursor(HINSTANCE instance, int cursorId);
HCURSOR SetCursor(HCURSOR cursor);

// Major version in the low byte, minor in the high byte.
std::uint16_t GetVersion();

// Drawing on a paint device context.
HDC CreateCompatibleDC(HDC dc);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
int GetMapMode(HDC dc);
int SetMapMode(HDC dc, int mode);
bool GetObject(HBITMAP bitmap, BITMAP& info);
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, std::uint32_t rop);
bool DeleteDC(HDC dc);
bool TextOut(HDC dc, int x, int y, const std::string& text);
// TextOut, with ETO_CLIPPED kept inside `clip`: what lies outside it is not drawn.
bool ExtTextOut(HDC dc, int x, int y, unsigned options, const RECT* clip, const std::string& text);

// Dialog items.
void SetDlgItemText(HWND dialog, int id, const std::string& text);
// At most maxCount - 1 characters, as a buffer of maxCount bytes would hold.
std::string GetDlgItemText(HWND dialog, int id, std::size_t maxCount);

} // namespace platform
