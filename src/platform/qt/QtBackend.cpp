// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/QtBackend.h"

#include "platform/Framework.h"
#include "platform/ProductBackend.h"
#include "platform/qt/DisplayProbe.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/HandOverServer.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/ProgressBox.h"
#include "platform/qt/SoundOutput.h"
#include "platform/qt/TemplateDialog.h"
#include "platform/qt/ViewWidget.h"
#include "platform/qt/WindowWidgets.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QStyleFactory>
#include <QTimer>

namespace platform {

std::unique_ptr<Backend> CreateProductBackend(int& argc, char** argv)
{
    return std::make_unique<qt::QtBackend>(argc, argv);
}

namespace qt {

namespace {

// The pictures are embedded under :/korvane/ by their resource names.
QString ResourcePath(std::string_view name, const char* suffix)
{
    if (name.empty() || name.find('/') != std::string_view::npos)
        return {};
    return QStringLiteral(":/korvane/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QLatin1String(suffix);
}

} // namespace

QtBackend::QtBackend(int& argc, char** argv) : argc_(argc), argv_(argv) {}

QtBackend::~QtBackend()
{
    handOver_.reset();
    sound_.reset();
    for (auto& [id, view] : views_)
        delete view.data();
    views_.clear();
    CloseProgressBox();
    // Frames that were closed wait for a deletion the ended loop no longer does.
    for (auto& frame : frames_)
        delete frame.data();
    frames_.clear();
    if (waitCursorShown_ && app_)
        QApplication::restoreOverrideCursor();
    app_.reset();
}

MainFrame* QtBackend::FrameOf(const Window& window) { return dynamic_cast<MainFrame*>(WidgetOf(&window)); }

TemplateDialog* QtBackend::DialogOf(const Dialog& dialog) { return dynamic_cast<TemplateDialog*>(WidgetOf(&dialog)); }

QPixmap QtBackend::IconPixmap(HICON icon) const
{
    if (icon < 1 || static_cast<std::size_t>(icon) > icons_.size())
        return {};
    return QPixmap::fromImage(icons_[static_cast<std::size_t>(icon) - 1]);
}

bool QtBackend::InitTask(int& showCommand)
{
    showCommand = SW_SHOWNORMAL;
    if (app_)
        return true;
    // Qt would end the program itself when it cannot connect to a display, so the
    // connection is tried first and the task refused without one.
    const std::optional<PlatformChoice> platform = ChoosePlatform(argc_, argv_);
    if (!platform)
        return false;
    const bool hadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const QByteArray previous = qgetenv("QT_QPA_PLATFORM");
    if (platform->chosenByUs)
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform->name));
    app_ = std::make_unique<QApplication>(argc_, argv_);
    // The programs the user starts from here (the player, the help viewer) choose
    // their platform themselves.
    if (platform->chosenByUs) {
        if (hadPlatform)
            qputenv("QT_QPA_PLATFORM", previous);
        else
            qunsetenv("QT_QPA_PLATFORM");
    }

    // The program ends when its main window is destroyed, through the quit message.
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop entry Korvane is installed with: desktops take the window's icon
    // and its place in the task list from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvane.Korvane"));
    ApplyLook();
    if (HICON icon = LoadIcon("ICON"))
        QApplication::setWindowIcon(QIcon(IconPixmap(icon)));
    return true;
}

void QtBackend::ApplyLook()
{
    // The same look on every desktop: Qt's Fusion style in the look's colours.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(LookPalette());
}

void QtBackend::HookCustomControls() { look_ = Look::Custom; }

// Windows

bool QtBackend::CreateWindow(Window& window)
{
    if (!app_)
        return false;
    WindowClass windowClass;
    window.GetWindowClass(windowClass);
    QIcon icon;
    if (windowClass.icon)
        icon = QIcon(IconPixmap(windowClass.icon));
    auto* frame = new MainFrame(window, *this, icon, WidgetOf(window.Parent()));
    frame->setObjectName(QString::fromStdString(windowClass.className));
    frames_.emplace_back(frame);
    window.backendData = static_cast<QWidget*>(frame);
    return true;
}

void QtBackend::ShowWindow(Window& window, int showCommand)
{
    MainFrame* frame = FrameOf(window);
    if (!frame)
        return;
    switch (showCommand) {
    case SW_HIDE: frame->hide(); return;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: frame->showMinimized(); break;
    case SW_SHOWMAXIMIZED: // a window without a maximize box shows normally
    default:
        frame->show();
        frame->raise();
        frame->activateWindow();
        break;
    }
    frame->Client()->setFocus();
}

void QtBackend::DestroyWindow(Window& window)
{
    MainFrame* frame = FrameOf(window);
    if (!frame)
        return;
    window.backendData = nullptr;
    // It may be a menu's or a close event's own widget that asks: it goes once the
    // event has been handled.
    frame->Detach();
    frame->hide();
    frame->deleteLater();
}

bool QtBackend::IsIconic(Window& window)
{
    MainFrame* frame = FrameOf(window);
    return frame && frame->isMinimized();
}

void QtBackend::InvalidateRect(Window& window, bool)
{
    // Each paint fills the client area with the background first, so every
    // invalidation erases.
    if (MainFrame* frame = FrameOf(window))
        frame->Client()->update();
}

int QtBackend::RunMessageLoop(Application&)
{
    if (!app_)
        return 0;
    if (quitPosted_) {
        quitPosted_ = false;
        return quitCode_;
    }
    const int code = QApplication::exec();
    quitPosted_ = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

void QtBackend::PostQuitMessage(int code)
{
    // Kept for a loop that has not started yet; a running one ends at once.
    quitPosted_ = true;
    quitCode_ = code;
    QCoreApplication::exit(code);
}

void QtBackend::RunAfterPaint(std::function<void()> step)
{
    if (!contexts_.Painting()) {
        step();
        return;
    }
    afterPaint_.push_back(std::move(step));
}

HDC QtBackend::BeginPaint(QPainter& painter) { return contexts_.BeginPaint(painter); }

void QtBackend::EndPaint(HDC dc)
{
    contexts_.EndPaint(dc);
    // The steps wait until the paint has returned and Qt has put it on the screen:
    // a zero timer fires only after the repaint, flush included, is done. A modal
    // loop inside the paint itself would keep the window from being drawn.
    if (!contexts_.Painting() && !afterPaint_.empty() && !afterPaintPosted_) {
        afterPaintPosted_ = true;
        QTimer::singleShot(0, app_.get(), [this] { RunWaitingSteps(); });
    }
}

void QtBackend::RunWaitingSteps()
{
    // A step may run a modal dialog, which must not start in the middle of work
    // that lets the window repaint: it waits until the work is over.
    if (PumpingForWork()) {
        QTimer::singleShot(50, app_.get(), [this] { RunWaitingSteps(); });
        return;
    }
    afterPaintPosted_ = false;
    std::vector<std::function<void()>> steps = std::move(afterPaint_);
    afterPaint_.clear();
    for (auto& step : steps)
        step();
}

// Dialogs

int QtBackend::ExecDialog(Dialog& dialog)
{
    const DialogTemplate* dialogTemplate = dialog.Template();
    if (!dialogTemplate || !app_)
        return -1;
    TemplateDialog window(
        *dialogTemplate, ModalParent(dialog.Parent()), look_,
        [&dialog](int id) {
            if (!dialog.Ended())
                dialog.HandleCommand(id);
        },
        [this](std::string_view name) { return IconPixmap(LoadIcon(name)); });
    // The template's point is in the parent's client area.
    QWidget* origin = WidgetOf(dialog.Parent());
    if (auto* frame = dynamic_cast<MainFrame*>(origin))
        origin = frame->Client();
    window.PlaceOver(origin);
    window.SetNotifyHandler([&dialog](int id, unsigned code) {
        if (!dialog.Ended())
            dialog.HandleNotification(id, code);
    });

    dialog.backendData = static_cast<QWidget*>(&window);
    dialog.SetupWindow();
    if (!dialog.Ended()) {
        window.FocusFirstTabStop();
        window.exec();
    }
    dialog.backendData = nullptr;
    // A loop ended from outside (the program quitting) counts as cancelled.
    return dialog.Ended() ? dialog.EndCode() : IDCANCEL;
}

void QtBackend::EndDialog(Dialog& dialog, int code)
{
    if (TemplateDialog* window = DialogOf(dialog))
        window->done(code);
}

void QtBackend::SetDlgItemText(Dialog& dialog, int id, const std::string& text)
{
    if (TemplateDialog* window = DialogOf(dialog))
        window->SetItemText(id, text);
}

std::string QtBackend::GetDlgItemText(Dialog& dialog, int id)
{
    TemplateDialog* window = DialogOf(dialog);
    return window ? window->ItemText(id) : std::string();
}

int QtBackend::MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style)
{
    if (!app_)
        return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
    return RunMessageBox(ModalParent(owner), text, caption, style, look_);
}

void QtBackend::MessageBeep(unsigned)
{
    if (app_)
        QApplication::beep();
}

bool QtBackend::GetOpenFileName(OPENFILENAME& ofn)
{
    return app_ && RunFileDialog(ofn, ModalParent(ofn.owner), FileDialogKind::Open);
}

bool QtBackend::GetSaveFileName(OPENFILENAME& ofn)
{
    return app_ && RunFileDialog(ofn, ModalParent(ofn.owner), FileDialogKind::Save);
}

// The progress box and the repaints during long work

ProgressBox* QtBackend::OpenBox() const { return progress_.data(); }

void QtBackend::OpenProgressBox(HWND owner, const std::string& what, int percent)
{
    if (!app_)
        return;
    CloseProgressBox();
    progress_ = new ProgressBox(ModalParent(owner), what, percent, look_);
    // Application-modal: while the work runs, no menu or key of another window can
    // start other work.
    progress_->setWindowModality(Qt::ApplicationModal);
    progress_->show();
    progress_->raise();
    progress_->activateWindow();
}

void QtBackend::SetProgressBoxPercent(int percent)
{
    if (progress_)
        progress_->SetPercent(percent);
}

bool QtBackend::ProgressBoxCancelled() { return progress_ && progress_->CancelChosen(); }

void QtBackend::CloseProgressBox()
{
    // The box is never closed from inside its own events: Cancel only notes the
    // choice, and the work that reads it closes the box when it ends.
    delete progress_.data();
    progress_.clear();
}

void QtBackend::PumpPaintEvents()
{
    if (!app_ || PumpingForWork())
        return;
    // Before the progress box shows, keys and clicks wait until the work has ended,
    // as they did while the window did not repaint; with the box up they are handled,
    // and the box being application-modal, only the box receives them.
    SetPumpingForWork(true);
    QCoreApplication::processEvents(progress_ && progress_->isVisible() ? QEventLoop::AllEvents
                                                                        : QEventLoop::ExcludeUserInputEvents);
    SetPumpingForWork(false);
}

void QtBackend::MenuItemChanged(HMENU menu, int command, bool grayed)
{
    for (const auto& frame : frames_)
        if (frame && frame->Menu() == menu)
            frame->SetItemGrayed(command, grayed);
}

void QtBackend::MenuItemRenamed(HMENU menu, int command, const std::string& label)
{
    for (const auto& frame : frames_)
        if (frame && frame->Menu() == menu)
            frame->SetItemText(command, QString::fromStdString(label));
}

// Resources and cursors

HBITMAP QtBackend::LoadBitmap(std::string_view name)
{
    const QString path = ResourcePath(name, ".bmp");
    return path.isEmpty() ? 0 : contexts_.AddBitmap(QImage(path));
}

HICON QtBackend::LoadIcon(std::string_view name)
{
    if (auto it = iconsByName_.find(name); it != iconsByName_.end())
        return it->second;
    const QString path = ResourcePath(name, ".png");
    QImage image = path.isEmpty() ? QImage() : QImage(path);
    if (image.isNull())
        return 0;
    icons_.push_back(std::move(image));
    const HICON icon = static_cast<HICON>(icons_.size());
    iconsByName_.emplace(std::string(name), icon);
    return icon;
}

HCURSOR QtBackend::LoadCursor(int cursorId) { return cursorId == IDC_ARROW || cursorId == IDC_WAIT ? cursorId : 0; }

HCURSOR QtBackend::SetCursor(HCURSOR cursor)
{
    const HCURSOR previous = cursor_;
    cursor_ = cursor;
    // The hourglass stands over every window of the program until another cursor is
    // set; no events are processed meanwhile.
    if (app_ && cursor == IDC_WAIT && !waitCursorShown_) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        waitCursorShown_ = true;
    } else if (app_ && cursor != IDC_WAIT && waitCursorShown_) {
        QApplication::restoreOverrideCursor();
        waitCursorShown_ = false;
    }
    return previous;
}

// Drawing

HDC QtBackend::CreateCompatibleDC(HDC dc) { return contexts_.CreateCompatibleDC(dc); }
HBITMAP QtBackend::SelectObject(HDC dc, HBITMAP bitmap) { return contexts_.SelectObject(dc, bitmap); }
int QtBackend::GetMapMode(HDC dc) { return contexts_.GetMapMode(dc); }
int QtBackend::SetMapMode(HDC dc, int mode) { return contexts_.SetMapMode(dc, mode); }
bool QtBackend::GetObject(HBITMAP bitmap, BITMAP& info) { return contexts_.GetObject(bitmap, info); }
bool QtBackend::BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                       std::uint32_t rop)
{
    return contexts_.BitBlt(dest, x, y, width, height, source, sourceX, sourceY, rop);
}
bool QtBackend::DeleteDC(HDC dc) { return contexts_.DeleteDC(dc); }
bool QtBackend::TextOut(HDC dc, int x, int y, const std::string& text) { return contexts_.TextOut(dc, x, y, text); }
bool QtBackend::ClippedTextOut(HDC dc, int x, int y, const RECT& clip, const std::string& text)
{
    return contexts_.TextOut(dc, x, y, text, &clip);
}

bool QtBackend::ListenForHandOver(const std::string& address, std::function<void(const std::string&)> received)
{
    handOver_ = std::make_unique<HandOverServer>(std::move(received));
    if (handOver_->Listen(address))
        return true;
    handOver_.reset();
    return false;
}

bool QtBackend::HandOver(const std::string& address, const std::string& file, int timeoutMs)
{
    return SendHandOver(address, file, timeoutMs);
}

void QtBackend::BringToFront(Window& window)
{
    MainFrame* frame = FrameOf(window);
    if (!frame)
        return;
    if (frame->isMinimized())
        frame->showNormal();
    frame->raise();
    frame->activateWindow();
}

HVIEW QtBackend::OpenView(HWND owner, const std::string& title, ViewClient& client, int width, int height)
{
    QWidget* beside = owner ? FrameOf(*owner) : nullptr;
    auto* view = new ViewWidget(client, QString::fromStdString(title), beside, width, height);
    if (const QIcon icon = QApplication::windowIcon(); !icon.isNull())
        view->setWindowIcon(icon);
    view->show();
    const HVIEW id = nextView_++;
    views_[id] = view;
    return id;
}

HVIEW QtBackend::EmbedView(HWND owner, ViewClient& client, int height)
{
    MainFrame* frame = owner ? FrameOf(*owner) : nullptr;
    if (!frame)
        return 0;
    auto* view = new ViewWidget(client, frame, height);
    frame->Embed(view, height);
    const HVIEW id = nextView_++;
    views_[id] = view;
    return id;
}

void QtBackend::SetStatusText(HWND owner, const std::string& text)
{
    if (MainFrame* frame = owner ? FrameOf(*owner) : nullptr)
        frame->SetStatus(QString::fromStdString(text));
}

void QtBackend::SetWindowText(HWND window, const std::string& text)
{
    if (MainFrame* frame = window ? FrameOf(*window) : nullptr)
        frame->setWindowTitle(QString::fromStdString(text));
}

void QtBackend::DragAcceptFiles(HWND window, bool accept)
{
    if (MainFrame* frame = window ? FrameOf(*window) : nullptr)
        frame->setAcceptDrops(accept);
}

void QtBackend::UpdateView(HVIEW view)
{
    if (auto found = views_.find(view); found != views_.end() && found->second)
        found->second->update();
}

void QtBackend::ShowView(HVIEW view)
{
    if (auto found = views_.find(view); found != views_.end() && found->second) {
        found->second->show();
        found->second->raise();
        found->second->activateWindow();
        // A view inside the main window takes the keys.
        found->second->setFocus();
    }
}

void QtBackend::CloseView(HVIEW view)
{
    auto found = views_.find(view);
    if (found == views_.end())
        return;
    if (ViewWidget* widget = found->second.data()) {
        widget->Detach();
        widget->hide();
        widget->deleteLater();
    }
    views_.erase(found);
}

QWidget* QtBackend::ViewWidgetOf(HVIEW view) const
{
    auto found = views_.find(view);
    return found == views_.end() ? nullptr : found->second.data();
}

void QtBackend::PostToWindowThread(std::function<void()> step)
{
    if (app_)
        QMetaObject::invokeMethod(app_.get(), std::move(step), Qt::QueuedConnection);
}

bool QtBackend::StartSound(int rate, int channels, std::function<std::size_t(float*, std::size_t)> pull,
                           std::string& error)
{
    if (!sound_)
        sound_ = std::make_unique<SoundOutput>();
    return sound_->Start(rate, channels, std::move(pull), error);
}

void QtBackend::StopSound()
{
    if (sound_)
        sound_->Stop();
}

std::int64_t QtBackend::SoundPosition() { return sound_ ? sound_->Position() : 0; }

bool QtBackend::SoundPlaying() { return sound_ && sound_->Playing(); }

} // namespace qt
} // namespace platform
