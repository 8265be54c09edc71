// SPDX-License-Identifier: GPL-2.0-or-later
// The services of Windows.h, forwarded to the backend of this run; the system
// services every backend shares, and the backend in use while none is installed.

#include "platform/Backend.h"
#include "platform/Framework.h"
#include "platform/HandOver.h"
#include "platform/System.h"

#include <algorithm>

namespace platform {

namespace {
// Holds the one current backend and routes the free functions of the platform layer to it. A call
// such as LoadMenu goes through CurrentBackend to whichever object InstallBackend set last, and
// the shared system services then pass it on to the menu, accelerator and system code. Until a
// backend is installed, the idle one below answers with fixed, harmless results, so callers need
// no check for a missing backend. Some of the free functions do a little work before forwarding:
// they drop null windows, clamp percentages, update the menu states or cut text to a size.
NullBackend Idle;
// Never null: it starts at the idle backend, and InstallBackend puts that one back when it is
// given null. CurrentBackend can therefore dereference it unchecked.
Backend* Installed = &Idle;
} // namespace

Backend& CurrentBackend() { return *Installed; }
// Keeps only the pointer and takes no ownership. The caller must keep the backend alive while it
// is installed and pass nullptr before destroying it, or every later service call would reach a
// dead object.
void InstallBackend(Backend* backend) { Installed = backend ? backend : &Idle; }

// The system services.
std::uint16_t SystemBackend::GetVersion() { return 0x0A03; } // 3.10: minor 10 in the high byte
HMENU SystemBackend::LoadMenu(std::string_view name) { return MenuStates::Load(name); }
HACCEL SystemBackend::LoadAccelerators(std::string_view name) { return AcceleratorTables::Load(name); }
// The show command is ignored, since the started program decides for itself how its window
// appears. The result is StartProgram's code: 33 for started, 2 or 0 for failure.
unsigned SystemBackend::WinExec(const std::string& command, const std::string& argument, int)
{
    return system::StartProgram(command, argument);
}
// Only the file name is used; the help command and its data are dropped, so the viewer opens the
// file without being told of a topic.
bool SystemBackend::WinHelp(HWND, const std::string& helpFile, unsigned, unsigned long)
{
    return system::StartHelpViewer(helpFile);
}
std::string SystemBackend::GetProfileString(const std::string& section, const std::string& key,
                                            const std::string& defaultValue, std::size_t size)
{
    // Asking for the folder also creates it when it is missing, because ProgramFolder makes each
    // level. The size limit applies to the default value as well as to a value read from the file.
    return system::ReadProfileString(GetWindowsDirectory() + "/WIN.INI", section, key, defaultValue, size);
}
std::string SystemBackend::GetWindowsDirectory() { return system::ProgramFolder(); }
bool SystemBackend::SetCurrentDirectory(const std::string& path) { return system::ChangeDirectory(path); }

// The backend in use while no other is installed.
bool NullBackend::InitTask(int& showCommand)
{
    showCommand = SW_SHOWNORMAL;
    return true;
}
void NullBackend::HookCustomControls() {}
// Reports success although nothing is made, so a window counts as created and its set-up can go on
// without a display.
bool NullBackend::CreateWindow(Window&) { return true; }
void NullBackend::ShowWindow(Window&, int) {}
void NullBackend::DestroyWindow(Window&) {}
bool NullBackend::IsIconic(Window&) { return false; }
void NullBackend::InvalidateRect(Window&, bool) {}
int NullBackend::RunMessageLoop(Application&) { return 0; }
void NullBackend::PostQuitMessage(int) {}
// Nothing is ever painted here, so the step runs before the call returns. It must hold a callable,
// as calling an empty std::function throws.
void NullBackend::RunAfterPaint(std::function<void()> step) { step(); }
// The value Application::ExecDialog documents for a dialog that could not be made, so callers take
// their failure path instead of reading it as an answer from the user.
int NullBackend::ExecDialog(Dialog&) { return -1; }
void NullBackend::EndDialog(Dialog&, int) {}
void NullBackend::SetDlgItemText(Dialog&, int, const std::string&) {}
std::string NullBackend::GetDlgItemText(Dialog&, int) { return {}; }
// Answers at once as if OK had been pressed. A caller that offers Yes and No gets neither of them
// and has to cope with IDOK.
int NullBackend::MessageBox(HWND, const std::string&, const std::string&, unsigned) { return IDOK; }
void NullBackend::MessageBeep(unsigned) {}
// False reads as a cancelled file dialog, and the caller's structure is left untouched.
bool NullBackend::GetOpenFileName(OPENFILENAME&) { return false; }
bool NullBackend::GetSaveFileName(OPENFILENAME&) { return false; }
void NullBackend::MenuItemChanged(HMENU, int, bool) {}
void NullBackend::MenuItemRenamed(HMENU, int, const std::string&) {}
void NullBackend::OpenProgressBox(HWND, const std::string&, int) {}
void NullBackend::SetProgressBoxPercent(int) {}
bool NullBackend::ProgressBoxCancelled() { return false; }
void NullBackend::CloseProgressBox() {}
void NullBackend::PumpPaintEvents() {}
HBITMAP NullBackend::LoadBitmap(std::string_view) { return 0; }
HICON NullBackend::LoadIcon(std::string_view) { return 0; }
// Returns the id itself as the handle, so different cursors stay distinguishable when they pass
// through SetCursor.
HCURSOR NullBackend::LoadCursor(int cursorId) { return cursorId; }
HCURSOR NullBackend::SetCursor(HCURSOR cursor)
{
    // The old cursor is saved before it is overwritten, so a caller can set a busy cursor and
    // later put back exactly what it got from this call.
    HCURSOR previous = currentCursor_;
    currentCursor_ = cursor;
    return previous;
}
HDC NullBackend::CreateCompatibleDC(HDC) { return 0; }
HBITMAP NullBackend::SelectObject(HDC, HBITMAP) { return 0; }
int NullBackend::GetMapMode(HDC) { return MM_TEXT; }
int NullBackend::SetMapMode(HDC, int) { return MM_TEXT; }
bool NullBackend::GetObject(HBITMAP, BITMAP&) { return false; }
bool NullBackend::BitBlt(HDC, int, int, int, int, HDC, int, int, std::uint32_t) { return false; }
bool NullBackend::DeleteDC(HDC) { return false; }
bool NullBackend::TextOut(HDC, int, int, const std::string&) { return false; }
bool NullBackend::ClippedTextOut(HDC, int, int, const RECT&, const std::string&) { return false; }
bool NullBackend::ListenForHandOver(const std::string&, std::function<void(const std::string&)>) { return false; }
bool NullBackend::HandOver(const std::string&, const std::string&, int) { return false; }
void NullBackend::BringToFront(Window&) {}
HVIEW NullBackend::OpenView(HWND, const std::string&, ViewClient&, int, int) { return 0; }
HVIEW NullBackend::EmbedView(HWND, ViewClient&, int) { return 0; }
void NullBackend::SetStatusText(HWND, const std::string&) {}
void NullBackend::SetWindowText(HWND, const std::string&) {}
void NullBackend::DragAcceptFiles(HWND, bool) {}
void NullBackend::UpdateView(HVIEW) {}
void NullBackend::ShowView(HVIEW) {}
void NullBackend::CloseView(HVIEW) {}
// The step is dropped without running, unlike in RunAfterPaint, so nothing may wait for its effect
// while this backend is in use.
void NullBackend::PostToWindowThread(std::function<void()>) {}
bool NullBackend::StartSound(int, int, std::function<std::size_t(float*, std::size_t)>, std::string& error)
{
    // The reason goes out through the parameter and the result is false; the pull function is
    // never called.
    error = "no sound output";
    return false;
}
void NullBackend::StopSound() {}
std::int64_t NullBackend::SoundPosition() { return 0; }
bool NullBackend::SoundPlaying() { return false; }

// Splits a file dialog filter, whose pieces are separated by zero characters, and stops at the
// first empty piece. For "Text", zero, "*.txt", zero, zero, the pieces end at 4 and 10; at 11 the
// next zero is found at once and the loop ends with two pieces. The string must be built with its
// full length, since making it from a plain C string would stop at the first zero.
std::vector<std::string> FilterPieces(const std::string& filter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < filter.size()) {
        std::size_t end = filter.find('\0', start);
        // A last piece without a closing zero is still taken; start then moves past the size and
        // ends the loop.
        if (end == std::string::npos)
            end = filter.size();
        // An empty piece is the double zero that closes the list, so whatever follows it is
        // ignored.
        if (end == start)
            break;
        pieces.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The services.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style)
{
    return CurrentBackend().MessageBox(owner, text, caption, style);
}
void MessageBeep(unsigned type) { CurrentBackend().MessageBeep(type); }
bool GetOpenFileName(OPENFILENAME& ofn) { return CurrentBackend().GetOpenFileName(ofn); }
bool GetSaveFileName(OPENFILENAME& ofn) { return CurrentBackend().GetSaveFileName(ofn); }
// Gives 0 both for a null window and for a window without a menu.
HMENU GetMenu(HWND window) { return window ? window->Attr.menu : 0; }
int EnableMenuItem(HMENU menu, int command, unsigned flags)
{
    // The stored state changes first and the backend is told afterwards, so a backend that reads
    // MenuStates during the call sees the new value. Set gives -1 for an unknown item, and the
    // backend then hears nothing.
    int previous = MenuStates::Set(menu, command, (flags & MF_GRAYED) != 0);
    if (previous >= 0)
        CurrentBackend().MenuItemChanged(menu, command, (flags & MF_GRAYED) != 0);
    return previous;
}
void ModifyMenu(HMENU menu, int command, const std::string& label)
{
    // State is used only as a test that the item exists: 0 and 1 both pass, so grayed items can be
    // renamed too. The new label goes to the backend alone; the loaded menu resource keeps its old
    // one.
    if (MenuStates::State(menu, command) >= 0)
        CurrentBackend().MenuItemRenamed(menu, command, label);
}
void InvalidateRect(HWND window, bool erase)
{
    // A null window is ignored here because the backend takes a reference.
    if (window)
        CurrentBackend().InvalidateRect(*window, erase);
}
void OpenProgressBox(HWND owner, const std::string& what, int percent)
{
    // Backends get a percentage from 0 to 100 whatever the caller computed: -5 becomes 0 and 130
    // becomes 100.
    CurrentBackend().OpenProgressBox(owner, what, std::clamp(percent, 0, 100));
}
void SetProgressBoxPercent(int percent) { CurrentBackend().SetProgressBoxPercent(std::clamp(percent, 0, 100)); }
bool ProgressBoxCancelled() { return CurrentBackend().ProgressBoxCancelled(); }
void CloseProgressBox() { CurrentBackend().CloseProgressBox(); }
void PumpPaintEvents() { CurrentBackend().PumpPaintEvents(); }
unsigned WinExec(const std::string& command, const std::string& argument, int showCommand)
{
    return CurrentBackend().WinExec(command, argument, showCommand);
}
bool WinHelp(HWND window, const std::string& helpFile, unsigned command, unsigned long data)
{
    return CurrentBackend().WinHelp(window, helpFile, command, data);
}
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                             std::size_t size)
{
    return CurrentBackend().GetProfileString(section, key, defaultValue, size);
}
std::string GetWindowsDirectory() { return CurrentBackend().GetWindowsDirectory(); }
bool SetCurrentDirectory(const std::string& path) { return CurrentBackend().SetCurrentDirectory(path); }

// The hand-over between runs.
bool ListenForHandOver(const std::string& address, std::function<void(const std::string&)> received)
{
    // The callback is moved on because the backend keeps or drops it; nothing of it stays here.
    return CurrentBackend().ListenForHandOver(address, std::move(received));
}
bool HandOver(const std::string& address, const std::string& file, int timeoutMs)
{
    return CurrentBackend().HandOver(address, file, timeoutMs);
}
void BringToFront(HWND window)
{
    // The backend takes a reference, so a null window has to stop here.
    if (window)
        CurrentBackend().BringToFront(*window);
}

// Views and sound.
HVIEW OpenView(HWND owner, const std::string& title, ViewClient& client, int width, int height)
{
    return CurrentBackend().OpenView(owner, title, client, width, height);
}
HVIEW EmbedView(HWND owner, ViewClient& client, int height)
{
    return CurrentBackend().EmbedView(owner, client, height);
}
void SetStatusText(HWND owner, const std::string& text) { CurrentBackend().SetStatusText(owner, text); }
void SetWindowText(HWND window, const std::string& text) { CurrentBackend().SetWindowText(window, text); }
void DragAcceptFiles(HWND window, bool accept) { CurrentBackend().DragAcceptFiles(window, accept); }
void UpdateView(HVIEW view) { CurrentBackend().UpdateView(view); }
void ShowView(HVIEW view) { CurrentBackend().ShowView(view); }
void CloseView(HVIEW view) { CurrentBackend().CloseView(view); }
void PostToWindowThread(std::function<void()> step) { CurrentBackend().PostToWindowThread(std::move(step)); }
bool StartSound(int rate, int channels, std::function<std::size_t(float*, std::size_t)> pull, std::string& error)
{
    // The pull function is moved to the backend. When the result is false, the error text is the
    // backend's to fill in.
    return CurrentBackend().StartSound(rate, channels, std::move(pull), error);
}
void StopSound() { CurrentBackend().StopSound(); }
std::int64_t SoundPosition() { return CurrentBackend().SoundPosition(); }
bool SoundPlaying() { return CurrentBackend().SoundPlaying(); }
HMENU LoadMenu(HINSTANCE, std::string_view name) { return CurrentBackend().LoadMenu(name); }
HBITMAP LoadBitmap(HINSTANCE, std::string_view name) { return CurrentBackend().LoadBitmap(name); }
HICON LoadIcon(HINSTANCE, std::string_view name) { return CurrentBackend().LoadIcon(name); }
HACCEL LoadAccelerators(HINSTANCE, std::string_view name) { return CurrentBackend().LoadAccelerators(name); }
HCURSOR LoadCursor(HINSTANCE, int cursorId) { return CurrentBackend().LoadCursor(cursorId); }
HCURSOR SetCursor(HCURSOR cursor) { return CurrentBackend().SetCursor(cursor); }
std::uint16_t GetVersion() { return CurrentBackend().GetVersion(); }
HDC CreateCompatibleDC(HDC dc) { return CurrentBackend().CreateCompatibleDC(dc); }
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) { return CurrentBackend().SelectObject(dc, bitmap); }
int GetMapMode(HDC dc) { return CurrentBackend().GetMapMode(dc); }
int SetMapMode(HDC dc, int mode) { return CurrentBackend().SetMapMode(dc, mode); }
bool GetObject(HBITMAP bitmap, BITMAP& info) { return CurrentBackend().GetObject(bitmap, info); }
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, std::uint32_t rop)
{
    return CurrentBackend().BitBlt(dest, x, y, width, height, source, sourceX, sourceY, rop);
}
bool DeleteDC(HDC dc) { return CurrentBackend().DeleteDC(dc); }
bool TextOut(HDC dc, int x, int y, const std::string& text) { return CurrentBackend().TextOut(dc, x, y, text); }
bool ExtTextOut(HDC dc, int x, int y, unsigned options, const RECT* clip, const std::string& text)
{
    // Clipping needs both the flag and a rectangle. With either missing the text is drawn
    // unclipped, which also keeps the dereference below from meeting a null pointer.
    if (!(options & ETO_CLIPPED) || !clip)
        return CurrentBackend().TextOut(dc, x, y, text);
    return CurrentBackend().ClippedTextOut(dc, x, y, *clip, text);
}
void SetDlgItemText(HWND dialog, int id, const std::string& text)
{
    // The cast gives null for a null handle and for a window that is not a Dialog, so such calls
    // do nothing.
    if (auto* d = dynamic_cast<Dialog*>(dialog))
        CurrentBackend().SetDlgItemText(*d, id, text);
}
std::string GetDlgItemText(HWND dialog, int id, std::size_t maxCount)
{
    auto* d = dynamic_cast<Dialog*>(dialog);
    // A count of 0 must leave here, because maxCount - 1 would wrap round to the largest size and
    // no cut would happen.
    if (!d || maxCount == 0)
        return {};
    std::string text = CurrentBackend().GetDlgItemText(*d, id);
    // maxCount includes room for a closing zero, as in the Windows call: with 5, "abcdefg" comes
    // back as "abcd". The cut counts bytes, not characters.
    if (text.size() > maxCount - 1)
        text.resize(maxCount - 1);
    return text;
}

} // namespace platform
