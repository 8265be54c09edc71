// SPDX-License-Identifier: GPL-2.0-or-later
// Painting: the background copied with BitBlt through a memory device context, text
// with TextOut in the system font on an opaque white background, the device context
// services' refusals, the step that waits for the paint, and the busy cursor.

#include "QtFixture.h"

#include "platform/qt/Fonts.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include <algorithm>

namespace korvane::qttest {
namespace {

using namespace platform;

// Runs the device context services inside a real paint: a test puts its calls in the window's
// paint callback, Picture() grabs the client widget and so makes Qt paint it, and the checks then
// read the pixels or the results the callback recorded. Background() is read from the file by Qt
// itself, so drawing on the backend's bitmap leaves this reference unchanged. The font and cursor
// tests need no window and ask Qt directly.
const QImage& Background()
{
    // The same format as Picture() returns, so that pixel values compare directly. An unreadable
    // file gives a null image.
    static const QImage image = QImage(KORVANE_RESOURCES_DIR "/BACKGROUND.bmp").convertToFormat(QImage::Format_RGB32);
    return image;
}

// The panel's own way of drawing the background, then one text.
void PaintBackgroundAndText(HDC dc, HBITMAP bitmap, int textX, int textY, const std::string& text)
{
    // A failed ASSERT here leaves only this helper; the paint callback that called it goes on with
    // its own drawing.
    HDC memory = CreateCompatibleDC(dc);
    ASSERT_NE(memory, 0);
    // SelectObject returns the previous selection: 0 for a fresh memory context, and the bitmap
    // when 0 is selected below to release it before DeleteDC.
    EXPECT_EQ(SelectObject(memory, bitmap), 0);
    EXPECT_EQ(SetMapMode(memory, GetMapMode(dc)), MM_TEXT);
    BITMAP info;
    ASSERT_TRUE(GetObject(bitmap, info));
    EXPECT_EQ(info.width, 400);
    EXPECT_EQ(info.height, 280);
    EXPECT_TRUE(BitBlt(dc, 0, 0, info.width, info.height, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(SelectObject(memory, 0), bitmap);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(TextOut(dc, textX, textY, text));
}

TEST(Paint, BitBltDrawsTheBackgroundAndTextOutItsText)
{
    ASSERT_FALSE(Background().isNull());
    TestApp t;
    const HBITMAP bitmap = LoadBitmap(0, "BACKGROUND");
    ASSERT_NE(bitmap, 0);
    // "Source:" in the name box, and a text on the gray below the details box.
    t.window->paint = [bitmap](HDC dc) {
        PaintBackgroundAndText(dc, bitmap, 23, 95, "Source:");
        EXPECT_TRUE(TextOut(dc, 200, 237, "Xy"));
    };
    const QImage shot = Picture(t.frame->Client());
    ASSERT_GE(t.window->paints, 1);
    // The lower text starts at row 237 and may take 16 rows, so at least 253 are needed.
    ASSERT_GE(shot.height(), 237 + 16);

    const QFontMetrics metrics(qt::SystemFont());
    const QRect source(23, 95, metrics.horizontalAdvance(QStringLiteral("Source:")), metrics.height());
    const QRect gray(200, 237, metrics.horizontalAdvance(QStringLiteral("Xy")), metrics.height());

    // Outside the two texts the picture is the bitmap, pixel for pixel.
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (!source.contains(x, y) && !gray.contains(x, y) && shot.pixel(x, y) != Background().pixel(x, y))
                ++differing;
    EXPECT_EQ(differing, 0);

    // Each text is black on white: only grays, some of them black; on the gray
    // field the white behind the text is opaque.
    for (const QRect& area : {source, gray}) {
        int black = 0, colour = 0, whiteOverGray = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = shot.pixel(x, y);
                black += qGray(p) < 60;
                colour += qRed(p) != qGreen(p) || qGreen(p) != qBlue(p);
                // Counts what the text turned white: white in the picture but not in the bitmap
                // beneath.
                whiteOverGray += p == qRgb(255, 255, 255) && Background().pixel(x, y) != qRgb(255, 255, 255);
            }
        EXPECT_GT(black, 20);
        EXPECT_EQ(colour, 0);
        if (area == gray) {
            EXPECT_GT(whiteOverGray, area.width() * area.height() / 3);
        }
    }
}

TEST(Paint, SystemFontKeepsThePanelRowsApart)
{
    const QFont font = qt::SystemFont();
    // QFontInfo reports the font that Qt really matched, so a substitute for a missing family
    // fails here.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "DejaVu Sans");
    EXPECT_TRUE(QFontInfo(font).bold());
    // The closest rows of the panel are 16 pixels apart.
    EXPECT_LE(QFontMetrics(font).height(), 16);
    EXPECT_GE(QFontMetrics(font).height(), 12);
}

TEST(Paint, DeviceContextServicesRefuseWhatTheyCannotDo)
{
    TestApp t;
    const HBITMAP bitmap = LoadBitmap(0, "BACKGROUND");
    ASSERT_NE(bitmap, 0);
    // Each field starts with a value its check rejects, so a callback that did not run cannot
    // pass.
    struct Results {
        bool deletePaintDc = true, otherRop = true, unknownTextDc = true, unknownSource = true;
        int otherMapMode = -1, mapModeAfter = 0, selectIntoPaintDc = -1, unknownCompatible = -1;
    } r;
    t.window->paint = [&](HDC dc) {
        r.deletePaintDc = DeleteDC(dc);
        HDC memory = CreateCompatibleDC(dc);
        SelectObject(memory, bitmap);
        // Contexts and size are valid here, so the raster operation is the one reason left for a
        // refusal.
        r.otherRop = BitBlt(dc, 0, 0, 10, 10, memory, 0, 0, 0x00EE0086);
        r.otherMapMode = SetMapMode(memory, 2);
        r.mapModeAfter = GetMapMode(memory);
        r.selectIntoPaintDc = SelectObject(dc, bitmap);
        r.unknownSource = BitBlt(dc, 0, 0, 10, 10, 9999, 0, 0, SRCCOPY);
        r.unknownTextDc = TextOut(9999, 0, 0, "x");
        r.unknownCompatible = CreateCompatibleDC(9999);
        DeleteDC(memory);
    };
    Picture(t.frame->Client());
    EXPECT_FALSE(r.deletePaintDc) << "the paint's device context ends with the paint";
    EXPECT_FALSE(r.otherRop) << "only SRCCOPY is drawn";
    EXPECT_EQ(r.otherMapMode, 0) << "only MM_TEXT";
    EXPECT_EQ(r.mapModeAfter, MM_TEXT);
    EXPECT_EQ(r.selectIntoPaintDc, 0);
    EXPECT_FALSE(r.unknownSource);
    EXPECT_FALSE(r.unknownTextDc);
    EXPECT_EQ(r.unknownCompatible, 0);

    BITMAP info;
    EXPECT_FALSE(GetObject(0, info));
    EXPECT_FALSE(GetObject(9999, info));
    EXPECT_EQ(LoadBitmap(0, "NO_SUCH_BITMAP"), 0);
    EXPECT_EQ(LoadIcon(0, "NO_SUCH_ICON"), 0);
    EXPECT_NE(LoadIcon(0, "QUILLAN"), 0);
    EXPECT_EQ(LoadIcon(0, "ICON"), LoadIcon(0, "ICON"));
}

TEST(Paint, MemoryDeviceContextsDrawIntoTheirBitmap)
{
    // A bitmap drawn on in a memory device context, then copied to the window.
    TestApp t;
    const HBITMAP bitmap = LoadBitmap(0, "BACKGROUND");
    t.window->paint = [bitmap](HDC dc) {
        HDC memory = CreateCompatibleDC(dc);
        SelectObject(memory, bitmap);
        EXPECT_TRUE(TextOut(memory, 30, 250, "Mm"));
        EXPECT_TRUE(BitBlt(dc, 0, 0, 400, 280, memory, 0, 0, SRCCOPY));
        DeleteDC(memory);
    };
    const QImage shot = Picture(t.frame->Client());
    // Row 251 is the second row of the text drawn at y = 250. White there, where the file's bitmap
    // is not white, shows that the text's opaque background went through the memory context into
    // the window.
    int whiteOnGray = 0;
    for (int x = 30; x < 40; ++x)
        if (shot.pixel(x, 251) == qRgb(255, 255, 255) && Background().pixel(x, 251) != qRgb(255, 255, 255))
            ++whiteOnGray;
    EXPECT_GT(whiteOnGray, 0);
}

TEST(Paint, AStepAfterThePaintWaitsUntilThePaintHasReturned)
{
    TestApp t;
    std::vector<std::string> order;
    t.window->paint = [&](HDC) {
        // The list is not cleared, so its size is 1 only in the first paint; later repaints ask
        // for no further step.
        order.push_back("paint");
        if (order.size() == 1)
            CurrentBackend().RunAfterPaint([&] { order.push_back("after"); });
        order.push_back("paint end");
    };
    Picture(t.frame->Client());
    EXPECT_EQ(order, (std::vector<std::string>{"paint", "paint end"}));
    // The deferred step needs the event loop. Further paints may run here too, so the checks below
    // search the list instead of comparing all of it.
    QCoreApplication::processEvents();
    const auto after = std::find(order.begin(), order.end(), "after");
    ASSERT_NE(after, order.end());
    // Indexes 0 and 1 hold "paint" and "paint end", so 2 is the earliest place for the step.
    EXPECT_GE(after - order.begin(), 2) << "the step runs after the paint has ended";
    EXPECT_EQ(std::count(order.begin(), order.end(), "after"), 1);

    // Outside a paint the step runs at once.
    bool ran = false;
    // No events are processed before the check, so a step that was merely queued would fail it.
    CurrentBackend().RunAfterPaint([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Paint, InvalidateRectRepaints)
{
    TestApp t;
    // Lets the paints caused by showing the window arrive before the count is taken; they could
    // otherwise pass for the requested repaint.
    QTest::qWait(50);
    const int before = t.window->paints;
    InvalidateRect(t.window, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.window->paints > before; }, 2000));
}

TEST(Cursor, TheHourglassStandsUntilTheArrowIsBack)
{
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    const HCURSOR hourglass = LoadCursor(0, IDC_WAIT);
    EXPECT_EQ(hourglass, IDC_WAIT);
    const HCURSOR previous = SetCursor(hourglass);
    EXPECT_EQ(previous, IDC_ARROW);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Going back to the arrow must remove the override cursor altogether, not stack an arrow on
    // top of the hourglass.
    EXPECT_EQ(SetCursor(previous), IDC_WAIT);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace korvane::qttest
