// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Framework.h"

#include <cstdio>
#include <map>
#include <vector>

namespace platform {

namespace {

// Keeps the menu states and accelerator tables and runs the life of windows, dialogs and the
// application on top of the current backend. Menu and table handles are positions in two
// process-wide lists counted from 1, so 0 can mean none; entries are only appended, which keeps
// old handles valid. Application::Start creates and shows the main window, Run enters the
// backend's loop, and closing the main window posts the quit that ends it. A key goes through the
// accelerator table to a command, and the menu state then decides whether the window receives it.
struct MenuInstance {
    const MenuResource* resource;
    std::map<int, bool> grayed; // by command number
};

std::vector<MenuInstance>& Menus()
{
    static std::vector<MenuInstance> menus;
    return menus;
}

std::vector<const std::vector<AcceleratorResource>*>& AccelTables()
{
    static std::vector<const std::vector<AcceleratorResource>*> tables;
    return tables;
}

// The pointer goes into the vector, so it holds only until the next MenuStates::Load, which may
// move the entries.
MenuInstance* FindMenu(HMENU menu)
{
    auto& menus = Menus();
    if (menu < 1 || static_cast<std::size_t>(menu) > menus.size())
        return nullptr;
    return &menus[static_cast<std::size_t>(menu) - 1];
}

Application* CurrentApp = nullptr;

} // namespace

// Each load makes a new instance with its own gray states, even for a resource loaded before. The
// handle is the list size after the append: the third load returns 3, which FindMenu maps to index
// 2.
HMENU MenuStates::Load(std::string_view resourceName)
{
    const MenuResource* resource = FindMenuResource(resourceName);
    if (!resource)
        return 0;
    MenuInstance instance{resource, {}};
    for (const auto& popup : resource->popups)
        for (const auto& item : popup.items)
            if (!item.separator)
                instance.grayed[item.command] = item.grayed;
    Menus().push_back(std::move(instance));
    return static_cast<HMENU>(Menus().size());
}

const MenuResource* MenuStates::Resource(HMENU menu)
{
    MenuInstance* instance = FindMenu(menu);
    return instance ? instance->resource : nullptr;
}

// Gives 1 for grayed, 0 for enabled and -1 for an unknown menu or command; TranslateAccelerator
// relies on 0 meaning enabled.
int MenuStates::State(HMENU menu, int command)
{
    MenuInstance* instance = FindMenu(menu);
    if (!instance)
        return -1;
    auto it = instance->grayed.find(command);
    return it == instance->grayed.end() ? -1 : (it->second ? 1 : 0);
}

// Returns the state before the change, coded as in State. Only the stored state changes; the
// backend is not told here.
int MenuStates::Set(HMENU menu, int command, bool grayed)
{
    MenuInstance* instance = FindMenu(menu);
    if (!instance)
        return -1;
    auto it = instance->grayed.find(command);
    if (it == instance->grayed.end())
        return -1;
    int previous = it->second ? 1 : 0;
    it->second = grayed;
    return previous;
}

HACCEL AcceleratorTables::Load(std::string_view resourceName)
{
    const auto* table = FindAcceleratorResource(resourceName);
    if (!table)
        return 0;
    // Only the address is kept, so the resource table must outlive the handle.
    AccelTables().push_back(table);
    return static_cast<HACCEL>(AccelTables().size());
}

int AcceleratorTables::Match(HACCEL table, const KeyStroke& key)
{
    auto& tables = AccelTables();
    if (table < 1 || static_cast<std::size_t>(table) > tables.size())
        return 0;
    for (const auto& row : *tables[static_cast<std::size_t>(table) - 1]) {
        // A character row needs Alt up and other rows need Alt down. The first matching row wins,
        // and command 0 is reserved for no match.
        bool matches = row.match == AcceleratorResource::Match::Character ? (key.character == row.key && !key.alt)
                                                                          : (key.virtualKey == row.key && key.alt);
        if (matches)
            return row.command;
    }
    return 0;
}

// Window

Window::Window(Window* parent, std::string title) : parent_(parent), title_(std::move(title)) {}

// Derived parts are already gone here, so virtual calls the backend makes on this window reach
// Window's own versions.
Window::~Window()
{
    if (created_)
        CurrentBackend().DestroyWindow(*this);
}

std::string Window::GetClassName() { return "Window"; }

void Window::GetWindowClass(WindowClass& windowClass)
{
    windowClass.className = GetClassName();
    windowClass.icon = 0;
    windowClass.cursor = IDC_ARROW;
}

void Window::SetupWindow() {}
void Window::FilesDropped(const std::vector<std::string>&) {}
bool Window::CanClose() { return true; }
void Window::Paint(HDC) {}

bool Window::HandleCommand(int id)
{
    if (id == CM_EXIT) {
        // CanClose is asked here and not in CloseWindow, so a direct CloseWindow call cannot be
        // refused. A refused exit still counts as handled.
        if (CanClose())
            CloseWindow();
        return true;
    }
    return false;
}

bool Window::Create()
{
    if (!CurrentBackend().CreateWindow(*this))
        return false;
    // Set before SetupWindow, since CloseWindow ignores a window not marked as created.
    created_ = true;
    SetupWindow();
    return true;
}

void Window::Show(int showCommand) { CurrentBackend().ShowWindow(*this, showCommand); }

void Window::CloseWindow()
{
    if (!created_)
        return;
    // Cleared before the backend call so that a nested close, or the destructor later, does not
    // destroy the window a second time.
    created_ = false;
    CurrentBackend().DestroyWindow(*this);
    Application* app = Application::Current();
    if (app && app->MainWindow() == this)
        app->MainWindowDestroyed();
}

// Dialog

Dialog::Dialog(Window* parent, std::string templateName) : Window(parent, ""), templateName_(std::move(templateName)) {}

const DialogTemplate* Dialog::Template() const { return FindDialogResource(templateName_); }

bool Dialog::HandleNotification(int, unsigned) { return false; }

bool Dialog::HandleCommand(int id)
{
    if (id == IDOK) {
        Ok();
        return true;
    }
    if (id == IDCANCEL) {
        Cancel();
        return true;
    }
    return false;
}

void Dialog::Ok() { EndDialog(IDOK); }
void Dialog::Cancel() { EndDialog(IDCANCEL); }

void Dialog::EndDialog(int code)
{
    // The first end code stands; later calls neither change it nor reach the backend.
    if (ended_)
        return;
    ended_ = true;
    endCode_ = code;
    CurrentBackend().EndDialog(*this, code);
}

// Application

Application::Application(std::string name) : name_(std::move(name)) { CurrentApp = this; }

Application::~Application()
{
    // The main window goes first, while Current can still return this application to code that
    // runs during its destruction.
    mainWindow_.reset();
    if (CurrentApp == this)
        CurrentApp = nullptr;
}

Application* Application::Current() { return CurrentApp; }

void Application::SetMainWindow(std::unique_ptr<Window> window) { mainWindow_ = std::move(window); }

void Application::Start()
{
    InitApplication();
    InitInstance();
}

void Application::InitApplication() {}

void Application::InitInstance()
{
    InitMainWindow();
    // InitMainWindow has to supply the window through SetMainWindow; the base version supplies
    // none, which leads to Status -1, and Run then returns that without entering the loop.
    if (!mainWindow_ || !mainWindow_->Create()) {
        Status = -1;
        return;
    }
    mainWindow_->Show(showCommand);
}

void Application::InitMainWindow() {}

int Application::Run()
{
    if (Status != 0) {
        std::fprintf(stderr, "%s: the main window could not be created\n", name_.c_str());
        return Status;
    }
    return CurrentBackend().RunMessageLoop(*this);
}

// The dialog is destroyed when this returns, so whatever it gathered must have been stored
// elsewhere by then. A null dialog gives -1, the same code as one that could not be made.
int Application::ExecDialog(std::unique_ptr<Dialog> dialog)
{
    if (!dialog)
        return -1;
    return CurrentBackend().ExecDialog(*dialog);
}

// True means the key was taken, not that its command ran. A command missing from the menu has
// state -1, so its key is taken without effect too.
bool Application::TranslateAccelerator(const KeyStroke& key)
{
    if (!hAccTable || !mainWindow_ || !mainWindow_->IsCreated())
        return false;
    int command = AcceleratorTables::Match(hAccTable, key);
    if (command == 0)
        return false;
    // A key whose menu item is grayed does nothing, and neither does any key while
    // the window is minimised; it is still taken, as the accelerator table takes it.
    if (MenuStates::State(mainWindow_->Attr.menu, command) == 0 && !CurrentBackend().IsIconic(*mainWindow_))
        mainWindow_->HandleCommand(command);
    return true;
}

void Application::MainWindowDestroyed() { CurrentBackend().PostQuitMessage(0); }

} // namespace platform
