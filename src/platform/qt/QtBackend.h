// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The product's backend on Qt 6 Widgets: the real main window with its menu bar,
// painting over QPainter, message boxes and template dialogs in the custom-control
// look, Qt's own file dialogs and the hourglass cursor. The system services stay
// those of the base class.

#include "platform/Backend.h"
#include "platform/qt/CustomLook.h"
#include "platform/qt/DeviceContexts.h"
#include "platform/qt/MainFrame.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Carries a handle-based window interface over to Qt objects. Callers name windows, pictures,
// device contexts and views by handle, and the backend keeps the state behind those handles
// between calls. Frames, views and the progress box are held through QPointer, so an entry turns
// null once its widget is deleted and needs a check before use. Painting arrives through the
// privately inherited PaintHost, as a BeginPaint and EndPaint pair around one HDC. Dialogs, views
// and sound have their own classes in TemplateDialog, ViewWidget and SoundOutput.
class QApplication;

namespace platform::qt {

class HandOverServer;
class SoundOutput;
class ViewWidget;
class ProgressBox;
class TemplateDialog;

class QtBackend final : public SystemBackend, private PaintHost {
public:
    QtBackend(int& argc, char** argv);
    // Defined out of line because the unique_ptr members point to types that are only
    // forward-declared here; deleting them needs the complete types.
    ~QtBackend() override;

    Look CurrentLook() const { return look_; }
    // The widgets of a window while it exists, for the tests.
    static MainFrame* FrameOf(const Window& window);
    static TemplateDialog* DialogOf(const Dialog& dialog);
    // The progress box while one is open, for the tests.
    ProgressBox* OpenBox() const;
    // An icon resource's picture; null for an unknown handle.
    QPixmap IconPixmap(HICON icon) const;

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

    // TemplateDialog keeps a reference to its DialogTemplate, not a copy, so the template must
    // outlive the widget.
    int ExecDialog(Dialog& dialog) override;
    void EndDialog(Dialog& dialog, int code) override;
    // TemplateDialog::SetItemText writes to the first control with the id and ignores an unknown
    // id. It raises no EN_CHANGE, which comes from the user's edits alone.
    void SetDlgItemText(Dialog& dialog, int id, const std::string& text) override;
    // TemplateDialog::ItemText gives an empty string for an unknown id, the same as for an empty
    // field.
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
    // PullDevice asks `pull` for frames, not samples: a read of 4096 bytes in stereo is 4096 / 8 =
    // 512 frames. Returning fewer than asked marks the sound as ended, so a source that is merely
    // slow must not return short.
    bool StartSound(int rate, int channels, std::function<std::size_t(float*, std::size_t)> pull,
                    std::string& error) override;
    void StopSound() override;
    std::int64_t SoundPosition() override;
    bool SoundPlaying() override;
    // The widget of an open view, for the tests.
    QWidget* ViewWidgetOf(HVIEW view) const;

private:
    HDC BeginPaint(QPainter& painter) override;
    void EndPaint(HDC dc) override;
    void RunWaitingSteps();
    void ApplyLook();

    // QApplication keeps a reference to argc, so the caller's variable and argv must live as long
    // as the application object.
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> app_;
    Look look_ = Look::Plain;
    DeviceContexts contexts_;
    std::vector<std::function<void()>> afterPaint_;
    bool afterPaintPosted_ = false;
    // The transparent comparator allows a lookup by string_view without building a std::string
    // first.
    std::map<std::string, HICON, std::less<>> iconsByName_;
    std::vector<QImage> icons_;
    std::vector<QPointer<MainFrame>> frames_;
    QPointer<ProgressBox> progress_;
    std::unique_ptr<HandOverServer> handOver_;
    // A view opened as a window is not deleted when it closes, so its entry can still point to a
    // closed widget.
    std::map<HVIEW, QPointer<ViewWidget>> views_;
    HVIEW nextView_ = 1;
    // SoundOutput continues on its running sink when the next sound has the same rate and channel
    // count, which works only while the same object is kept. Its position counts frames from the
    // current sound's start: 500000 microseconds at 44100 Hz give 22050.
    std::unique_ptr<SoundOutput> sound_;
    HCURSOR cursor_ = IDC_ARROW;
    bool waitCursorShown_ = false;
    bool quitPosted_ = false;
    int quitCode_ = 0;
};

} // namespace platform::qt
