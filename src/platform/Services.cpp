// The services of Windows.h, forwarded to the backend of this run, and the
// do-nothing defaults of the backend interface.

#include "platform/Backend.h"
#include "platform/Framework.h"
#include "platform/System.h"

namespace platform {

namespace {
Backend NullBackend;
Backend* Installed = &NullBackend;
} // namespace

Backend& CurrentBackend() { return *Installed; }
void InstallBackend(Backend* backend) { Installed = backend ? backend : &NullBackend; }

// Do-nothing defaults.
bool Backend::InitTask(int& showCommand)
{
    showCommand = SW_SHOWNORMAL;
    return true;
}
std::uint16_t Backend::GetVersion() { return 0x0A03; } // 3.10: minor 10 in the high byte
void Backend::HookCustomControls() {}
bool Backend::CreateWindow(Window&) { return true; }
void Backend::ShowWindow(Window&, int) {}
void Backend::DestroyWindow(Window&) {}
bool Backend::IsIconic(Window&) { return false; }
void Backend::InvalidateRect(Window&, bool) {}
int Backend::RunMessageLoop(Application&) { return 0; }
void Backend::PostQuitMessage(int) {}
void Backend::RunAfterPaint(std::function<void()> step) { step(); }
int Backend::ExecDialog(Dialog&) { return -1; }
void Backend::EndDialog(Dialog&, int) {}
void Backend::SetDlgItemText(Dialog&, int, const std::string&) {}
std::string Backend::GetDlgItemText(Dialog&, int) { return {}; }
int Backend::MessageBox(HWND, const std::string&, const std::string&, unsigned) { return IDOK; }
void Backend::MessageBeep(unsigned) {}
bool Backend::GetOpenFileName(OPENFILENAME&) { return false; }
bool Backend::GetSaveFileName(OPENFILENAME&) { return false; }
void Backend::MenuItemChanged(HMENU, int, bool) {}
void Backend::ResourceLoaded(std::string_view, std::string_view) {}
HBITMAP Backend::LoadBitmap(std::string_view) { return 0; }
HICON Backend::LoadIcon(std::string_view) { return 0; }
HCURSOR Backend::LoadCursor(int cursorId) { return cursorId; }
HCURSOR Backend::SetCursor(HCURSOR cursor)
{
    HCURSOR previous = currentCursor_;
    currentCursor_ = cursor;
    return previous;
}
HDC Backend::CreateCompatibleDC(HDC) { return 0; }
HBITMAP Backend::SelectObject(HDC, HBITMAP) { return 0; }
int Backend::GetMapMode(HDC) { return MM_TEXT; }
int Backend::SetMapMode(HDC, int) { return MM_TEXT; }
bool Backend::GetObject(HBITMAP, BITMAP&) { return false; }
bool Backend::BitBlt(HDC, int, int, int, int, HDC, int, int, std::uint32_t) { return false; }
bool Backend::DeleteDC(HDC) { return false; }
bool Backend::TextOut(HDC, int, int, const std::string&) { return false; }

unsigned Backend::WinExec(const std::string& command, const std::string& argument, int)
{
    return system::StartProgram(command, argument);
}
bool Backend::WinHelp(HWND, const std::string& helpFile, unsigned, unsigned long)
{
    return system::StartHelpViewer(helpFile);
}
std::string Backend::GetProfileString(const std::string& section, const std::string& key,
                                      const std::string& defaultValue, std::size_t size)
{
    return system::ReadProfileString(GetWindowsDirectory() + "/WIN.INI", section, key, defaultValue,
                                     size);
}
std::string Backend::GetWindowsDirectory() { return system::ProgramFolder(); }
bool Backend::SetCurrentDirectory(const std::string& path) { return system::ChangeDirectory(path); }

std::vector<std::string> FilterPieces(const std::string& filter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < filter.size()) {
        std::size_t end = filter.find('\0', start);
        if (end == std::string::npos)
            end = filter.size();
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
HMENU GetMenu(HWND window) { return window ? window->Attr.menu : 0; }
int EnableMenuItem(HMENU menu, int command, unsigned flags)
{
    int previous = MenuStates::Set(menu, command, (flags & MF_GRAYED) != 0);
    if (previous >= 0)
        CurrentBackend().MenuItemChanged(menu, command, (flags & MF_GRAYED) != 0);
    return previous;
}
void InvalidateRect(HWND window, bool erase)
{
    if (window)
        CurrentBackend().InvalidateRect(*window, erase);
}
unsigned WinExec(const std::string& command, const std::string& argument, int showCommand)
{
    return CurrentBackend().WinExec(command, argument, showCommand);
}
bool WinHelp(HWND window, const std::string& helpFile, unsigned command, unsigned long data)
{
    return CurrentBackend().WinHelp(window, helpFile, command, data);
}
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, std::size_t size)
{
    return CurrentBackend().GetProfileString(section, key, defaultValue, size);
}
std::string GetWindowsDirectory() { return CurrentBackend().GetWindowsDirectory(); }
bool SetCurrentDirectory(const std::string& path) { return CurrentBackend().SetCurrentDirectory(path); }
HMENU LoadMenu(HINSTANCE, std::string_view name)
{
    CurrentBackend().ResourceLoaded("menu", name);
    return MenuStates::Load(name);
}
HBITMAP LoadBitmap(HINSTANCE, std::string_view name) { return CurrentBackend().LoadBitmap(name); }
HICON LoadIcon(HINSTANCE, std::string_view name) { return CurrentBackend().LoadIcon(name); }
HACCEL LoadAccelerators(HINSTANCE, std::string_view name)
{
    CurrentBackend().ResourceLoaded("accelerators", name);
    return AcceleratorTables::Load(name);
}
HCURSOR LoadCursor(HINSTANCE, int cursorId) { return CurrentBackend().LoadCursor(cursorId); }
HCURSOR SetCursor(HCURSOR cursor) { return CurrentBackend().SetCursor(cursor); }
std::uint16_t GetVersion() { return CurrentBackend().GetVersion(); }
HDC CreateCompatibleDC(HDC dc) { return CurrentBackend().CreateCompatibleDC(dc); }
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) { return CurrentBackend().SelectObject(dc, bitmap); }
int GetMapMode(HDC dc) { return CurrentBackend().GetMapMode(dc); }
int SetMapMode(HDC dc, int mode) { return CurrentBackend().SetMapMode(dc, mode); }
bool GetObject(HBITMAP bitmap, BITMAP& info) { return CurrentBackend().GetObject(bitmap, info); }
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            std::uint32_t rop)
{
    return CurrentBackend().BitBlt(dest, x, y, width, height, source, sourceX, sourceY, rop);
}
bool DeleteDC(HDC dc) { return CurrentBackend().DeleteDC(dc); }
bool TextOut(HDC dc, int x, int y, const std::string& text)
{
    return CurrentBackend().TextOut(dc, x, y, text);
}
void SetDlgItemText(HWND dialog, int id, const std::string& text)
{
    if (auto* d = dynamic_cast<Dialog*>(dialog))
        CurrentBackend().SetDlgItemText(*d, id, text);
}
std::string GetDlgItemText(HWND dialog, int id, std::size_t maxCount)
{
    auto* d = dynamic_cast<Dialog*>(dialog);
    if (!d || maxCount == 0)
        return {};
    std::string text = CurrentBackend().GetDlgItemText(*d, id);
    if (text.size() > maxCount - 1)
        text.resize(maxCount - 1);
    return text;
}

} // namespace platform
