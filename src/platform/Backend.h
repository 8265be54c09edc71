// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What a toolkit gives the program: one backend interface behind the services of
// Windows.h and the framework. Every member is pure, so a backend that forgets one
// does not compile. The services that touch only the system (program start, help,
// profile strings, the Windows directory) are the same in every backend:
// SystemBackend holds them, and both the product's and the tests' backends build
// on it.

#include "platform/View.h"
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
    virtual bool InitTask(int& showCommand) = 0;
    virtual std::uint16_t GetVersion() = 0;
    // From here on every message box and dialog is drawn in the custom-control look.
    virtual void HookCustomControls() = 0;

    // Windows.
    virtual bool CreateWindow(Window& window) = 0;
    virtual void ShowWindow(Window& window, int showCommand) = 0;
    virtual void DestroyWindow(Window& window) = 0;
    virtual bool IsIconic(Window& window) = 0;
    virtual void InvalidateRect(Window& window, bool erase) = 0;
    // Runs until PostQuitMessage; returns the quit code.
    virtual int RunMessageLoop(Application& app) = 0;
    virtual void PostQuitMessage(int code) = 0;
    // Runs `step` once the paint that is being drawn now has reached the screen.
    virtual void RunAfterPaint(std::function<void()> step) = 0;

    // Modal dialogs: runs until EndDialog; returns the end code, or -1 when the
    // dialog could not be made.
    virtual int ExecDialog(Dialog& dialog) = 0;
    virtual void EndDialog(Dialog& dialog, int code) = 0;
    virtual void SetDlgItemText(Dialog& dialog, int id, const std::string& text) = 0;
    virtual std::string GetDlgItemText(Dialog& dialog, int id) = 0;

    virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style) = 0;
    virtual void MessageBeep(unsigned type) = 0;
    virtual bool GetOpenFileName(OPENFILENAME& ofn) = 0;
    virtual bool GetSaveFileName(OPENFILENAME& ofn) = 0;

    // The progress box of long work, and the repaints while the work runs.
    virtual void OpenProgressBox(HWND owner, const std::string& what, int percent) = 0;
    virtual void SetProgressBoxPercent(int percent) = 0;
    virtual bool ProgressBoxCancelled() = 0;
    virtual void CloseProgressBox() = 0;
    virtual void PumpPaintEvents() = 0;

    // Menus: the framework keeps the item states; the backend shows them.
    virtual void MenuItemChanged(HMENU menu, int command, bool grayed) = 0;
    virtual void MenuItemRenamed(HMENU menu, int command, const std::string& label) = 0;

    // Resources of the program, by name; 0 for an unknown one.
    virtual HMENU LoadMenu(std::string_view name) = 0;
    virtual HACCEL LoadAccelerators(std::string_view name) = 0;
    virtual HBITMAP LoadBitmap(std::string_view name) = 0;
    virtual HICON LoadIcon(std::string_view name) = 0;
    virtual HCURSOR LoadCursor(int cursorId) = 0;
    virtual HCURSOR SetCursor(HCURSOR cursor) = 0;

    // Drawing.
    virtual HDC CreateCompatibleDC(HDC dc) = 0;
    virtual HBITMAP SelectObject(HDC dc, HBITMAP bitmap) = 0;
    virtual int GetMapMode(HDC dc) = 0;
    virtual int SetMapMode(HDC dc, int mode) = 0;
    virtual bool GetObject(HBITMAP bitmap, BITMAP& info) = 0;
    virtual bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                        std::uint32_t rop) = 0;
    virtual bool DeleteDC(HDC dc) = 0;
    virtual bool TextOut(HDC dc, int x, int y, const std::string& text) = 0;
    // A text of which only what lies inside `clip` is drawn.
    virtual bool ClippedTextOut(HDC dc, int x, int y, const RECT& clip, const std::string& text) = 0;

    // System services.
    virtual unsigned WinExec(const std::string& command, const std::string& argument, int showCommand) = 0;
    virtual bool WinHelp(HWND window, const std::string& helpFile, unsigned command, unsigned long data) = 0;
    virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue, std::size_t size) = 0;
    virtual std::string GetWindowsDirectory() = 0;
    virtual bool SetCurrentDirectory(const std::string& path) = 0;

    // The hand-over between two runs of the program on one folder, over a local
    // socket at `address`. The run that holds the folder listens: `received` gets
    // each file name handed to it (empty: only come to the front), after the sender
    // has been answered. False when it cannot listen.
    virtual bool ListenForHandOver(const std::string& address, std::function<void(const std::string&)> received) = 0;
    // Hands `file` to the run listening at `address`; true once it has answered
    // within `timeoutMs`.
    virtual bool HandOver(const std::string& address, const std::string& file, int timeoutMs) = 0;
    // Brings the window to the front, restored when it was minimised.
    virtual void BringToFront(Window& window) = 0;

    // Views of the program's own drawing, and sound (View.h).
    virtual HVIEW OpenView(HWND owner, const std::string& title, ViewClient& client, int width, int height) = 0;
    virtual HVIEW EmbedView(HWND owner, ViewClient& client, int height) = 0;
    virtual void SetStatusText(HWND owner, const std::string& text) = 0;
    virtual void SetWindowText(HWND window, const std::string& text) = 0;
    virtual void DragAcceptFiles(HWND window, bool accept) = 0;
    virtual void UpdateView(HVIEW view) = 0;
    virtual void ShowView(HVIEW view) = 0;
    virtual void CloseView(HVIEW view) = 0;
    virtual void PostToWindowThread(std::function<void()> step) = 0;
    virtual bool StartSound(int rate, int channels, std::function<std::size_t(float*, std::size_t)> pull,
                            std::string& error) = 0;
    virtual void StopSound() = 0;
    virtual std::int64_t SoundPosition() = 0;
    virtual bool SoundPlaying() = 0;
};

// The system services every backend shares, real in all of them: programs and
// the help viewer started for real, WIN.INI read from the program's folder, the
// version 3.10, and the menus and accelerator tables kept by the framework. A
// backend that shows or records these calls overrides them and calls these.
class SystemBackend : public Backend {
public:
    std::uint16_t GetVersion() override;
    HMENU LoadMenu(std::string_view name) override;
    HACCEL LoadAccelerators(std::string_view name) override;
    unsigned WinExec(const std::string& command, const std::string& argument, int showCommand) override;
    bool WinHelp(HWND window, const std::string& helpFile, unsigned command, unsigned long data) override;
    std::string GetProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                 std::size_t size) override;
    std::string GetWindowsDirectory() override;
    bool SetCurrentDirectory(const std::string& path) override;
};

// The backend in use while no other is installed: no window is shown, every dialog
// fails to be made, message boxes answer IDOK and drawing draws nothing; the
// system services are real. Tests that need only a few services build on it.
class NullBackend : public SystemBackend {
public:
    bool InitTask(int& showCommand) override;
    void HookCustomControls() override;
    bool CreateWindow(Window& window) override;
    void ShowWindow(Window& window, int showCommand) override;
    void DestroyWindow(Window& window) override;
    bool IsIconic(Window& window) override;
    void InvalidateRect(Window& window, bool erase) override;
    int RunMessageLoop(Application& app) override;
    void PostQuitMessage(int code) override;
    void RunAfterPaint(std::function<void()> step) override;
    int ExecDialog(Dialog& dialog) override;
    void EndDialog(Dialog& dialog, int code) override;
    void SetDlgItemText(Dialog& dialog, int id, const std::string& text) override;
    std::string GetDlgItemText(Dialog& dialog, int id) override;
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style) override;
    void MessageBeep(unsigned type) override;
    bool GetOpenFileName(OPENFILENAME& ofn) override;
    bool GetSaveFileName(OPENFILENAME& ofn) override;
    void MenuItemChanged(HMENU menu, int command, bool grayed) override;
    void MenuItemRenamed(HMENU menu, int command, const std::string& label) override;
    void OpenProgressBox(HWND owner, const std::string& what, int percent) override;
    void SetProgressBoxPercent(int percent) override;
    bool ProgressBoxCancelled() override;
    void CloseProgressBox() override;
    void PumpPaintEvents() override;
    HBITMAP LoadBitmap(std::string_view name) override;
    HICON LoadIcon(std::string_view name) override;
    HCURSOR LoadCursor(int cursorId) override;
    HCURSOR SetCursor(HCURSOR cursor) override;
    HDC CreateCompatibleDC(HDC dc) override;
    HBITMAP SelectObject(HDC dc, HBITMAP bitmap) override;
    int GetMapMode(HDC dc) override;
    int SetMapMode(HDC dc, int mode) override;
    bool GetObject(HBITMAP bitmap, BITMAP& info) override;
    bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                std::uint32_t rop) override;
    bool DeleteDC(HDC dc) override;
    bool TextOut(HDC dc, int x, int y, const std::string& text) override;
    bool ClippedTextOut(HDC dc, int x, int y, const RECT& clip, const std::string& text) override;
    bool ListenForHandOver(const std::string& address, std::function<void(const std::string&)> received) override;
    bool HandOver(const std::string& address, const std::string& file, int timeoutMs) override;
    void BringToFront(Window& window) override;
    HVIEW OpenView(HWND owner, const std::string& title, ViewClient& client, int width, int height) override;
    HVIEW EmbedView(HWND owner, ViewClient& client, int height) override;
    void SetStatusText(HWND owner, const std::string& text) override;
    void SetWindowText(HWND window, const std::string& text) override;
    void DragAcceptFiles(HWND window, bool accept) override;
    void UpdateView(HVIEW view) override;
    void ShowView(HVIEW view) override;
    void CloseView(HVIEW view) override;
    void PostToWindowThread(std::function<void()> step) override;
    bool StartSound(int rate, int channels, std::function<std::size_t(float*, std::size_t)> pull,
                    std::string& error) override;
    void StopSound() override;
    std::int64_t SoundPosition() override;
    bool SoundPlaying() override;

private:
    HCURSOR currentCursor_ = IDC_ARROW;
};

// The backend of this run; a NullBackend until another is installed.
Backend& CurrentBackend();
void InstallBackend(Backend* backend); // nullptr puts the NullBackend back

} // namespace platform
