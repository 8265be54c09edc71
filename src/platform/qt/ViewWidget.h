// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A view of the program's own drawing on the screen: a resizable top-level widget
// that paints through a canvas over QPainter and hands its pointer, wheel and key
// events to the program's client.

#include "platform/View.h"

#include <QWidget>

namespace platform::qt {

class ViewWidget : public QWidget {
    Q_OBJECT
public:
    ViewWidget(ViewClient& client, const QString& title, QWidget* beside, int width, int height);
    // A view inside `parent`, `height` pixels high to begin with.
    ViewWidget(ViewClient& client, QWidget* parent, int height);
    // The client is gone: no more calls reach it.
    void Detach() { client_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ViewClient* client_;
    int wheelAngle_ = 0;
};

} // namespace platform::qt
