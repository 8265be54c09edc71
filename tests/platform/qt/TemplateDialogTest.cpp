// SPDX-License-Identifier: GPL-2.0-or-later
// Dialogs built from the templates: SELECTION's controls at their places in dialog
// units, its tab order, the buttons, Enter, Escape and close as commands, the item
// texts; ABOUT's icons, font and Ok button; a missing template.

#include "QtFixture.h"

#include "platform/qt/CustomLook.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/TemplateDialog.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace korvane::qttest {
namespace {

using namespace platform;
using platform::qt::Glyph;
using platform::qt::GlyphButton;
using platform::qt::ShadePanel;
using platform::qt::TemplateDialog;

// A dialog that notes its commands and the field texts it reads at each one. Ok
// (403 or IDOK), Cancel (404) and the cancel command end it with their number.
class NotingDialog : public Dialog {
public:
    struct Note {
        int id;
        std::string first, last;
    };
    NotingDialog(Window* parent, std::string name, std::vector<Note>& notes)
        : Dialog(parent, std::move(name)), notes_(notes)
    {}
    void SetupWindow() override
    {
        // The set-up runs once the controls exist, before the dialog is shown.
        setupSawControls = qt::QtBackend::DialogOf(*this) != nullptr && !qt::QtBackend::DialogOf(*this)->isVisible();
        SetDlgItemText(this, 401, "1");
        SetDlgItemText(this, 402, "1234");
    }
    bool HandleCommand(int id) override
    {
        notes_.push_back({id, GetDlgItemText(this, 401, 30), GetDlgItemText(this, 402, 30)});
        if (id == 403 || id == 404 || id == IDOK || id == IDCANCEL)
            EndDialog(id);
        return true;
    }
    static inline bool setupSawControls = false;

private:
    std::vector<Note>& notes_;
};

QRect Expected(const qt::BaseUnits& units, int x, int y, int cx, int cy)
{
    return {qRound(x * units.width / 4.0), qRound(y * units.height / 8.0), qRound(cx * units.width / 4.0),
            qRound(cy * units.height / 8.0)};
}

// The dialog base units of the two fonts the templates use, worked out by hand from
// the fonts themselves rather than by the routine under test. On a 96 dpi screen:
// - "Helv" 8 points, which is DejaVu Sans at 8 points (11 pixels), has 13-pixel
//   lines, and its 52 letters A..Z a..z are 353 pixels wide: a base unit is
//   (353 / 26 + 1) / 2 = 7 pixels wide and 13 high;
// - the system font, DejaVu Sans bold at 12 pixels, has 14-pixel lines and letters
//   434 pixels wide: (434 / 26 + 1) / 2 = 8 pixels wide and 14 high.
qt::BaseUnits KnownUnits(const QWidget& dialog)
{
    const QFont& font = dialog.font();
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "DejaVu Sans");
    EXPECT_EQ(dialog.logicalDpiY(), 96);
    if (!font.bold() && font.pointSize() == 8)
        return {7, 13};
    if (font.bold() && font.pixelSize() == 12)
        return {8, 14};
    ADD_FAILURE() << "a font whose base units are not known: " << font.toString().toStdString();
    return {4, 8};
}

TEST(SelectionTemplate, ControlsSitAtTheirPlacesInDialogUnits)
{
    TestApp t;
    std::vector<NotingDialog::Note> notes;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TemplateDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Set source selection");
        EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowSystemMenuHint)) << "SELECTION has no system menu";

        // "Helv" 8 points is the system's sans font at 8 points.
        EXPECT_EQ(QFontInfo(dialog->font()).family().toStdString(), "DejaVu Sans");
        EXPECT_EQ(dialog->font().pointSize(), 8);
        const qt::BaseUnits units = KnownUnits(*dialog);

        EXPECT_EQ(dialog->size(), Expected(units, 0, 0, 137, 112).size());
        const QPoint origin = t.frame->Client()->mapToGlobal(Expected(units, 25, 27, 0, 0).topLeft());
        EXPECT_EQ(dialog->geometry().topLeft(), origin);

        struct Place {
            int id;
            const char* kind;
            int x, y, cx, cy;
        };
        const std::vector<Place> places{
            {.id = 401, .kind = "QLineEdit", .x = 22, .y = 54, .cx = 39, .cy = 12},
            {.id = 402, .kind = "QLineEdit", .x = 74, .y = 54, .cx = 39, .cy = 12},
            {.id = 403, .kind = "platform::qt::GlyphButton", .x = 9, .y = 86, .cx = 56, .cy = 14},
            {.id = 404, .kind = "platform::qt::GlyphButton", .x = 72, .y = 86, .cx = 56, .cy = 14},
            {.id = 405, .kind = "platform::qt::GlyphButton", .x = 66, .y = 8, .cx = 62, .cy = 14},
        };
        for (const Place& p : places) {
            SCOPED_TRACE(p.id);
            QWidget* control = dialog->Control(p.id);
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(control->inherits(p.kind)) << control->metaObject()->className();
            EXPECT_EQ(control->geometry(), Expected(units, p.x, p.y, p.cx, p.cy));
        }
        // The 999 controls, in template order: two labels and the shaded panel.
        std::vector<QWidget*> statics;
        for (const auto& [id, widget] : dialog->Controls())
            if (id == 999)
                statics.push_back(widget);
        ASSERT_EQ(statics.size(), 3u);
        EXPECT_EQ(qobject_cast<QLabel*>(statics[0])->text().toStdString(), "From frame:");
        EXPECT_EQ(statics[0]->geometry(), Expected(units, 23, 43, 41, 8));
        EXPECT_NE(qobject_cast<ShadePanel*>(statics[1]), nullptr);
        EXPECT_EQ(statics[1]->geometry(), Expected(units, 10, 31, 118, 45));
        EXPECT_EQ(qobject_cast<QLabel*>(statics[2])->text().toStdString(), "to frame:");
        EXPECT_EQ(statics[2]->geometry(), Expected(units, 75, 43, 41, 8));

        // The panel lies behind the fields and labels it frames.
        for (int id : {401, 402}) {
            QWidget* field = dialog->Control(id);
            EXPECT_EQ(dialog->childAt(field->geometry().center()), field);
        }
        EXPECT_EQ(dialog->childAt(statics[0]->geometry().topLeft() + QPoint(2, 2)), statics[0]);

        // Glyphs: the check for Ok, the cross for Cancel, none for Play selection.
        const std::vector<std::pair<int, Glyph>> glyphs{{403, Glyph::Check}, {404, Glyph::Cross}, {405, Glyph::None}};
        for (const auto& [id, glyph] : glyphs)
            EXPECT_EQ(qobject_cast<GlyphButton*>(dialog->Control(id))->glyph(), glyph) << id;
        EXPECT_TRUE(qobject_cast<GlyphButton*>(dialog->Control(403))->isDefaultButton());
        EXPECT_EQ(dialog->DefaultId(), 403);

        // The set-up's texts are in the fields, and the first field has the focus.
        EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->Control(401))->text().toStdString(), "1");
        EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->Control(402))->text().toStdString(), "1234");
        EXPECT_EQ(dialog->focusWidget(), dialog->Control(401));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    });
    NotingDialog::setupSawControls = false;
    const int code = t.app.ExecDialog(std::make_unique<NotingDialog>(t.window, "SELECTION", notes));
    EXPECT_TRUE(NotingDialog::setupSawControls);
    EXPECT_EQ(code, IDCANCEL);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, IDCANCEL);
}

TEST(SelectionTemplate, TabMovesBetweenTheTwoFieldsOnly)
{
    TestApp t;
    std::vector<NotingDialog::Note> notes;
    std::vector<int> focusOrder;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TemplateDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto focused = [dialog] { return dialog->focusWidget()->property("controlId").toInt(); };
        focusOrder.push_back(focused());
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab}) {
            QTest::keyClick(dialog->focusWidget(), key);
            focusOrder.push_back(focused());
        }
        // The buttons have no tab stop; a click still gives them the focus.
        for (int id : {403, 404, 405})
            EXPECT_EQ(dialog->Control(id)->focusPolicy(), Qt::ClickFocus) << id;
        dialog->close();
    });
    t.app.ExecDialog(std::make_unique<NotingDialog>(t.window, "SELECTION", notes));
    EXPECT_EQ(focusOrder, (std::vector<int>{401, 402, 401, 402, 401}));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, IDCANCEL) << "closing the window is the cancel command";
}

TEST(SelectionTemplate, ButtonsAndEnterAreCommandsWithTheTypedTexts)
{
    struct Case {
        const char* name;
        std::function<void(TemplateDialog*)> act;
        std::vector<int> commands;
        std::string first, last; // as read at the last command
        int code;
    };
    const std::vector<Case> cases{
        {.name = "Enter in a field presses Ok",
         .act =
             [](TemplateDialog* d) {
                 QTest::keyClicks(d->Control(401), "5"); // the selected "1" is replaced
                 QTest::keyClick(d->Control(401), Qt::Key_Return);
             },
         .commands = {403},
         .first = "5",
         .last = "1234",
         .code = 403},
        {.name = "Play selection stays open, Cancel ends",
         .act =
             [](TemplateDialog* d) {
                 QTest::mouseClick(d->Control(405), Qt::LeftButton);
                 EXPECT_TRUE(d->isVisible());
                 QTest::mouseClick(d->Control(404), Qt::LeftButton);
             },
         .commands = {405, 404},
         .first = "1",
         .last = "1234",
         .code = 404},
        {.name = "typed last frame, then Ok",
         .act =
             [](TemplateDialog* d) {
                 QTest::keyClick(d->focusWidget(), Qt::Key_Tab);
                 QTest::keyClick(d->focusWidget(), Qt::Key_End);
                 QTest::keyClicks(d->focusWidget(), "9");
                 QTest::mouseClick(d->Control(403), Qt::LeftButton);
             },
         .commands = {403},
         .first = "1",
         .last = "12349",
         .code = 403},
        {.name = "Enter on a clicked button presses that button",
         .act =
             [](TemplateDialog* d) {
                 d->Control(405)->setFocus();
                 QTest::keyClick(d->Control(405), Qt::Key_Return);
                 QTest::keyClick(d->Control(405), Qt::Key_Escape);
             },
         .commands = {405, IDCANCEL},
         .first = "1",
         .last = "1234",
         .code = IDCANCEL},
        {.name = "Alt and the underlined letter",
         .act = [](TemplateDialog* d) { QTest::keyClick(d->Control(401), Qt::Key_C, Qt::AltModifier); },
         .commands = {404},
         .first = "1",
         .last = "1234",
         .code = 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        std::vector<NotingDialog::Note> notes;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<TemplateDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            c.act(dialog);
        });
        const int code = t.app.ExecDialog(std::make_unique<NotingDialog>(t.window, "SELECTION", notes));
        EXPECT_EQ(code, c.code);
        std::vector<int> commands;
        for (const auto& note : notes)
            commands.push_back(note.id);
        EXPECT_EQ(commands, c.commands);
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back().first, c.first);
        EXPECT_EQ(notes.back().last, c.last);
    }
}

TEST(SelectionTemplate, AFieldTakesNoMoreTextThanItShows)
{
    // The fields have no automatic horizontal scrolling.
    TestApp t;
    std::vector<NotingDialog::Note> notes;
    std::string typed;
    int textWidth = 0, fieldWidth = 0;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TemplateDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* field = qobject_cast<QLineEdit*>(dialog->Control(402));
        ASSERT_NE(field, nullptr);
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, "5678901234567890");
        typed = field->text().toStdString();
        textWidth = QFontMetrics(field->font()).horizontalAdvance(field->text());
        fieldWidth = field->width();
        QTest::keyClick(field, Qt::Key_Escape);
    });
    t.app.ExecDialog(std::make_unique<NotingDialog>(t.window, "SELECTION", notes));
    EXPECT_GE(typed.size(), 6u) << typed;
    EXPECT_LT(typed.size(), 20u) << typed;
    EXPECT_EQ(typed, std::string("12345678901234567890").substr(0, typed.size()));
    EXPECT_LT(textWidth, fieldWidth);
}

TEST(AboutTemplate, ShowsItsIconsTextsAndOkButtonInTheSystemFont)
{
    TestApp t;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TemplateDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "About");
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint)) << "ABOUT has a system menu";
        // No font of its own: the system font.
        EXPECT_EQ(QFontInfo(dialog->font()).family().toStdString(), "DejaVu Sans");
        EXPECT_TRUE(dialog->font().bold());
        const qt::BaseUnits units = KnownUnits(*dialog);
        EXPECT_EQ(dialog->size(), Expected(units, 0, 0, 124, 146).size());

        // The two icons, each at its own 32 x 32 size at its template point.
        std::vector<QLabel*> icons;
        for (const auto& [id, widget] : dialog->Controls()) {
            auto* label = qobject_cast<QLabel*>(widget);
            if (label && !label->pixmap().isNull())
                icons.push_back(label);
        }
        ASSERT_EQ(icons.size(), 2u);
        EXPECT_EQ(icons[0]->geometry(), QRect(Expected(units, 18, 30, 0, 0).topLeft(), QSize(32, 32)));
        EXPECT_EQ(icons[1]->geometry(), QRect(Expected(units, 18, 13, 0, 0).topLeft(), QSize(32, 32)));
        EXPECT_EQ(icons[0]->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  QImage(KORVANE_RESOURCES_DIR "/ICON.png").convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_EQ(icons[1]->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  QImage(KORVANE_RESOURCES_DIR "/QUILLAN.png").convertToFormat(QImage::Format_ARGB32_Premultiplied));

        auto* name = qobject_cast<QLabel*>(dialog->Controls().at(1).second);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text().toStdString(), "Korvane");
        EXPECT_TRUE(name->alignment().testFlag(Qt::AlignHCenter));

        auto* ok = qobject_cast<GlyphButton*>(dialog->Control(IDOK));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->glyph(), Glyph::Check);
        EXPECT_TRUE(ok->isDefaultButton());
        EXPECT_EQ(ok->focusPolicy(), Qt::StrongFocus) << "Ok has a tab stop";
        EXPECT_EQ(dialog->focusWidget(), ok);
        EXPECT_EQ(ok->geometry(), Expected(units, 34, 128, 56, 12));
        // The shaded panel (105) encloses all but the Ok button and lies behind.
        QWidget* panel = dialog->Control(105);
        ASSERT_NE(qobject_cast<ShadePanel*>(panel), nullptr);
        EXPECT_FALSE(panel->geometry().intersects(ok->geometry()));
        EXPECT_EQ(dialog->childAt(name->geometry().center()), name);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(t.app.ExecDialog(std::make_unique<Dialog>(t.window, "ABOUT")), IDOK);

    WhenModal([](QWidget* modal) { QTest::keyClick(modal->focusWidget(), Qt::Key_Escape); });
    EXPECT_EQ(t.app.ExecDialog(std::make_unique<Dialog>(t.window, "ABOUT")), IDCANCEL);
}

TEST(Templates, AMissingTemplateMakesNoDialog)
{
    TestApp t;
    EXPECT_EQ(t.app.ExecDialog(std::make_unique<Dialog>(t.window, "NO_SUCH_DIALOG")), -1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace korvane::qttest
