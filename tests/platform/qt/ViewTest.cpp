// SPDX-License-Identifier: GPL-2.0-or-later
// A view of the program's own drawing on the real widgets: a resizable window beside
// the main window, drawn through the canvas, that hands the pointer, the wheel and
// the keys to its client, and tells it when the user closes it.

#include "QtFixture.h"

#include <QLabel>
#include <QTest>

namespace korvane::qttest {
namespace {

using platform::ViewKey;

// Turns each pointer, wheel, key and close call into one line of text, in the order of arrival. A
// test that compares the whole log therefore fails on a lost, extra or reordered event, not just
// on a wrong value.
class LoggingClient final : public platform::ViewClient {
public:
    void DrawView(platform::Canvas& canvas, int width, int height) override
    {
        size = {width, height};
        canvas.FillRect(0, 0, width, height, {0xFF, 0xFF, 0xFF});
        // Covers x 10 to 12 and y 5 to 24, so a probe at (11, 10) hits the stripe and one at (20,
        // 10) hits the white ground.
        canvas.FillRect(10, 5, 3, 20, {0x00, 0x00, 0x80});
        textHeight = canvas.TextHeight();
    }
    void PointerPressed(int x, bool shift) override
    {
        log.push_back("press " + std::to_string(x) + (shift ? " shift" : ""));
    }
    void PointerDragged(int x) override { log.push_back("drag " + std::to_string(x)); }
    void PointerReleased(int x) override { log.push_back("release " + std::to_string(x)); }
    void Wheel(int, int steps, bool zoom) override
    {
        log.push_back("wheel " + std::to_string(steps) + (zoom ? " zoom" : ""));
    }
    void KeyPressed(ViewKey key, bool shift) override
    {
        // The key is logged as its number in ViewKey, so reordering that enum changes the expected
        // log lines.
        log.push_back("key " + std::to_string(static_cast<int>(key)) + (shift ? " shift" : ""));
    }
    void ViewClosed() override { log.push_back("closed"); }

    std::vector<std::string> log;
    QSize size;
    int textHeight = 0;
};

TEST(View, DrawsThroughTheCanvasAndHandsOnPointerKeysAndClose)
{
    TestApp t;
    // The view calls back into this object after OpenView has returned, so the client has to live
    // until the view is closed.
    LoggingClient client;
    const platform::HVIEW view = platform::OpenView(t.window, "Overview - a.mp3", client, 300, 120);
    ASSERT_NE(view, 0);
    QWidget* widget = Backend().ViewWidgetOf(view);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Overview - a.mp3"));
    EXPECT_EQ(widget->size(), QSize(300, 120));
    // A fixed-size window would have its minimum width equal to the 300 it was opened with.
    EXPECT_LT(widget->minimumSize().width(), 300) << "resizable";

    // Grabbing renders the widget, which runs DrawView; the client's size and text height are read
    // only after this.
    const QImage picture = widget->grab().toImage();
    EXPECT_EQ(client.size, QSize(300, 120));
    EXPECT_GT(client.textHeight, 0);
    EXPECT_EQ(picture.pixelColor(11, 10), QColor(0, 0, 0x80));
    EXPECT_EQ(picture.pixelColor(20, 10), QColor(Qt::white));

    // Press, move and release use different x values, so each log line shows that its own position
    // was handed on.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(40, 50));
    QTest::mouseMove(widget, QPoint(60, 50));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(80, 50));
    // A click is a press and a release, and only the press reports shift: "press 90 shift", then
    // "release 90".
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(90, 50));
    // The eleven keys follow the order of ViewKey, so they log as "key 0" to "key 10".
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,
                        Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Space, Qt::Key_B, Qt::Key_N})
        QTest::keyClick(widget, key);
    QTest::keyClick(widget, Qt::Key_Right, Qt::ShiftModifier);
    widget->close();

    EXPECT_EQ(client.log, (std::vector<std::string>{"press 40", "drag 60", "release 80", "press 90 shift", "release 90",
                                                    "key 0", "key 1", "key 2", "key 3", "key 4", "key 5", "key 6",
                                                    "key 7", "key 8", "key 9", "key 10", "key 1 shift", "closed"}));
    platform::CloseView(view);
}

// A view placed in the main window: under the client area, which keeps its height,
// with the status line under it; the caption and the acceptance of drops follow
// their services.
TEST(View, AnEmbeddedViewLiesUnderTheClientAreaWithAStatusLine)
{
    TestApp t;
    // Taken before the view is embedded, as the reference for the height and position checks
    // below.
    const int clientHeight = t.frame->Client()->height();
    const QSize before = t.frame->size();
    LoggingClient client;
    const platform::HVIEW view = platform::EmbedView(t.window, client, 150);
    ASSERT_NE(view, 0);
    QWidget* widget = Backend().ViewWidgetOf(view);
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->isWindow());
    EXPECT_EQ(widget->window(), t.frame);
    // Lets pending layout and resize events run before any geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(t.frame->Client()->height(), clientHeight) << "the panel keeps its height";
    // Strictly more than the view's 150, since the status line needs room too.
    EXPECT_GT(t.frame->height(), before.height() + 150);
    // Both tops are mapped into frame coordinates; equality means the view starts right where the
    // client area ends, with no gap.
    EXPECT_EQ(widget->mapTo(t.frame, QPoint(0, 0)).y(),
              t.frame->Client()->mapTo(t.frame, QPoint(0, 0)).y() + clientHeight);

    platform::SetStatusText(t.window, "Cursor 0:01.000");
    // The label is found by its object name, so that name must stay "status".
    auto* status = t.frame->findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Cursor 0:01.000"));
    EXPECT_GT(status->mapTo(t.frame, QPoint(0, 0)).y(), widget->mapTo(t.frame, QPoint(0, 0)).y());

    platform::SetWindowText(t.window, "take.mp2 * - Korvane");
    EXPECT_EQ(t.frame->windowTitle(), QStringLiteral("take.mp2 * - Korvane"));
    // Checked first, so that the later true can only come from the DragAcceptFiles call.
    EXPECT_FALSE(t.frame->acceptDrops());
    platform::DragAcceptFiles(t.window, true);
    EXPECT_TRUE(t.frame->acceptDrops());
    platform::CloseView(view);
}

} // namespace
} // namespace korvane::qttest
