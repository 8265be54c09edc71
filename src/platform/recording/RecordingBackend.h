// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The backend of the tests. Every call it receives becomes one readable line of its
// log, in order, and the answers of message boxes, file dialogs and dialog runs come
// from a script the test queues beforehand. Tests then compare whole sequences:
//
//   beep
//   box owner=main "This is not a MPEG-1 Audio file !" "Error" 16
//   menu 202 grayed
//   repaint
//   progress open owner=main "Counting frames" 0
//   progress 50
//   progress close
//
// Boxes with only an OK button answer IDOK by themselves; a Yes/No question takes
// the next scripted answer. A dialog run takes the next scripted dialog: its steps
// set item texts and press buttons until the dialog ends. A progress box chooses
// Cancel when the next scripted answer asks it to, once its percent has come that
// far; without one it waits until the work ends.

#include "platform/Backend.h"
#include "platform/Framework.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class RecordingBackend : public SystemBackend {
public:
    struct DialogStep {
        enum class Kind { Set, Press, Escape } kind;
        int id = 0;
        std::string text;
    };
    static DialogStep Set(int id, std::string text) { return {DialogStep::Kind::Set, id, std::move(text)}; }
    static DialogStep Press(int id) { return {DialogStep::Kind::Press, id, {}}; }
    static DialogStep Escape() { return {DialogStep::Kind::Escape, 0, {}}; }

    RecordingBackend();
    ~RecordingBackend() override;

    // The script.
    void AnswerBox(int answer);                       // answer IDNO
    void AnswerFile(std::optional<std::string> name); // open-file/save-file "/tmp/x.mp2", or cancel
    void AnswerDialog(std::vector<DialogStep> steps); // dialog: set 401 "5", press 403
    void AnswerProgress(int cancelAtPercent);         // progress cancel, once at that percent
    // Events the message loop delivers, in order, before it ends by itself.
    void PostCommand(int command);
    void PostKey(KeyStroke key);
    void PostPaint();
    void SetVersion(std::uint16_t version) { version_ = version; }
    void RefuseTask() { refuseTask_ = true; }
    void SetIconic(bool iconic) { iconic_ = iconic; }
    // An exec result to report instead of starting anything; nullopt starts for real.
    void FakeExec(std::optional<unsigned> result) { fakeExec_ = result; }
    void FakeHelp(std::optional<bool> result) { fakeHelp_ = result; }
    // Whether a hand-over to a running program is answered; none is by default.
    void FakeHandOver(bool answered) { handOverAnswered_ = answered; }
    // A file handed over by a second run, as the listening socket would deliver it.
    // False when nothing listens.
    bool DeliverHandOver(const std::string& file);
    // The view open now (nullptr when none), for a test to draw and to point at.
    ViewClient* OpenedView() const { return view_; }
    // Runs the steps posted to the window's thread so far.
    void RunPosted();
    // Whether sound can be played; it can by default. Pulls up to `samples` of the
    // sound playing now, as the output would; returns how many came, and adds their
    // values (the channels interleaved) to `heard` when it is given.
    void FakeSound(bool available) { soundAvailable_ = available; }
    std::size_t PullSound(std::size_t samples, std::vector<float>* heard = nullptr);
    // The same, while the next file dialog is up, before it is answered.
    void HandOverDuringNextFileDialog(std::string file) { handOverInDialog_ = std::move(file); }

    // Paints a window now, as a paint request would, and runs what waits for it.
    void Paint(Window& window);

    const std::vector<std::string>& Log() const { return log_; }
    // The log from line `from` on, and a way to mark where a test step begins.
    std::vector<std::string> LogSince(std::size_t from) const;
    std::size_t Mark() const { return log_.size(); }
    void ClearLog() { log_.clear(); }
    // Lines the script could not answer; a test expects this to stay empty.
    const std::vector<std::string>& Problems() const { return problems_; }
    std::string ItemText(const Dialog& dialog, int id) const;

    // Backend.
    bool InitTask(int& showCommand) override;
    std::uint16_t GetVersion() override;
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
    void OpenProgressBox(HWND owner, const std::string& what, int percent) override;
    void SetProgressBoxPercent(int percent) override;
    bool ProgressBoxCancelled() override;
    void CloseProgressBox() override;
    void PumpPaintEvents() override;
    void MenuItemChanged(HMENU menu, int command, bool grayed) override;
    void MenuItemRenamed(HMENU menu, int command, const std::string& label) override;
    HMENU LoadMenu(std::string_view name) override;
    HACCEL LoadAccelerators(std::string_view name) override;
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
    unsigned WinExec(const std::string& command, const std::string& argument, int showCommand) override;
    bool WinHelp(HWND window, const std::string& helpFile, unsigned command, unsigned long data) override;
    std::string GetProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                 std::size_t size) override;
    bool SetCurrentDirectory(const std::string& path) override;
    bool ListenForHandOver(const std::string& address, std::function<void(const std::string&)> received) override;
    bool HandOver(const std::string& address, const std::string& file, int timeoutMs) override;
    void BringToFront(Window& window) override;
    HVIEW OpenView(HWND owner, const std::string& title, ViewClient& client, int width, int height) override;
    HVIEW EmbedView(HWND owner, ViewClient& client, int height) override;
    void SetStatusText(HWND owner, const std::string& text) override;
    void SetWindowText(HWND window, const std::string& text) override;
    void DragAcceptFiles(HWND window, bool accept) override;
    // Drops `files` on the window that accepts them; false when none does.
    bool Drop(const std::vector<std::string>& files);
    // The status line's text and the main window's caption as last set.
    const std::string& StatusText() const { return statusText_; }
    const std::string& Caption() const { return caption_; }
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
    struct ProgressCancel {
        int atPercent = 0;
    };
    using Answer = std::variant<int, std::optional<std::string>, std::vector<DialogStep>, ProgressCancel>;
    struct ProgressBoxState {
        bool open = false;
        int percent = 0;
        std::optional<int> cancelAt;
        bool cancelled = false;
    };
    struct Event {
        enum class Kind { Command, Key, Paint } kind;
        int command = 0;
        KeyStroke key;
    };

    void Record(std::string line);
    void Problem(std::string line);
    std::string Name(HWND window) const;
    bool FileDialog(const char* kind, OPENFILENAME& ofn);

    std::vector<std::string> log_;
    std::vector<std::string> problems_;
    std::deque<Answer> script_;
    std::deque<Event> events_;
    std::map<const Dialog*, std::map<int, std::string>> items_;
    std::vector<std::function<void()>> afterPaint_;
    std::vector<std::string> bitmaps_;
    std::map<HDC, HBITMAP> selected_;
    std::uint16_t version_ = 0x0A03;
    std::optional<unsigned> fakeExec_;
    std::optional<bool> fakeHelp_;
    bool handOverAnswered_ = false;
    std::function<void(const std::string&)> handOverReceiver_;
    std::optional<std::string> handOverInDialog_;
    ViewClient* view_ = nullptr;
    std::string statusText_, caption_;
    Window* dropTarget_ = nullptr;
    std::mutex postedLock_;
    std::vector<std::function<void()>> posted_;
    bool soundAvailable_ = true;
    int soundChannels_ = 1;
    std::function<std::size_t(float*, std::size_t)> sound_;
    std::int64_t soundPosition_ = 0;
    ProgressBoxState progress_;
    HCURSOR cursor_ = IDC_ARROW;
    HDC nextDc_ = 1;
    bool refuseTask_ = false;
    bool iconic_ = false;
    bool quit_ = false;
    bool painting_ = false;
};

// Quotes a text for a log line: "text", with \" \\ and \n escaped.
std::string Quoted(const std::string& text);

} // namespace platform
