// SPDX-License-Identifier: GPL-2.0-or-later
// The message box: caption, text, icon and buttons of each style the program uses,
// the answer of each way of closing it, its owner and its size.

#include "QtFixture.h"

#include "platform/qt/CustomLook.h"
#include "platform/qt/MessageBoxes.h"

#include <QLabel>
#include <QTest>

namespace korvane::qttest {
namespace {

using namespace platform;
using platform::qt::BoxIcon;
using platform::qt::Glyph;
using platform::qt::GlyphButton;
using platform::qt::MessageBoxDialog;

// Pixels that are clearly red, green or blue.
struct Colours {
    // Numbers of pixels, not colour values.
    int red = 0, green = 0, blue = 0;
};
// Counts strong colours only, and a pixel falls into one class at most: (200, 30, 30) is red,
// while white and a pale (200, 100, 100) count as nothing. The limit for green is lower, so a dark
// (0, 128, 0) still counts.
Colours Count(const QImage& image)
{
    Colours c;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // A pixel that is more than half transparent is hardly seen, so its stored colour must
            // not count.
            if (p.alpha() < 128)
                continue;
            if (p.red() > 150 && p.green() < 80 && p.blue() < 80)
                ++c.red;
            if (p.green() > 120 && p.red() < 80 && p.blue() < 80)
                ++c.green;
            if (p.blue() > 150 && p.red() < 80 && p.green() < 80)
                ++c.blue;
        }
    return c;
}

// The ways to answer a box; Act turns each of them into input.
enum class Action { Enter, Escape, Close, ClickFirst, ClickSecond, KeyN, KeyY, TabThenEnter };

// The style passed to MessageBox, what the box must then show, what is done to it and the answer
// expected.
struct Case {
    const char* name;
    unsigned style;
    BoxIcon icon;
    std::vector<std::string> buttons;
    Action action;
    int answer;
};

// Escape and the close button answer with IDOK where OK is the only button, and with IDNO where
// there are Yes and No. Enter presses the first button unless Tab has moved the focus.
const std::vector<Case> Cases{
    {.name = "stop, Enter",
     .style = MB_ICONHAND,
     .icon = BoxIcon::Stop,
     .buttons = {"OK"},
     .action = Action::Enter,
     .answer = IDOK},
    {.name = "stop, click",
     .style = MB_ICONHAND,
     .icon = BoxIcon::Stop,
     .buttons = {"OK"},
     .action = Action::ClickFirst,
     .answer = IDOK},
    {.name = "stop, Escape",
     .style = MB_ICONHAND,
     .icon = BoxIcon::Stop,
     .buttons = {"OK"},
     .action = Action::Escape,
     .answer = IDOK},
    {.name = "information, Enter",
     .style = MB_ICONINFORMATION,
     .icon = BoxIcon::Information,
     .buttons = {"OK"},
     .action = Action::Enter,
     .answer = IDOK},
    {.name = "information, close",
     .style = MB_ICONINFORMATION,
     .icon = BoxIcon::Information,
     .buttons = {"OK"},
     .action = Action::Close,
     .answer = IDOK},
    {.name = "question, Enter is Yes",
     .style = MB_YESNO | MB_ICONQUESTION,
     .icon = BoxIcon::Question,
     .buttons = {"&Yes", "&No"},
     .action = Action::Enter,
     .answer = IDYES},
    {.name = "question, click Yes",
     .style = MB_YESNO | MB_ICONQUESTION,
     .icon = BoxIcon::Question,
     .buttons = {"&Yes", "&No"},
     .action = Action::ClickFirst,
     .answer = IDYES},
    {.name = "question, click No",
     .style = MB_YESNO | MB_ICONQUESTION,
     .icon = BoxIcon::Question,
     .buttons = {"&Yes", "&No"},
     .action = Action::ClickSecond,
     .answer = IDNO},
    {.name = "question, Escape is No",
     .style = MB_YESNO | MB_ICONQUESTION,
     .icon = BoxIcon::Question,
     .buttons = {"&Yes", "&No"},
     .action = Action::Escape,
     .answer = IDNO},
    {.name = "question, close is No",
     .style = MB_YESNO | MB_ICONQUESTION,
     .icon = BoxIcon::Question,
     .buttons = {"&Yes", "&No"},
     .action = Action::Close,
     .answer = IDNO},
    {.name = "question, key N",
     .style = MB_YESNO | MB_ICONQUESTION,
     .icon = BoxIcon::Question,
     .buttons = {"&Yes", "&No"},
     .action = Action::KeyN,
     .answer = IDNO},
    {.name = "question, key Y",
     .style = MB_YESNO | MB_ICONQUESTION,
     .icon = BoxIcon::Question,
     .buttons = {"&Yes", "&No"},
     .action = Action::KeyY,
     .answer = IDYES},
    {.name = "question, Tab to No and Enter",
     .style = MB_YESNO | MB_ICONQUESTION,
     .icon = BoxIcon::Question,
     .buttons = {"&Yes", "&No"},
     .action = Action::TabThenEnter,
     .answer = IDNO},
};

// Keys go to the widget that has the focus inside the box, as real ones would. The clicks go by
// position, and ClickSecond needs a box with two buttons, so only the question cases use it.
void Act(MessageBoxDialog* box, Action action)
{
    switch (action) {
    case Action::Enter: QTest::keyClick(box->focusWidget(), Qt::Key_Return); break;
    case Action::Escape: QTest::keyClick(box->focusWidget(), Qt::Key_Escape); break;
    case Action::Close: box->close(); break;
    case Action::ClickFirst: QTest::mouseClick(box->Buttons().at(0), Qt::LeftButton); break;
    case Action::ClickSecond: QTest::mouseClick(box->Buttons().at(1), Qt::LeftButton); break;
    // The letter alone, without Alt, is enough to answer.
    case Action::KeyN: QTest::keyClick(box->focusWidget(), Qt::Key_N, Qt::NoModifier); break;
    case Action::KeyY: QTest::keyClick(box->focusWidget(), Qt::Key_Y, Qt::NoModifier); break;
    case Action::TabThenEnter:
        QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
        // The focus widget is asked for again because Tab has just moved it from Yes to No; a
        // pointer kept from before would press Yes.
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
        break;
    }
}

TEST(MessageBox, ShowsCaptionTextIconAndButtonsAndAnswersTheButtonPressed)
{
    // One application serves all cases, since each box is closed before the next is shown.
    TestApp t;
    const std::string text = "Cannot overwrite source file !";
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        // A failed assertion in the lambda leaves only the lambda. The flag shows afterwards that
        // a box of the right class was really reached.
        bool inspected = false;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<MessageBoxDialog*>(modal);
            ASSERT_NE(box, nullptr);
            inspected = true;
            EXPECT_EQ(box->windowTitle().toStdString(), "Information");
            EXPECT_EQ(box->TextLabel()->text().toStdString(), text);
            // The owner passed is the program's window, while the Qt parent must be the widget
            // that shows it.
            EXPECT_EQ(box->parentWidget(), t.frame);

            // The icon is ours: a red stop sign, or a blue mark on a white balloon.
            ASSERT_NE(box->IconLabel(), nullptr);
            const QImage icon = box->IconLabel()->pixmap().toImage();
            EXPECT_EQ(icon.size(), QSize(32, 32));
            const Colours colours = Count(icon);
            if (c.icon == BoxIcon::Stop) {
                // The icon has 32 by 32, or 1024 pixels, so more than 300 means that red fills
                // over a quarter of it.
                EXPECT_GT(colours.red, 300);
                EXPECT_EQ(colours.blue, 0);
            } else {
                // The limit is far lower than for the stop sign because only the mark is blue; the
                // white balloon counts as no colour.
                EXPECT_GT(colours.blue, 15);
                EXPECT_EQ(colours.red, 0);
            }
            // Information and question icons are both blue on white, so the counts cannot tell
            // them apart. The comparison with the drawn icon does.
            EXPECT_EQ(icon, platform::qt::DrawBoxIcon(c.icon).toImage());

            std::vector<std::string> labels;
            for (QPushButton* button : box->Buttons()) {
                labels.push_back(button->text().toStdString());
                auto* glyphButton = qobject_cast<GlyphButton*>(button);
                ASSERT_NE(glyphButton, nullptr) << "buttons are drawn in our look";
                // OK and Yes carry the green check mark, No the red cross.
                const bool no = button->text() == QLatin1String("&No");
                EXPECT_EQ(glyphButton->glyph(), no ? Glyph::Cross : Glyph::Check);
                const Colours drawn = Count(Picture(button));
                // The mark must be there in its own colour, and the next check makes sure that
                // nothing of the other colour is in the button.
                EXPECT_GT(no ? drawn.red : drawn.green, 10);
                EXPECT_EQ(no ? drawn.green : drawn.red, 0);
            }
            EXPECT_EQ(labels, c.buttons);
            // The first button is the default one and has the focus.
            EXPECT_TRUE(qobject_cast<GlyphButton*>(box->Buttons().front())->isDefaultButton());
            // Focus matters as well as the default state, because Act sends its keys to the
            // focused widget.
            EXPECT_EQ(box->focusWidget(), box->Buttons().front());
            // Comes last, since it closes the box that the checks above look at.
            Act(box, c.action);
        });
        // Returns only when the action has closed the box, so the lambda has to be in place before
        // this call.
        EXPECT_EQ(MessageBox(t.window, text, "Information", c.style), c.answer);
        EXPECT_TRUE(inspected);
    }
}

TEST(MessageBox, WithoutOwnerStandsAloneAndAppModal)
{
    // No TestApp is made here, so the test has no main window that the box could take as its
    // parent.
    WhenModal([](QWidget* modal) {
        EXPECT_EQ(modal->parentWidget(), nullptr);
        // With no parent there is no single window to block, so the box has to block the whole
        // application.
        EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(modal->windowTitle().toStdString(), "Korvane");
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(MessageBox(nullptr, "This program should run under Windows 3.1, Windows for Workgroups or Windows NT !",
                         "Korvane", MB_ICONHAND),
              IDOK);
}

TEST(MessageBox, SizeFitsTheText)
{
    // A text and whether it must take more than one line.
    struct SizeCase {
        const char* name;
        std::string text;
        bool wraps;
    };
    // The long text is the same message twice over, which makes it too wide for one line within
    // the 600 pixels allowed below.
    const std::vector<SizeCase> cases{
        {.name = "short", .text = "Wrong frame parameters !", .wraps = false},
        {.name = "long",
         .text = "Cannot read player variable out of WIN.INI ! Using default XING_PLY.EXE ! "
                 "Cannot read player variable out of WIN.INI ! Using default XING_PLY.EXE !",
         .wraps = true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<MessageBoxDialog*>(modal);
            ASSERT_NE(box, nullptr);
            // Measured with the label's own font, so the test holds for whatever font the system
            // supplies.
            const QFontMetrics metrics(box->TextLabel()->font());
            const QString text = QString::fromStdString(c.text);
            // The whole text is inside the label, which is inside the box.
            const QRect needed =
                metrics.boundingRect(QRect(0, 0, box->TextLabel()->width(), 10000), Qt::TextWordWrap, text);
            // The text was laid out in the label's width with 10000 pixels of height to spare, so
            // only the width makes it wrap. This check fails if a single word is wider than the
            // label.
            EXPECT_LE(needed.width(), box->TextLabel()->width());
            EXPECT_LE(needed.height(), box->TextLabel()->height());
            EXPECT_TRUE(box->rect().contains(box->TextLabel()->geometry()));
            // One and a half line heights separate one line from two: with lines of 16 pixels the
            // limit is 24, so a label of 16 counts as one line and a label of 32 as wrapped.
            EXPECT_EQ(box->TextLabel()->height() > metrics.height() * 3 / 2, c.wraps);
            EXPECT_LE(box->width(), 600);
            if (!c.wraps) {
                // A text meant for one line must also fit the label when measured without any
                // wrapping.
                EXPECT_GE(box->TextLabel()->width(), metrics.horizontalAdvance(text));
            }
            box->done(IDOK);
        });
        MessageBox(nullptr, c.text, "Error", MB_ICONHAND);
    }
}

// The box is given the main window as owner while another dialog is open, and it must attach
// itself to that dialog, which is the window the user is working in.
TEST(MessageBox, OverADialogStandsOverThatDialog)
{
    TestApp t;
    QWidget* dialogSeen = nullptr;
    QWidget* boxParent = nullptr;
    // Declared after t and therefore destroyed before it. The frame is its parent and would
    // otherwise try to delete an object that lives on the stack.
    QDialog dialog(t.frame);
    // Set before exec, which blocks, so that the lambda runs inside the dialog's own event loop.
    QTimer::singleShot(0, qApp, [&] {
        dialogSeen = QApplication::activeModalWidget();
        // A second level of the same order: the answer to the box is arranged before the call that
        // shows it, and the box then runs its loop inside the dialog's.
        WhenModal([&](QWidget* modal) {
            boxParent = modal->parentWidget();
            qobject_cast<QDialog*>(modal)->done(IDOK);
        });
        MessageBox(t.window, "Wrong frame parameters !", "Error", MB_ICONHAND);
        // Reached only when the box has been answered; it ends the dialog so that exec returns.
        dialog.done(0);
    });
    dialog.exec();
    // Confirms that the dialog was the active modal widget when the box was asked for, which the
    // check of the parent relies on.
    EXPECT_EQ(dialogSeen, &dialog);
    EXPECT_EQ(boxParent, &dialog);
}

} // namespace
} // namespace korvane::qttest
