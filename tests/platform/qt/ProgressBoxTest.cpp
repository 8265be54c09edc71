// SPDX-License-Identifier: GPL-2.0-or-later
// The progress box: its look and layout, its percent, the ways of choosing Cancel,
// and the repaints that the window gets while work runs.

#include "QtFixture.h"

#include "platform/qt/CustomLook.h"
#include "platform/qt/ProgressBox.h"

#include <QLabel>
#include <QTest>

namespace korvane::qttest {
namespace {

using namespace platform;
using platform::qt::Glyph;
using platform::qt::GlyphButton;
using platform::qt::ProgressBox;

bool IsNavy(const QColor& c) { return c.red() < 40 && c.green() < 40 && c.blue() > 100; }
bool IsRed(const QColor& c) { return c.red() > 150 && c.green() < 80 && c.blue() < 80; }

// The box that the service opened, once it shows.
ProgressBox* ShownBox()
{
    ProgressBox* box = Backend().OpenBox();
    if (box) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
    }
    return box;
}

// Where a child widget lies in the box's own coordinates.
QRect InBox(const QWidget* box, const QWidget* child) { return QRect(child->mapTo(box, QPoint(0, 0)), child->size()); }

TEST(ProgressBox, ShowsTheWorkABarThePercentAndCancelOverItsOwner)
{
    TestApp t;
    OpenProgressBox(t.window, "Counting frames", 40);
    ProgressBox* box = ShownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), "Progress");
    EXPECT_EQ(box->parentWidget(), t.frame);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    EXPECT_EQ(box->minimumSize(), box->maximumSize()) << "the box has a fixed size";

    EXPECT_EQ(box->TextLabel()->text().toStdString(), "Counting frames");
    EXPECT_EQ(box->PercentLabel()->text().toStdString(), "40%");
    EXPECT_EQ(box->Bar()->Percent(), 40);

    // The bar is ours: a white field filled in navy from the left, 40 percent of
    // its inside, and nothing navy past the fill.
    const QImage bar = Picture(box->Bar());
    const QRect filled = box->Bar()->FilledRect();
    const int inside = box->Bar()->width() - 4;
    EXPECT_EQ(filled.width(), inside * 40 / 100);
    const int middle = bar.height() / 2;
    EXPECT_TRUE(IsNavy(bar.pixelColor(filled.left(), middle)));
    EXPECT_TRUE(IsNavy(bar.pixelColor(filled.right(), middle)));
    EXPECT_EQ(bar.pixelColor(filled.right() + 2, middle), QColor(Qt::white));
    EXPECT_EQ(bar.pixelColor(bar.width() - 4, middle), QColor(Qt::white));

    // Cancel, with the red cross, is the box's only button and has the focus.
    auto* cancel = qobject_cast<GlyphButton*>(box->CancelButton());
    ASSERT_NE(cancel, nullptr) << "the button is drawn in our look";
    EXPECT_EQ(cancel->text().toStdString(), "&Cancel");
    EXPECT_EQ(cancel->glyph(), Glyph::Cross);
    EXPECT_TRUE(cancel->isDefaultButton());
    EXPECT_EQ(box->focusWidget(), cancel);
    const QImage button = Picture(cancel);
    int red = 0;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x)
            red += IsRed(button.pixelColor(x, y));
    EXPECT_GT(red, 10);

    // The text above the bar, the percent at the bar's right on its row, all on the
    // shaded panel; Cancel below the panel, in the middle of the box.
    const QRect text = InBox(box, box->TextLabel());
    const QRect barRect = InBox(box, box->Bar());
    const QRect percent = InBox(box, box->PercentLabel());
    const QRect panel = InBox(box, box->findChild<qt::ShadePanel*>(QStringLiteral("panel")));
    const QRect button_ = InBox(box, cancel);
    EXPECT_LE(text.bottom(), barRect.top());
    EXPECT_LE(barRect.right(), percent.left());
    EXPECT_LT(std::abs(barRect.center().y() - percent.center().y()), 3);
    for (const QRect& part : {text, barRect, percent})
        EXPECT_TRUE(panel.contains(part)) << "on the panel";
    EXPECT_LE(panel.bottom(), button_.top());
    EXPECT_LE(std::abs(button_.center().x() - box->width() / 2), 1);
    EXPECT_TRUE(box->rect().contains(button_));

    CloseProgressBox();
    EXPECT_EQ(Backend().OpenBox(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ProgressBox, PercentFollowsTheWork)
{
    TestApp t;
    OpenProgressBox(t.window, "Saving", 0);
    ProgressBox* box = ShownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->Bar()->FilledRect().isEmpty());
    for (const auto& [given, shown] : std::vector<std::pair<int, int>>{{1, 1}, {75, 75}, {100, 100}, {250, 100}}) {
        SCOPED_TRACE(given);
        SetProgressBoxPercent(given);
        EXPECT_EQ(box->PercentLabel()->text().toStdString(), std::to_string(shown) + "%");
        EXPECT_EQ(box->Bar()->Percent(), shown);
    }
    EXPECT_EQ(box->Bar()->FilledRect().width(), box->Bar()->width() - 4);
    const QImage bar = Picture(box->Bar());
    EXPECT_TRUE(IsNavy(bar.pixelColor(bar.width() - 3, bar.height() / 2)));
    CloseProgressBox();
}

TEST(ProgressBox, CancelEscapeEnterAndClosingTheBoxAllChooseCancel)
{
    enum class Action { Click, Escape, Enter, Close };
    const std::vector<std::pair<const char*, Action>> cases{
        {"click Cancel", Action::Click},
        {"Escape", Action::Escape},
        {"Enter on Cancel", Action::Enter},
        {"closing the box", Action::Close},
    };
    for (const auto& [name, action] : cases) {
        SCOPED_TRACE(name);
        TestApp t;
        OpenProgressBox(t.window, "Saving", 10);
        ProgressBox* box = ShownBox();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(ProgressBoxCancelled());
        switch (action) {
        case Action::Click: QTest::mouseClick(box->CancelButton(), Qt::LeftButton); break;
        case Action::Escape: QTest::keyClick(box->focusWidget(), Qt::Key_Escape); break;
        case Action::Enter: QTest::keyClick(box->focusWidget(), Qt::Key_Return); break;
        case Action::Close: box->close(); break;
        }
        EXPECT_TRUE(ProgressBoxCancelled());
        // The box stays, its Cancel taken, until the work ends and closes it.
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->CancelButton()->isEnabled());
        CloseProgressBox();
        EXPECT_FALSE(ProgressBoxCancelled()) << "no box, no choice";
    }
}

TEST(ProgressBox, TheWindowRepaintsWhileWorkRuns)
{
    TestApp t;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.frame));
    QCoreApplication::processEvents();
    // Before the box shows and with it up, a repaint asked for is drawn at the pump.
    for (bool withBox : {false, true}) {
        SCOPED_TRACE(withBox ? "with the box" : "before the box");
        if (withBox)
            OpenProgressBox(t.window, "Saving", 0);
        const int before = t.window->paints;
        InvalidateRect(t.window, true);
        PumpPaintEvents();
        EXPECT_GT(t.window->paints, before);
    }
    CloseProgressBox();
}

} // namespace
} // namespace korvane::qttest
