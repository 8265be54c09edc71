// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The toolkit-free window framework: an application object with its start-up steps,
// windows with their overridable operations, modal dialogs on templates, command
// tables that bind command numbers to handler methods, menu states and accelerator
// tables. It rests on the backend of Backend.h, so the program's windows and dialogs
// run the same code under Qt and under the recording backend of the tests.

#include "platform/Backend.h"
#include "platform/ResourceTypes.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A row of a command table: the command (or control) number and its handler.
template <class T>
struct CommandEntry {
    int id;
    void (T::*handler)();
};

// Calls the handler bound to `id` in `table`; false when the table has no such row.
template <class T>
bool DispatchCommand(T& target, std::span<const CommandEntry<T>> table, int id)
{
    for (const auto& entry : table) {
        if (entry.id == id) {
            (target.*entry.handler)();
            return true;
        }
    }
    return false;
}

// The item states of loaded menus. The backend shows them; this is where they live.
class MenuStates {
public:
    static HMENU Load(std::string_view resourceName); // 0 for an unknown menu
    static const MenuResource* Resource(HMENU menu);
    // 0 enabled, 1 grayed, -1 no such item.
    static int State(HMENU menu, int command);
    // Sets the state and returns the previous one, or -1 for no such item.
    static int Set(HMENU menu, int command, bool grayed);
};

class AcceleratorTables {
public:
    static HACCEL Load(std::string_view resourceName); // 0 for an unknown table
    // The command a key stroke stands for in the table, or 0.
    static int Match(HACCEL table, const KeyStroke& key);
};

struct WindowAttributes {
    std::uint32_t style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HMENU menu = 0;
};

struct WindowClass {
    std::string className;
    HICON icon = 0;
    HCURSOR cursor = IDC_ARROW;
};

class Window {
public:
    Window(Window* parent, std::string title);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowAttributes Attr;

    Window* Parent() const { return parent_; }
    const std::string& Title() const { return title_; }

    // Overridable operations, in the framework's order.
    virtual std::string GetClassName();
    virtual void GetWindowClass(WindowClass& windowClass);
    virtual void SetupWindow();
    virtual void Paint(HDC dc);
    // Handles a command message; false when nothing is bound to `id`.
    virtual bool HandleCommand(int id);
    // Whether the window may close now (Exit, the close button); it may ask.
    virtual bool CanClose();
    // Files dropped on a window that accepts them (DragAcceptFiles), in order.
    virtual void FilesDropped(const std::vector<std::string>& files);

    // Has the backend make the platform window, then runs SetupWindow.
    bool Create();
    void Show(int showCommand);
    // Closes and destroys the window; destroying the main window ends the message loop.
    void CloseWindow();
    bool IsCreated() const { return created_; }

    // The backend's own object for this window.
    void* backendData = nullptr;

private:
    Window* parent_;
    std::string title_;
    bool created_ = false;
};

class Dialog : public Window {
public:
    Dialog(Window* parent, std::string templateName);

    const std::string& TemplateName() const { return templateName_; }
    const DialogTemplate* Template() const;

    bool HandleCommand(int id) override; // IDOK: Ok(), IDCANCEL: Cancel()
    // A control tells of a change, such as EN_CHANGE from an edit field whose text
    // the user changed; false when the dialog does nothing with it.
    virtual bool HandleNotification(int id, unsigned code);
    virtual void Ok();
    virtual void Cancel();
    void EndDialog(int code);
    bool Ended() const { return ended_; }
    int EndCode() const { return endCode_; }

private:
    std::string templateName_;
    bool ended_ = false;
    int endCode_ = 0;
};

class Application {
public:
    explicit Application(std::string name);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* Current();

    const std::string& Name() const { return name_; }
    Window* MainWindow() const { return mainWindow_.get(); }
    void SetMainWindow(std::unique_ptr<Window> window);

    HACCEL hAccTable = 0;
    int Status = 0;
    int showCommand = SW_SHOWNORMAL;

    // The start-up steps: first-instance set-up, then instance set-up.
    void Start();
    virtual void InitApplication();
    // Creates the main window through InitMainWindow, then makes and shows it.
    virtual void InitInstance();
    virtual void InitMainWindow();

    // Runs the message loop when all is well; returns its quit code.
    int Run();

    // Runs a dialog modally and destroys it afterwards; returns its end code, or -1
    // when it could not be made.
    int ExecDialog(std::unique_ptr<Dialog> dialog);

    // Runs `step` once the paint being drawn now is on the screen, or at once
    // outside a paint.
    void AfterPaint(std::function<void()> step) { CurrentBackend().RunAfterPaint(std::move(step)); }

    // Turns a key stroke into a command for the main window when the accelerator
    // table has it, its menu item is enabled and the window is not minimised.
    bool TranslateAccelerator(const KeyStroke& key);

    // Called when the main window has been destroyed.
    void MainWindowDestroyed();

private:
    std::string name_;
    std::unique_ptr<Window> mainWindow_;
};

} // namespace platform
