// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/recording/RecordingBackend.h"

#include <cstdio>
#include <utility>

namespace platform {

// Stands in for a window system: calls become lines in a log, and the answers a user would give
// come from a script. Posted commands, keys and paints wait in events_ until RunMessageLoop hands
// them to the program. Yes/no boxes, dialogs, file choices and progress boxes look at the front of
// script_ and take it only if its type fits, so answers must be scripted in the order the program
// asks. For all but progress boxes, an unfit or missing answer is entered as a problem. Quoted
// escapes quotes, backslashes and line feeds for the log.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

namespace {

std::string Hex(std::uint32_t value)
{
    // The value is padded to eight digits, so 16 gives 0x00000010: ten characters and the closing
    // zero, which fit the buffer.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", value);
    return buffer;
}

// The filter's pieces joined with "|".
std::string FilterText(const std::string& filter)
{
    std::string out;
    // The separator is left out while the result is still empty, so two pieces a and b give a|b,
    // and empty pieces at the start leave no mark.
    for (const auto& piece : FilterPieces(filter))
        out += (out.empty() ? "" : "|") + piece;
    return out;
}

} // namespace

// The object registers itself for as long as it lives. The destructor hands in null, not a backend
// installed earlier, so the lifetimes of two backends should not overlap.
RecordingBackend::RecordingBackend() { InstallBackend(this); }
RecordingBackend::~RecordingBackend() { InstallBackend(nullptr); }

// The type of the argument picks the kind of script entry. AnswerProgress wraps its percentage in
// ProgressCancel, because a bare int would be taken for the answer to a box.
void RecordingBackend::AnswerBox(int answer) { script_.emplace_back(answer); }
void RecordingBackend::AnswerFile(std::optional<std::string> name) { script_.emplace_back(std::move(name)); }
void RecordingBackend::AnswerDialog(std::vector<DialogStep> steps) { script_.emplace_back(std::move(steps)); }
void RecordingBackend::AnswerProgress(int cancelAtPercent) { script_.emplace_back(ProgressCancel{cancelAtPercent}); }
void RecordingBackend::PostCommand(int command) { events_.push_back({Event::Kind::Command, command, {}}); }
void RecordingBackend::PostKey(KeyStroke key) { events_.push_back({Event::Kind::Key, 0, key}); }
void RecordingBackend::PostPaint() { events_.push_back({Event::Kind::Paint, 0, {}}); }

void RecordingBackend::Record(std::string line) { log_.push_back(std::move(line)); }

void RecordingBackend::Problem(std::string line)
{
    // The log gets the marked line and the problem list the plain one. The move comes last because
    // the log entry still needs the text.
    log_.push_back("PROBLEM " + line);
    problems_.push_back(std::move(line));
}

std::vector<std::string> RecordingBackend::LogSince(std::size_t from) const
{
    // With five lines in the log, a start of 3 gives the last two; a start of 5 or more gives
    // none.
    if (from >= log_.size())
        return {};
    return {log_.begin() + static_cast<std::ptrdiff_t>(from), log_.end()};
}

std::string RecordingBackend::Name(HWND window) const
{
    if (!window)
        return "none";
    // The main window is "main" and a dialog goes by its template's name.
    Application* app = Application::Current();
    if (app && app->MainWindow() == window)
        return "main";
    if (const auto* dialog = dynamic_cast<const Dialog*>(window))
        return dialog->TemplateName();
    return "window";
}

std::string RecordingBackend::ItemText(const Dialog& dialog, int id) const
{
    // Both lookups use find, so asking for a text adds no dialog and no control. An unknown dialog
    // and an unknown control both read as empty text.
    auto d = items_.find(&dialog);
    if (d == items_.end())
        return {};
    auto it = d->second.find(id);
    return it == d->second.end() ? std::string{} : it->second;
}

void RecordingBackend::Paint(Window& window)
{
    Record("paint " + Name(&window));
    painting_ = true;
    // Each paint gets a new number from the counter that CreateCompatibleDC also uses, so no
    // bitmap selected for another context shows up in this one.
    window.Paint(nextDc_++);
    painting_ = false;
    // The steps are moved out before they run. painting_ is false by then, so a step that calls
    // RunAfterPaint again has its new step run at once and does not change the list being walked.
    auto steps = std::move(afterPaint_);
    afterPaint_.clear();
    for (auto& step : steps)
        step();
}

bool RecordingBackend::InitTask(int& showCommand)
{
    showCommand = SW_SHOWNORMAL;
    return !refuseTask_;
}

std::uint16_t RecordingBackend::GetVersion() { return version_; }
void RecordingBackend::HookCustomControls() { Record("custom controls"); }

bool RecordingBackend::CreateWindow(Window& window)
{
    // The window fills in its class first, as the log line needs the class name and icon. An icon
    // handle is one more than its index in bitmaps_: handle 2 names bitmaps_[1], while 0 or a
    // handle past the end is logged as none.
    WindowClass wc;
    window.GetWindowClass(wc);
    const auto& a = window.Attr;
    Record("create " + Name(&window) + " " + Quoted(window.Title()) + " class=" + wc.className + " icon=" +
           (wc.icon > 0 && static_cast<std::size_t>(wc.icon) <= bitmaps_.size()
                ? bitmaps_[static_cast<std::size_t>(wc.icon) - 1]
                : std::string("none")) +
           " at " + std::to_string(a.x) + "," + std::to_string(a.y) + " size " + std::to_string(a.width) + "x" +
           std::to_string(a.height) + " style " + Hex(a.style));
    return true;
}

void RecordingBackend::ShowWindow(Window& window, int showCommand)
{
    Record("show " + Name(&window) + " " + std::to_string(showCommand));
}

void RecordingBackend::DestroyWindow(Window& window) { Record("destroy " + Name(&window)); }
bool RecordingBackend::IsIconic(Window&) { return iconic_; }

void RecordingBackend::InvalidateRect(Window& window, bool erase)
{
    Record(Name(&window) == "main" ? (erase ? "repaint" : "repaint noerase") : "repaint " + Name(&window));
}

// Handles queued events until PostQuitMessage sets quit_ or the queue runs dry. An empty queue
// ends the loop instead of waiting, and the log then says so.
int RecordingBackend::RunMessageLoop(Application& app)
{
    Record("loop");
    quit_ = false;
    while (!quit_ && !events_.empty()) {
        // The event is copied and taken off the queue before it is handled, so a handler can post
        // more events, which this same loop goes on to handle.
        Event event = events_.front();
        events_.pop_front();
        // The main window is asked for again at each event, since the event before may have
        // changed it. Without one, commands have no effect beyond the log and paints none at all;
        // keys go to the application either way.
        Window* main = app.MainWindow();
        switch (event.kind) {
        case Event::Kind::Command:
            Record("command " + std::to_string(event.command));
            if (main)
                main->HandleCommand(event.command);
            break;
        case Event::Kind::Key:
            Record("key char=" + std::to_string(event.key.character) + " vk=" + std::to_string(event.key.virtualKey) +
                   (event.key.alt ? " alt" : ""));
            app.TranslateAccelerator(event.key);
            break;
        case Event::Kind::Paint:
            if (main)
                Paint(*main);
            break;
        }
    }
    if (!quit_)
        Record("loop idle");
    return 0;
}

void RecordingBackend::PostQuitMessage(int code)
{
    Record("quit " + std::to_string(code));
    quit_ = true;
}

void RecordingBackend::RunAfterPaint(std::function<void()> step)
{
    // During a paint the step waits until Window::Paint has returned; at other times it has
    // already run when this call returns.
    if (painting_)
        afterPaint_.push_back(std::move(step));
    else
        step();
}

// Plays a dialog through without a window: it loads the template's texts, lets the dialog set
// itself up, then carries out the scripted steps. Without a template it returns -1 and leaves the
// script as it was.
int RecordingBackend::ExecDialog(Dialog& dialog)
{
    Record("dialog " + dialog.TemplateName() + " parent=" + Name(dialog.Parent()));
    const DialogTemplate* t = dialog.Template();
    if (!t) {
        Problem("no template " + dialog.TemplateName());
        return -1;
    }
    // The template's texts must be in place before SetupWindow, which can read or replace them
    // through GetDlgItemText and SetDlgItemText.
    auto& items = items_[&dialog];
    for (const auto& control : t->controls)
        items[control.id] = control.text;
    dialog.SetupWindow();

    std::vector<DialogStep> steps;
    if (!script_.empty() && std::holds_alternative<std::vector<DialogStep>>(script_.front())) {
        // The steps are copied and their entry removed before the first one is played, so a box or
        // a further dialog opened by a step finds its own answer at the front of the script.
        steps = std::get<std::vector<DialogStep>>(script_.front());
        script_.pop_front();
    } else {
        Problem("no scripted steps for dialog " + dialog.TemplateName());
    }
    for (const auto& step : steps) {
        // SetupWindow or an earlier step may already have ended the dialog; the steps that are
        // left are then dropped without a problem entry.
        if (dialog.Ended())
            break;
        switch (step.kind) {
        case DialogStep::Kind::Set:
            // Typing into a field changes its text and tells the dialog so.
            items[step.id] = step.text;
            // The new text is stored before the dialog is told, so a handler that reads the field
            // sees it.
            dialog.HandleNotification(step.id, EN_CHANGE);
            break;
        case DialogStep::Kind::Press: dialog.HandleCommand(step.id); break;
        case DialogStep::Kind::Escape: dialog.HandleCommand(IDCANCEL); break;
        }
    }
    // A dialog still open after its last step is cancelled, so that the caller gets its end code.
    // A dialog without scripted steps also comes here, unless SetupWindow ended it, and then
    // leaves two problem entries.
    if (!dialog.Ended()) {
        Problem("dialog " + dialog.TemplateName() + " left open");
        dialog.HandleCommand(IDCANCEL);
    }
    // The texts last only while the dialog runs; later reads for it give empty text.
    items_.erase(&dialog);
    Record("dialog " + dialog.TemplateName() + " end " + std::to_string(dialog.EndCode()));
    return dialog.EndCode();
}

// Nothing needs doing here: ExecDialog learns of the end by asking the dialog through Ended() and
// EndCode().
void RecordingBackend::EndDialog(Dialog&, int) {}

void RecordingBackend::SetDlgItemText(Dialog& dialog, int id, const std::string& text)
{
    Record("dlgtext " + std::to_string(id) + " " + Quoted(text));
    items_[&dialog][id] = text;
}

std::string RecordingBackend::GetDlgItemText(Dialog& dialog, int id) { return ItemText(dialog, id); }

int RecordingBackend::MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style)
{
    Record("box owner=" + Name(owner) + " " + Quoted(text) + " " + Quoted(caption) + " " + std::to_string(style));
    // As in Windows, the low four bits of the style hold the set of buttons and higher bits the
    // icon: 0x24 masked with 0x0F is 4, a yes/no box. Boxes with other buttons return IDOK and use
    // up no script entry.
    if ((style & 0x0F) != MB_YESNO && (style & 0x0F) != MB_YESNOCANCEL)
        return IDOK;
    if (!script_.empty() && std::holds_alternative<int>(script_.front())) {
        int answer = std::get<int>(script_.front());
        script_.pop_front();
        return answer;
    }
    Problem("no scripted answer for " + Quoted(text));
    // An unscripted question counts as answered with No, after the problem has been noted.
    return IDNO;
}

void RecordingBackend::MessageBeep(unsigned type) { Record(type == 0 ? "beep" : "beep " + std::to_string(type)); }

bool RecordingBackend::FileDialog(const char* kind, OPENFILENAME& ofn)
{
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%x", ofn.flags);
    Record(std::string(kind) + " owner=" + Name(ofn.owner) + " filter=" + Quoted(FilterText(ofn.filter)) +
           " index=" + std::to_string(ofn.filterIndex) + " name=" + Quoted(ofn.file ? *ofn.file : "") + " ext=" +
           Quoted(ofn.defExt) + " flags=" + flags + (ofn.initialDir.empty() ? "" : " dir=" + Quoted(ofn.initialDir)) +
           (ofn.title.empty() ? "" : " title=" + Quoted(ofn.title)));
    // The waiting file is taken out of the member before it is delivered, so a file dialog opened
    // by the receiver does not deliver it a second time. The delivery happens while this dialog
    // counts as open, before its answer is read.
    if (handOverInDialog_)
        DeliverHandOver(*std::exchange(handOverInDialog_, std::nullopt));
    if (script_.empty() || !std::holds_alternative<std::optional<std::string>>(script_.front())) {
        Problem(std::string("no scripted answer for ") + kind);
        return false;
    }
    auto answer = std::get<std::optional<std::string>>(script_.front());
    script_.pop_front();
    // An entry without a name stands for a cancelled dialog: it is used up, the caller's file name
    // stays as it was, and no problem is noted, unlike when the entry is missing.
    if (!answer || !ofn.file)
        return false;
    *ofn.file = *answer;
    return true;
}

bool RecordingBackend::GetOpenFileName(OPENFILENAME& ofn) { return FileDialog("open-file", ofn); }
bool RecordingBackend::GetSaveFileName(OPENFILENAME& ofn) { return FileDialog("save-file", ofn); }

void RecordingBackend::OpenProgressBox(HWND owner, const std::string& what, int percent)
{
    Record("progress open owner=" + Name(owner) + " " + Quoted(what) + " " + std::to_string(percent));
    if (progress_.open)
        Problem("a second progress box opened over the first");
    // The state starts afresh, even over a box that was still open. A cancel is taken from the
    // script only now, at opening; if none is at the front, the box is never cancelled, and that
    // is no problem.
    progress_ = ProgressBoxState{true, percent, std::nullopt, false};
    if (!script_.empty() && std::holds_alternative<ProgressCancel>(script_.front())) {
        progress_.cancelAt = std::get<ProgressCancel>(script_.front()).atPercent;
        script_.pop_front();
    }
}

void RecordingBackend::SetProgressBoxPercent(int percent)
{
    Record("progress " + std::to_string(percent));
    if (!progress_.open)
        Problem("progress set without a progress box");
    progress_.percent = percent;
}

bool RecordingBackend::ProgressBoxCancelled()
{
    // The cancel happens on the first query at or past the scripted percentage: with 50 scripted
    // and updates of 30 and 60, the query after 60 logs it. The cancelled flag keeps that line
    // from being repeated, and later queries stay true until the box is closed or replaced.
    if (progress_.open && !progress_.cancelled && progress_.cancelAt && progress_.percent >= *progress_.cancelAt) {
        progress_.cancelled = true;
        Record("progress cancel");
    }
    return progress_.open && progress_.cancelled;
}

void RecordingBackend::CloseProgressBox()
{
    Record("progress close");
    if (!progress_.open)
        Problem("progress box closed without one open");
    progress_ = ProgressBoxState{};
}

// Paints posted to events_ are not handled here; they wait for RunMessageLoop.
void RecordingBackend::PumpPaintEvents() { Record("pump"); }

void RecordingBackend::MenuItemRenamed(HMENU, int command, const std::string& label)
{
    Record("menu " + std::to_string(command) + " text " + Quoted(label));
}

void RecordingBackend::MenuItemChanged(HMENU, int command, bool grayed)
{
    Record("menu " + std::to_string(command) + (grayed ? " grayed" : " enabled"));
}

HMENU RecordingBackend::LoadMenu(std::string_view name)
{
    // The line is logged before the load, so an attempt that fails is in the log too. The menu
    // itself comes from SystemBackend.
    Record("load menu " + std::string(name));
    return SystemBackend::LoadMenu(name);
}

HACCEL RecordingBackend::LoadAccelerators(std::string_view name)
{
    Record("load accelerators " + std::string(name));
    return SystemBackend::LoadAccelerators(name);
}

HBITMAP RecordingBackend::LoadBitmap(std::string_view name)
{
    Record("load bitmap " + std::string(name));
    bitmaps_.emplace_back(name);
    // The handle is the size of the list after adding, so the first one is 1 and 0 can mean none.
    // Icons share the list and the numbering, and loading a name twice gives two handles.
    return static_cast<HBITMAP>(bitmaps_.size());
}

HICON RecordingBackend::LoadIcon(std::string_view name)
{
    bitmaps_.emplace_back(name);
    return static_cast<HICON>(bitmaps_.size());
}

HCURSOR RecordingBackend::LoadCursor(int cursorId) { return cursorId; }

HCURSOR RecordingBackend::SetCursor(HCURSOR cursor)
{
    Record(cursor == IDC_WAIT    ? "cursor wait"
           : cursor == IDC_ARROW ? "cursor arrow"
                                 : "cursor " + std::to_string(cursor));
    HCURSOR previous = cursor_;
    cursor_ = cursor;
    return previous;
}

HDC RecordingBackend::CreateCompatibleDC(HDC) { return nextDc_++; }

HBITMAP RecordingBackend::SelectObject(HDC dc, HBITMAP bitmap)
{
    // A context not seen before starts with 0, meaning no bitmap. The caller can later select the
    // returned value back in.
    HBITMAP previous = selected_[dc];
    selected_[dc] = bitmap;
    return previous;
}

// Coordinates stay in pixels: a request for another mode is ignored, and MM_TEXT is given as the
// previous mode.
int RecordingBackend::GetMapMode(HDC) { return MM_TEXT; }
int RecordingBackend::SetMapMode(HDC, int) { return MM_TEXT; }

bool RecordingBackend::GetObject(HBITMAP bitmap, BITMAP& info)
{
    if (bitmap < 1 || static_cast<std::size_t>(bitmap) > bitmaps_.size())
        return false;
    // The program's only bitmap is the 400 x 280 background.
    info.width = 400;
    info.height = 280;
    return true;
}

bool RecordingBackend::BitBlt(HDC, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                              std::uint32_t rop)
{
    // The name comes from the bitmap selected into the source context, so SelectObject must have
    // been called on it first; otherwise the line says none.
    HBITMAP bitmap = selected_[source];
    std::string name = bitmap > 0 && static_cast<std::size_t>(bitmap) <= bitmaps_.size()
                           ? bitmaps_[static_cast<std::size_t>(bitmap) - 1]
                           : "none";
    Record("paint bitmap " + name + " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
           "x" + std::to_string(height) + " from " + std::to_string(sourceX) + "," + std::to_string(sourceY) +
           (rop == SRCCOPY ? " copy" : " rop " + Hex(rop)));
    return true;
}

bool RecordingBackend::DeleteDC(HDC dc)
{
    // This forgets which bitmap was selected; the counter for new contexts is not turned back.
    selected_.erase(dc);
    return true;
}

bool RecordingBackend::TextOut(HDC, int x, int y, const std::string& text)
{
    Record("paint text " + std::to_string(x) + "," + std::to_string(y) + " " + Quoted(text));
    return true;
}

bool RecordingBackend::ClippedTextOut(HDC, int x, int y, const RECT& clip, const std::string& text)
{
    Record("paint text " + std::to_string(x) + "," + std::to_string(y) + " clip " + std::to_string(clip.left) + "," +
           std::to_string(clip.top) + "-" + std::to_string(clip.right) + "," + std::to_string(clip.bottom) + " " +
           Quoted(text));
    return true;
}

unsigned RecordingBackend::WinExec(const std::string& command, const std::string& argument, int showCommand)
{
    // A value in fakeExec_ replaces the launch; without one, SystemBackend gets the call. Results
    // from 32 up count as started, so 31 is logged as failed.
    unsigned result = fakeExec_ ? *fakeExec_ : SystemBackend::WinExec(command, argument, showCommand);
    Record("exec " + Quoted(command) + " " + Quoted(argument) + " " + std::to_string(showCommand) + " -> " +
           (result >= 32 ? "started" : "failed"));
    return result;
}

bool RecordingBackend::WinHelp(HWND window, const std::string& helpFile, unsigned command, unsigned long data)
{
    bool result = fakeHelp_ ? *fakeHelp_ : SystemBackend::WinHelp(window, helpFile, command, data);
    Record("help owner=" + Name(window) + " " + Quoted(helpFile) + " " + std::to_string(command) + " " +
           std::to_string(data) + " -> " + (result ? "started" : "failed"));
    return result;
}

std::string RecordingBackend::GetProfileString(const std::string& section, const std::string& key,
                                               const std::string& defaultValue, std::size_t size)
{
    // The value is fetched before logging, so the line shows what the program receives, whether or
    // not it is the default.
    std::string value = SystemBackend::GetProfileString(section, key, defaultValue, size);
    Record("profile " + section + " " + key + " -> " + Quoted(value));
    return value;
}

bool RecordingBackend::SetCurrentDirectory(const std::string& path)
{
    bool ok = SystemBackend::SetCurrentDirectory(path);
    Record("chdir " + Quoted(path) + (ok ? "" : " failed"));
    return ok;
}

bool RecordingBackend::ListenForHandOver(const std::string& address, std::function<void(const std::string&)> received)
{
    Record("listen " + Quoted(address));
    // The receiver is kept for DeliverHandOver, and a second call replaces it. The address is only
    // logged.
    handOverReceiver_ = std::move(received);
    return true;
}

bool RecordingBackend::HandOver(const std::string& address, const std::string& file, int timeoutMs)
{
    // Nobody is contacted and no time is spent waiting: the timeout goes into the log, and
    // handOverAnswered_ alone decides the result.
    Record("hand-over " + Quoted(address) + " " + Quoted(file) + " " + std::to_string(timeoutMs) + " -> " +
           (handOverAnswered_ ? "answered" : "no answer"));
    return handOverAnswered_;
}

void RecordingBackend::BringToFront(Window& window) { Record("front " + Name(&window)); }

bool RecordingBackend::DeliverHandOver(const std::string& file)
{
    if (!handOverReceiver_)
        return false;
    handOverReceiver_(file);
    return true;
}

HVIEW RecordingBackend::OpenView(HWND owner, const std::string& title, ViewClient& client, int width, int height)
{
    Record("view open owner=" + Name(owner) + " " + Quoted(title) + " " + std::to_string(width) + "x" +
           std::to_string(height));
    // The client is not owned; it must outlive its use through view_, which CloseView clears.
    // Views from here and from EmbedView share handle 1 and this one pointer, so the last one
    // opened is the one that is kept.
    view_ = &client;
    return 1;
}

HVIEW RecordingBackend::EmbedView(HWND owner, ViewClient& client, int height)
{
    Record("view embed owner=" + Name(owner) + " " + std::to_string(height));
    view_ = &client;
    return 1;
}

// The status line follows every move of the cursor: it is kept, not logged.
void RecordingBackend::SetStatusText(HWND, const std::string& text) { statusText_ = text; }

void RecordingBackend::SetWindowText(HWND window, const std::string& text)
{
    // A caption is logged only when it differs from the last one set. One text is kept for all
    // windows, so the comparison is with the latest caption of whichever window had it.
    if (text != caption_)
        Record("caption " + Name(window) + " " + Quoted(text));
    caption_ = text;
}

void RecordingBackend::DragAcceptFiles(HWND window, bool accept)
{
    Record("drop " + Name(window) + (accept ? " accepted" : " refused"));
    dropTarget_ = accept ? window : nullptr;
}

bool RecordingBackend::Drop(const std::vector<std::string>& files)
{
    // Files can be dropped only while a window accepts them, which is until DragAcceptFiles is
    // called with false.
    if (!dropTarget_)
        return false;
    dropTarget_->FilesDropped(files);
    return true;
}

// Updates come from every change and from background work: they are not logged.
void RecordingBackend::UpdateView(HVIEW) {}

void RecordingBackend::ShowView(HVIEW) { Record("view front"); }

void RecordingBackend::CloseView(HVIEW)
{
    Record("view close");
    view_ = nullptr;
}

void RecordingBackend::PostToWindowThread(std::function<void()> step)
{
    // The lock lets other threads post while the window thread takes the list. The step itself
    // waits until RunPosted is called.
    std::lock_guard lock(postedLock_);
    posted_.push_back(std::move(step));
}

void RecordingBackend::RunPosted()
{
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard lock(postedLock_);
        // The list is swapped out under the lock and run without it. A step can therefore post
        // again without locking the mutex twice, and its new step waits for the next RunPosted.
        steps.swap(posted_);
    }
    for (auto& step : steps)
        step();
}

bool RecordingBackend::StartSound(int rate, int channels, std::function<std::size_t(float*, std::size_t)> pull,
                                  std::string& error)
{
    Record("sound start " + std::to_string(rate) + " Hz " + std::to_string(channels) + " ch" +
           (soundAvailable_ ? "" : " -> failed"));
    // A failed start sets the error text and leaves the earlier sound, channel count and position
    // untouched.
    if (!soundAvailable_) {
        error = "no audio output device";
        return false;
    }
    sound_ = std::move(pull);
    soundChannels_ = channels;
    soundPosition_ = 0;
    return true;
}

void RecordingBackend::StopSound()
{
    // The stop is logged only while a sound is set, so stopping twice, or after the sound ran out,
    // adds no line.
    if (sound_)
        Record("sound stop");
    sound_ = nullptr;
}

std::int64_t RecordingBackend::SoundPosition() { return soundPosition_; }

bool RecordingBackend::SoundPlaying() { return static_cast<bool>(sound_); }

std::size_t RecordingBackend::PullSound(std::size_t samples, std::vector<float>* heard)
{
    if (!sound_)
        return 0;
    // A sample here covers all channels at one moment. With 2 channels, a request for 512 needs
    // 1024 floats; if the source gives 500, heard gains 1000 floats and the position moves on by
    // 500.
    std::vector<float> buffer(samples * static_cast<std::size_t>(soundChannels_));
    const std::size_t got = sound_(buffer.data(), samples);
    if (heard)
        heard->insert(heard->end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(got * static_cast<std::size_t>(soundChannels_)));
    soundPosition_ += static_cast<std::int64_t>(got);
    // Getting fewer samples than asked for means the sound has run out. Dropping the source makes
    // SoundPlaying false, while the position stays until the next successful start.
    if (got < samples) {
        Record("sound end");
        sound_ = nullptr;
    }
    return got;
}

} // namespace platform
