// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own panel drawn by the Qt backend: every text inside its white box
// and clear of its neighbours in the system font, nothing drawn outside them, and
// the About dialog greeting after the first paint.

#include "QtFixture.h"

#include "platform/qt/Fonts.h"
#include "program/app/EditorApp.h"
#include "program/app/EditorWindow.h"
#include "program/ui/InformationPanel.h"

#include <QFontMetrics>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvane::qttest {
namespace {

namespace fs = std::filesystem;
namespace qt = platform::qt;

// Starts the real EditorApp on a temporary data directory and compares pictures of its main window
// with the background file. A test calls Start(), fills the document's fields directly without
// opening a source, and only then takes a Picture(), because the grab paints from the document as
// it stands at that moment. SetUp() changes the process's environment, which all tests share, so
// TearDown() has to put it back along with the working directory.
class PanelRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array; each test
        // gets a directory of its own.
        char pattern[] = "/tmp/korvane-qt-panel-XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "korvane");
        // A player is set, so that the start-up gives no warning.
        std::ofstream(root / "korvane" / "WIN.INI") << "[Telvask]\nPlayer=true\n";
        // Copied into a string before setenv, which may invalidate the pointer. The optional keeps
        // an unset variable apart from an empty one.
        const char* old = std::getenv("XDG_DATA_HOME");
        previousData = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        previousDirectory = fs::current_path();
    }
    void TearDown() override
    {
        // The application goes first, while its data directory and environment are still in place;
        // the directory is removed last.
        app.reset();
        fs::current_path(previousDirectory);
        if (previousData)
            setenv("XDG_DATA_HOME", previousData->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        // With an error code, remove_all reports a failure here instead of throwing out of
        // TearDown().
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    EditorWindow& Start(bool greet)
    {
        app = std::make_unique<EditorApp>(DisplayName);
        app->Start();
        // The cast is unchecked and relies on EditorApp making an EditorWindow. The reference is
        // valid only until TearDown() resets the application.
        auto& window = static_cast<EditorWindow&>(*app->MainWindow());
        // The About dialog waits for the first paint; no event has run yet.
        if (!greet)
            window.document.aboutShown = true;
        return window;
    }
    fs::path root;
    fs::path previousDirectory;
    std::optional<std::string> previousData;
    std::unique_ptr<EditorApp> app;
};

TEST_F(PanelRenderTest, EveryTextStaysInsideItsBoxAndClearOfItsNeighbours)
{
    EditorWindow& window = Start(false);
    // A long name, shortened to "/home/.../intro-take-07.mp2", that fits the box.
    window.document.sourceName = "/home/ann/recordings/2024/intro-take-07.mp2";
    // The widest value of each row.
    window.document.header.fileSize = 2147483647;
    window.document.header.layerCode = 3;     // Layer 1
    window.document.header.bitrateIndex = 14; // 448000 bits/s
    window.document.header.samplingIndex = 0; // 44.1 kHz
    window.document.header.modeCode = 3;      // Single Stereo
    window.document.header.protectionBit = 1; // not protected
    window.document.header.privateBit = 0;    // not private
    window.document.header.copyrightBit = 0;  // not copyrigthed
    window.document.header.originalBit = 0;   // no original
    window.document.FrameCount = 2147483647;

    qt::MainFrame* frame = qt::QtBackend::FrameOf(window);
    ASSERT_NE(frame, nullptr);
    const QImage shot = Picture(frame->Client());
    const QImage background = QImage(KORVANE_RESOURCES_DIR "/BACKGROUND.bmp").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(background.isNull());

    // Inside the boxes' one-pixel black borders.
    const QRect nameBox = QRect(QPoint(11, 89), QPoint(387, 116)).adjusted(1, 1, -1, -1);
    // QRect built from two points includes both corners, so this box becomes (12,125) to
    // (386,234), and the name box (12,90) to (386,115).
    const QRect detailsBox = QRect(QPoint(11, 124), QPoint(387, 235)).adjusted(1, 1, -1, -1);
    const QFontMetrics metrics(qt::SystemFont());
    std::vector<QRect> areas;
    for (const PanelText& text :
         PanelTexts(window.document.sourceName, window.document.header, window.document.FrameCount)) {
        SCOPED_TRACE(text.text);
        const QRect area(text.x, text.y, metrics.horizontalAdvance(QString::fromStdString(text.text)),
                         metrics.height());
        // The row at y = 95 is the one in the name box; the other rows belong to the details box.
        EXPECT_TRUE((text.y == 95 ? nameBox : detailsBox).contains(area));
        // The area joins the list at the end of its round, so each pair is compared once and no
        // text with itself.
        for (const QRect& other : areas)
            EXPECT_FALSE(area.intersects(other)) << "overlaps the text at " << other.x() << "," << other.y();
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 60;
        EXPECT_GT(dark, 10) << "the text is drawn";
        areas.push_back(area);
    }
    // Keeps the loop above from passing on an empty or shortened list of texts.
    ASSERT_EQ(areas.size(), 18u);

    int strays = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            // Only changed pixels matter; each must lie in at least one text's area, or it counts
            // as a stray.
            if (shot.pixel(x, y) == background.pixel(x, y))
                continue;
            bool inText = false;
            for (const QRect& area : areas)
                inText = inText || area.contains(x, y);
            strays += !inText;
        }
    EXPECT_EQ(strays, 0) << "pixels changed outside the texts";
}

TEST_F(PanelRenderTest, ALongNameIsClippedInsideTheNameBox)
{
    EditorWindow& window = Start(false);
    // Its last part alone is far wider than the box.
    window.document.sourceName = "/home/ann/" + std::string(120, 'W') + ".mp2";
    window.document.header.fileSize = 9;
    window.document.FrameCount = 2;
    const QImage shot = Picture(qt::QtBackend::FrameOf(window)->Client());
    const QImage background = QImage(KORVANE_RESOURCES_DIR "/BACKGROUND.bmp").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(background.isNull());

    // NameBoxInside's right and bottom are exclusive while QRect's corner points are inclusive,
    // hence the subtraction of one.
    const QRect inside(QPoint(NameBoxInside.left, NameBoxInside.top),
                       QPoint(NameBoxInside.right - 1, NameBoxInside.bottom - 1));
    const QFontMetrics metrics(qt::SystemFont());
    const QRect row(120, 95, 400 - 120, metrics.height());
    int changedOutside = 0, darkAtTheEnd = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x < shot.width(); ++x) {
            // Right of the box nothing may differ from the bitmap. Inside, only the last 13
            // columns, right() - 12 to right(), are searched for dark pixels, to show that the
            // name reaches the border.
            if (!inside.contains(x, y))
                changedOutside += shot.pixel(x, y) != background.pixel(x, y);
            else if (x >= inside.right() - 12)
                darkAtTheEnd += qGray(shot.pixel(x, y)) < 60;
        }
    EXPECT_EQ(changedOutside, 0) << "the name runs over the box's frame";
    EXPECT_GT(darkAtTheEnd, 10) << "the name is drawn up to the border";
    // The border itself stays black along the name's row.
    for (int y = row.top(); y <= row.bottom(); ++y)
        EXPECT_LT(qGray(shot.pixel(inside.right() + 1, y)), 60) << y;
}

TEST_F(PanelRenderTest, WithoutASourceOnlyTheBackgroundIsDrawn)
{
    EditorWindow& window = Start(false);
    const QImage shot = Picture(qt::QtBackend::FrameOf(window)->Client());
    const QImage background = QImage(KORVANE_RESOURCES_DIR "/BACKGROUND.bmp").convertToFormat(QImage::Format_RGB32);
    // Image equality also compares sizes, so the background is cut to the client area first.
    EXPECT_EQ(shot, background.copy(shot.rect()));
}

TEST_F(PanelRenderTest, AboutGreetsRightAfterTheFirstPaintAndOnlyThen)
{
    EditorWindow& window = Start(true);
    qt::MainFrame* frame = qt::QtBackend::FrameOf(window);
    // Set only once the first Picture() has returned, so a dialog opened from within that paint
    // would still see false.
    bool painted = false;
    int greetings = 0;
    WhenModal([&](QWidget* modal) {
        ++greetings;
        EXPECT_TRUE(painted) << "the dialog comes after the paint has returned";
        EXPECT_EQ(modal->windowTitle().toStdString(), "About");
        EXPECT_EQ(modal->parentWidget(), frame);
        // A paint while it is open draws the panel and opens no second dialog.
        Picture(frame->Client());
        // Without this key the dialog would stay open until WhenModal's 3000 ms limit closes it
        // and records a failure.
        QTest::keyClick(modal->focusWidget(), Qt::Key_Escape);
    });
    Picture(frame->Client());
    painted = true;
    // The flag is already set by the paint although no dialog is up yet, so a second paint before
    // or during the greeting finds it set.
    EXPECT_TRUE(window.document.aboutShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no modal loop inside the paint";
    // The count rises while the dialog is still open, so the wait also needs the dialog to be
    // gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return greetings == 1 && !QApplication::activeModalWidget(); }, 3000));
    // The waits around this further paint give a wrongly queued second greeting time to appear.
    QTest::qWait(50);
    Picture(frame->Client());
    QTest::qWait(50);
    EXPECT_EQ(greetings, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace korvane::qttest
