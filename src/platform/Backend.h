#pragma once

// What a toolkit gives the program: one backend interface behind the services of
// Windows.h and the framework. The defaults here are the do-nothing backend used by
// korvane-cli, except for the services that touch only the system (program start,
// help, profile strings, the Windows directory), which are real in every backend.

#include "platform/Windows.h"

#include <functional>
#include <string>

namespace platform {

class Window;
class Dialog;
class Application;

// A key press as the accelerator table matches it.
struct KeyStroke {
    int character = 0;  // the character typed, control characters included; 0 if none
    int virtualKey = 0; // VK_F1 and friends; 0 if none
    bool alt = false;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Task start: false when the platform refuses the task (no display).
    virtual bool InitTask(int& showCommand);
    virtual std::uint16_t GetVersion();
    // From here on every message box and dialog is drawn in the custom-control look.
    virtual void HookCustomControls();

    // Windows.
    virtual bool CreateWindow(Window& window);
    virtual void ShowWindow(Window& window, int showCommand);
    virtual void DestroyWindow(Window& window);
    virtual bool IsIconic(Window& window);
    virtual void InvalidateRect(Window& window, bool erase);
    // Runs until PostQuitMessage; returns the quit code.
    virtual int RunMessageLoop(Application& app);
    virtual void PostQuitMessage(int code);
    // Runs `step` once the paint that is being drawn now has reached the screen.
    virtual void RunAfterPaint(std::function<void()> step);

    // Modal dialogs: runs until EndDialog; returns the end code, or -1 when the
    // dialog could not be made.
    virtual int ExecDialog(Dialog& dialog);
    virtual void EndDialog(Dialog& dialog, int code);
    virtual void SetDlgItemText(Dialog& dialog, int id, const std::string& text);
    virtual std::string GetDlgItemText(Dialog& dialog, int id);

    virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                           unsigned style);
    virtual void MessageBeep(unsigned type);
    virtual bool GetOpenFileName(OPENFILENAME& ofn);
    virtual bool GetSaveFileName(OPENFILENAME& ofn);

    // Menus: the framework keeps the item states; the backend shows them.
    virtual void MenuItemChanged(HMENU menu, int command, bool grayed);

    // Told of each menu and accelerator table the framework loads.
    virtual void ResourceLoaded(std::string_view kind, std::string_view name);
    virtual HBITMAP LoadBitmap(std::string_view name);
    virtual HICON LoadIcon(std::string_view name);
    virtual HCURSOR LoadCursor(int cursorId);
    virtual HCURSOR SetCursor(HCURSOR cursor);

    // Drawing.
    virtual HDC CreateCompatibleDC(HDC dc);
    virtual HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
    virtual int GetMapMode(HDC dc);
    virtual int SetMapMode(HDC dc, int mode);
    virtual bool GetObject(HBITMAP bitmap, BITMAP& info);
    virtual bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                        int sourceY, std::uint32_t rop);
    virtual bool DeleteDC(HDC dc);
    virtual bool TextOut(HDC dc, int x, int y, const std::string& text);

    // System services.
    virtual unsigned WinExec(const std::string& command, const std::string& argument, int showCommand);
    virtual bool WinHelp(HWND window, const std::string& helpFile, unsigned command, unsigned long data);
    virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue, std::size_t size);
    virtual std::string GetWindowsDirectory();
    virtual bool SetCurrentDirectory(const std::string& path);

private:
    HCURSOR currentCursor_ = IDC_ARROW;
};

// The backend of this run; the do-nothing one until another is installed.
Backend& CurrentBackend();
void InstallBackend(Backend* backend); // nullptr puts the do-nothing backend back

} // namespace platform
