// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The main window on the screen: a top-level widget holding the menu bar built from
// the window's menu resource and the client area that the window paints.

#include "platform/Framework.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

class QAction;
class QLabel;
class QIcon;
class QMenuBar;
class QPainter;

namespace platform::qt {

// Where a paint gets its device context and hands it back.
class PaintHost {
public:
    virtual HDC BeginPaint(QPainter& painter) = 0;
    virtual void EndPaint(HDC dc) = 0;

protected:
    ~PaintHost() = default;
};

class ClientArea : public QWidget {
    Q_OBJECT
public:
    ClientArea(Window& window, PaintHost& host, QWidget* parent);
    void Detach() { window_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Window* window_;
    PaintHost& host_;
};

class MainFrame : public QWidget {
    Q_OBJECT
public:
    MainFrame(Window& window, PaintHost& host, const QIcon& icon, QWidget* parent);

    Window* FrameworkWindow() const { return window_; }
    // The framework window is gone; the widget waits for its deletion.
    void Detach();

    ClientArea* Client() const { return client_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    // The bar at the right end that holds the right-justified pop-ups, if any.
    QMenuBar* RightMenuBar() const { return rightMenuBar_; }
    HMENU Menu() const { return menu_; }
    void SetItemGrayed(int command, bool grayed);
    void SetItemText(int command, const QString& label);
    // Puts `view` under the client area, which keeps its height, and a status line
    // under it; a resizable frame grows by `height` and the status line.
    void Embed(QWidget* view, int height);
    void SetStatus(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenuBar();
    // Left and Right at the outer end of one bar go on to the other bar's pop-up.
    bool CrossMenuBars(QMenuBar* bar, int key);
    void Place();

    Window* window_;
    HMENU menu_ = 0;
    ClientArea* client_ = nullptr;
    QWidget* view_ = nullptr;
    QLabel* status_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QMenuBar* rightMenuBar_ = nullptr;
    std::map<int, std::vector<QPointer<QAction>>> actions_; // by command number
};

} // namespace platform::qt
