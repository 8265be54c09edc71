// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/MainFrame.h"

#include "platform/qt/Fonts.h"
#include "platform/qt/KeyStrokes.h"
#include "platform/qt/WindowWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace platform::qt {

namespace {

// Menus in the system's menu colours: black on white, the chosen item navy.
QPalette MenuPalette(QPalette palette)
{
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 0x80));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace

// ClientArea

ClientArea::ClientArea(Window& window, PaintHost& host, QWidget* parent)
    : QWidget(parent), window_(&window), host_(host)
{
    // The window class's background brush, the system window colour, is white; it
    // fills the area before each paint, as the erase of an invalidation does.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ClientArea::paintEvent(QPaintEvent*)
{
    if (!window_)
        return;
    QPainter painter(this);
    HDC dc = host_.BeginPaint(painter);
    window_->Paint(dc);
    host_.EndPaint(dc);
}

// MainFrame

MainFrame::MainFrame(Window& window, PaintHost& host, const QIcon& icon, QWidget* parent)
    : QWidget(parent, Qt::Window), window_(&window), menu_(window.Attr.menu)
{
    setWindowTitle(QString::fromStdString(window.Title()));
    if (!icon.isNull())
        setWindowIcon(icon);

    // A caption with the system menu's Close and a minimize box as the style asks;
    // never a maximize box without WS_MAXIMIZEBOX.
    const std::uint32_t style = window.Attr.style;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    client_ = new ClientArea(window, host, this);
    layout->addWidget(client_);
    BuildMenuBar();
    if (menuBar_)
        layout->setMenuBar(menuBar_);
    setFocusProxy(client_);
    Place();
}

void MainFrame::Embed(QWidget* view, int height)
{
    auto* box = qobject_cast<QVBoxLayout*>(layout());
    if (!box || view_)
        return;
    // The panel keeps the size it was drawn for; what the window grows by goes to
    // the view.
    box->activate();
    client_->setFixedHeight(client_->height());
    view_ = view;
    box->addWidget(view_, 1);
    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setContentsMargins(4, 1, 4, 1);
    box->addWidget(status_);
    const int grown = height + status_->sizeHint().height();
    if (window_->Attr.style & WS_THICKFRAME) {
        setMinimumSize(window_->Attr.width, this->height() + std::min(grown, 100));
        resize(width(), this->height() + grown);
    } else {
        setFixedSize(width(), this->height() + grown);
    }
}

void MainFrame::SetStatus(const QString& text)
{
    if (status_)
        status_->setText(text);
}

void MainFrame::Place()
{
    const WindowAttributes& a = window_->Attr;
    // Windows counts the caption into the window's height. On Linux the window
    // manager draws the caption outside our widget, so the widget (menu bar and
    // client area) is the whole width and the height less the 20 pixels of a
    // caption: the client area comes out as large as the program's own window had.
    const QSize size(a.width, a.height > 20 ? a.height - 20 : a.height);
    if (a.style & WS_THICKFRAME)
        resize(size);
    else
        setFixedSize(size);
    move(a.x, a.y);
}

void MainFrame::BuildMenuBar()
{
    const MenuResource* resource = MenuStates::Resource(menu_);
    if (!resource)
        return;
    auto makeBar = [this] {
        auto* bar = new QMenuBar(this);
        // The menu belongs in the window as drawn here, never in a desktop's global menu.
        bar->setNativeMenuBar(false);
        bar->setFont(SystemFont());
        bar->setPalette(MenuPalette(bar->palette()));
        return bar;
    };
    menuBar_ = makeBar();
    for (const auto& popup : resource->popups) {
        QMenuBar* bar = menuBar_;
        if (popup.rightJustified) {
            // Qt has no right-justified menu item: the pop-ups that stand at the right
            // end go into a second bar in the first one's right corner.
            if (!rightMenuBar_) {
                rightMenuBar_ = makeBar();
                menuBar_->setCornerWidget(rightMenuBar_, Qt::TopRightCorner);
                // The arrow keys walk the pop-ups of both bars as one menu bar.
                menuBar_->installEventFilter(this);
                rightMenuBar_->installEventFilter(this);
            }
            bar = rightMenuBar_;
        }
        QMenu* menu = bar->addMenu(QString::fromStdString(popup.label));
        menu->setFont(SystemFont());
        menu->setPalette(MenuPalette(menu->palette()));
        for (const auto& item : popup.items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            // The text after the tab is shown at the right as the item's key; it is
            // not a Qt shortcut, since keys go through the accelerator table.
            QAction* action = menu->addAction(QString::fromStdString(item.label));
            action->setEnabled(MenuStates::State(menu_, item.command) == 0);
            const int command = item.command;
            // As a menu choice's command message is posted, the handler runs once the
            // menu has closed.
            connect(
                action, &QAction::triggered, this,
                [this, command] {
                    if (window_)
                        window_->HandleCommand(command);
                },
                Qt::QueuedConnection);
            actions_[command].emplace_back(action);
        }
    }
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // An open pop-up hands the arrow keys it does not use to its menu bar, so the
    // bars see every Left and Right of the menu navigation.
    if (event->type() == QEvent::KeyPress && rightMenuBar_ && (watched == menuBar_ || watched == rightMenuBar_)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) &&
            CrossMenuBars(static_cast<QMenuBar*>(watched), key->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool MainFrame::CrossMenuBars(QMenuBar* bar, int key)
{
    // Only from the bar's outer pop-up: Right from the last one, Left from the first;
    // inside a bar Qt moves on its own.
    const QList<QAction*> actions = bar->actions();
    QAction* active = bar->activeAction();
    const bool right = key == Qt::Key_Right;
    if (!active || actions.isEmpty() || active != (right ? actions.last() : actions.first()))
        return false;
    QMenuBar* other = bar == menuBar_ ? rightMenuBar_ : menuBar_;
    const QList<QAction*> others = other->actions();
    if (others.isEmpty())
        return false;
    // The next pop-up opens as the current one closes, as it does within one bar.
    if (QMenu* open = active->menu())
        open->hide();
    bar->setActiveAction(nullptr);
    other->setActiveAction(right ? others.first() : others.last());
    return true;
}

void MainFrame::SetItemGrayed(int command, bool grayed)
{
    auto it = actions_.find(command);
    if (it == actions_.end())
        return;
    for (const auto& action : it->second)
        if (action)
            action->setEnabled(!grayed);
}

void MainFrame::SetItemText(int command, const QString& label)
{
    auto it = actions_.find(command);
    if (it == actions_.end())
        return;
    for (const auto& action : it->second)
        if (action)
            action->setText(label);
}

void MainFrame::Detach()
{
    window_ = nullptr;
    client_->Detach();
}

void MainFrame::keyPressEvent(QKeyEvent* event)
{
    // Every key is offered to the accelerator table first, which knows the menu
    // states and whether the window is minimised.
    Application* app = Application::Current();
    if (window_ && app && app->MainWindow() == window_ && app->TranslateAccelerator(ToKeyStroke(*event))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Local files only: a link to a web page is no file to open.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event)
{
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    // The files are opened once the drop has ended, as a menu command runs once the
    // menu has closed.
    if (window_ && !files.empty())
        QMetaObject::invokeMethod(
            this,
            [this, files] {
                if (window_)
                    window_->FilesDropped(files);
            },
            Qt::QueuedConnection);
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    // The system menu's Close and the window manager's close button act as Exit.
    // The widget goes away through the framework, not through Qt's close, and not
    // while long work that repaints the window runs.
    event->ignore();
    QWidget* modal = QApplication::activeModalWidget();
    if (window_ && (!modal || modal == this) && !PumpingForWork())
        if (window_->CanClose() && window_)
            window_->CloseWindow();
}

} // namespace platform::qt
