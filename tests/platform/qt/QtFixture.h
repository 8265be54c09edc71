// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Shared ground of the Qt tests: a small main window on the real menu, a way to act
// on a modal box or dialog once it is up, and pictures of widgets.

#include "platform/Framework.h"
#include "platform/qt/MainFrame.h"
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::qttest {

inline platform::qt::QtBackend& Backend() { return dynamic_cast<platform::qt::QtBackend&>(platform::CurrentBackend()); }

// A main window as the program makes its own: the menu "MAIN_MENU", at (50,100),
// 400 x 295, caption with system menu and minimize box, icon "ICON". It notes the
// commands that reach it and paints with whatever the test gives it.
class TestWindow : public platform::Window {
public:
    TestWindow() : Window(nullptr, "Korvane")
    {
        Attr.menu = platform::LoadMenu(0, "MAIN_MENU");
        Attr.x = 50;
        Attr.y = 100;
        Attr.width = 400;
        Attr.height = 295;
        Attr.style = platform::WS_SYSMENU | platform::WS_MINIMIZEBOX;
    }
    std::string GetClassName() override { return "Korvane"; }
    void GetWindowClass(platform::WindowClass& windowClass) override
    {
        Window::GetWindowClass(windowClass);
        windowClass.icon = platform::LoadIcon(0, "ICON");
    }
    bool HandleCommand(int id) override
    {
        commands.push_back(id);
        return Window::HandleCommand(id);
    }
    void Paint(platform::HDC dc) override
    {
        ++paints;
        if (paint)
            paint(dc);
    }

    std::vector<int> commands;
    std::function<void(platform::HDC)> paint;
    int paints = 0;
};

// The application with a TestWindow made, shown and given the accelerator table,
// as the program's start-up does it.
struct TestApp {
    TestApp() : app("Korvane")
    {
        auto made = std::make_unique<TestWindow>();
        window = made.get();
        app.SetMainWindow(std::move(made));
        app.InitInstance();
        app.hAccTable = platform::LoadAccelerators(0, "ACCELERATORS_1");
        frame = platform::qt::QtBackend::FrameOf(*window);
    }
    platform::Application app;
    TestWindow* window = nullptr;
    platform::qt::MainFrame* frame = nullptr;
};

// Runs `step` on the modal box or dialog as soon as it is up. Should the step leave
// it open (a failed assertion), it is closed after a while, so that no test hangs.
inline void WhenModal(std::function<void(QWidget*)> step)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        QPointer<QWidget> watched(modal);
        step(modal);
        QTimer::singleShot(3000, qApp, [watched] {
            if (watched && watched->isVisible()) {
                ADD_FAILURE() << "the modal window was left open";
                if (auto* dialog = qobject_cast<QDialog*>(watched.data()))
                    dialog->done(0);
            }
        });
    });
    poll->start();
}

inline QImage Picture(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

} // namespace korvane::qttest
