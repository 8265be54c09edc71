// SPDX-License-Identifier: GPL-2.0-or-later
// The caption buttons of every top-level window: a window of a fixed size (the
// classic main window, each dialog of a template, the message boxes and the
// progress box) asks the window manager for exactly its title, its system menu and
// Close (and the main window for its minimize box), and never for a maximize box
// that could do nothing; the resizable exact-frames main window keeps its own.

#include "QtFixture.h"

#include "platform/qt/ProgressBox.h"
#include "platform/ResourceTypes.h"

#include <QTest>

namespace korvane::qttest {
namespace {

using namespace platform;

// The flags a fixed window asks for: its own choice of buttons, a title, no
// maximize box, and Close with the system menu where it has one.
void ExpectFixed(const QWidget* window, bool systemMenu, bool minimize)
{
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "the buttons are chosen, not the defaults";
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(flags.testFlag(Qt::WindowSystemMenuHint), systemMenu);
    EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), systemMenu);
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), minimize);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed size";
}

TEST(WindowFlags, FixedWindowsHaveNoMaximizeBox)
{
    TestApp t;
    {
        SCOPED_TRACE("the classic main window");
        ExpectFixed(t.frame, true, true);
    }
    for (const char* name : {"SELECTION", "SELECTION_EXACT", "ABOUT", "GAIN"}) {
        SCOPED_TRACE(name);
        const DialogTemplate* dialogTemplate = FindDialogResource(name);
        ASSERT_NE(dialogTemplate, nullptr);
        bool inspected = false;
        WhenModal([&](QWidget* modal) {
            inspected = true;
            ExpectFixed(modal, (dialogTemplate->style & WS_SYSMENU) != 0, false);
            qobject_cast<QDialog*>(modal)->done(0);
        });
        t.app.ExecDialog(std::make_unique<Dialog>(t.window, name));
        EXPECT_TRUE(inspected);
    }
    {
        SCOPED_TRACE("a message box");
        bool inspected = false;
        WhenModal([&](QWidget* modal) {
            inspected = true;
            ExpectFixed(modal, true, false);
            QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
        });
        MessageBox(t.window, "Wrong frame parameters !", "Error", MB_ICONHAND);
        EXPECT_TRUE(inspected);
    }
    {
        SCOPED_TRACE("the progress box");
        OpenProgressBox(t.window, "Counting frames", 10);
        qt::ProgressBox* box = Backend().OpenBox();
        ASSERT_NE(box, nullptr);
        ExpectFixed(box, true, false);
        CloseProgressBox();
    }
}

// The exact-frames main window holds the overview and can be resized: it keeps its
// maximize box beside the minimize box and Close.
TEST(WindowFlags, TheResizableMainWindowKeepsItsMaximizeBox)
{
    Application app("Korvane");
    auto made = std::make_unique<TestWindow>();
    made->Attr.style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    TestWindow* window = made.get();
    app.SetMainWindow(std::move(made));
    app.InitInstance();
    const QWidget* frame = qt::QtBackend::FrameOf(*window);
    ASSERT_NE(frame, nullptr);
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_NE(frame->minimumSize(), frame->maximumSize()) << "resizable";
}

} // namespace
} // namespace korvane::qttest
