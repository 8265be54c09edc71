// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/MessageBoxes.h"

#include "platform/qt/Fonts.h"
#include "platform/Windows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace platform::qt {

namespace {

// One choice of a box. The id becomes the dialog's result through done(), and an '&' in the label
// marks the letter that keyPressEvent accepts as a shortcut. The order in the list is the order on
// the screen, and the first entry is the default button.
struct BoxButton {
    int id;
    const char* label;
};

// OK for the styles without a question; Yes and No for MB_YESNO.
std::vector<BoxButton> ButtonsOf(unsigned style)
{
    // The low four bits of the style pick the button set and the higher ones carry other choices
    // such as the icon, so they are masked off: 0x24 gives 4, which is MB_YESNO.
    if ((style & 0x0F) == MB_YESNO)
        return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    if ((style & 0x0F) == MB_YESNOCANCEL)
        return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    // Every other button set ends here, so the list is never empty and the constructor and
    // keyPressEvent may call front() unchecked.
    return {{IDOK, "OK"}};
}

QPixmap PlainIcon(BoxIcon icon, const QStyle* style)
{
    QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
    switch (icon) {
    case BoxIcon::Stop: which = QStyle::SP_MessageBoxCritical; break;
    case BoxIcon::Question: which = QStyle::SP_MessageBoxQuestion; break;
    case BoxIcon::Exclamation: which = QStyle::SP_MessageBoxWarning; break;
    case BoxIcon::Information: which = QStyle::SP_MessageBoxInformation; break;
    case BoxIcon::None: return {};
    }
    return style->standardIcon(which).pixmap(32, 32);
}

// The text's size, wrapped at words when a line would be wider than a box may be.
QSize TextSize(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    // Five eighths of the screen's width, held between 200 and 480: a screen 640 wide gives 400,
    // one 1920 wide gives 1200 and so 480. Without a screen 480 stands.
    int widest = 480;
    if (const QScreen* screen = QApplication::primaryScreen())
        widest = std::clamp(screen->availableGeometry().width() * 5 / 8, 200, 480);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, widest, 10000), Qt::TextWordWrap, text);
    // Empty text still gets a width of 1 and the height of one line.
    return {std::max(bounds.width(), 1), std::max(bounds.height(), metrics.height())};
}

} // namespace

MessageBoxDialog::MessageBoxDialog(QWidget* parent, const std::string& text, const std::string& caption, unsigned style,
                                   Look look)
    : FaceDialog(parent, look)
{
    setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(SystemFont());

    const std::vector<BoxButton> choices = ButtonsOf(style);
    // The answer follows from the number of buttons: one gives its own id, three give Cancel, two
    // give No. A new set in ButtonsOf has to fit this rule.
    escapeAnswer_ = choices.size() == 1 ? choices.front().id : choices.size() == 3 ? IDCANCEL : IDNO;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 14);
    outer->setSpacing(16);
    // The layout keeps the dialog at its size hint, so the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    const BoxIcon iconKind = BoxIconFor(style);
    if (iconKind != BoxIcon::None) {
        icon_ = new QLabel(this);
        icon_->setObjectName(QStringLiteral("icon"));
        // The parameter `style` hides the widget's style() here, hence this->style().
        icon_->setPixmap(look == Look::Custom ? DrawBoxIcon(iconKind) : PlainIcon(iconKind, this->style()));
        icon_->setFixedSize(32, 32);
        body->addWidget(icon_, 0, Qt::AlignTop);
    }
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    text_ = new QLabel(shown, this);
    text_->setObjectName(QStringLiteral("text"));
    // Characters such as '<' in a message are shown as they are and not read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // Measured with the font set above, which the label inherits; setFont must therefore come
    // first.
    const QSize textSize = TextSize(font(), shown);
    text_->setFixedSize(textSize);
    // A one-line text stands beside the middle of the icon.
    body->addWidget(text_, 0, textSize.height() < 32 ? Qt::AlignVCenter : Qt::AlignTop);
    body->addStretch(1);
    outer->addLayout(body);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    for (const BoxButton& choice : choices) {
        QPushButton* button =
            MakePushButton(QString::fromLatin1(choice.label), GlyphFor(choice.id, choice.label), look, this);
        // keyPressEvent reads the id back from this property, as it ends the box without a click.
        button->setProperty("controlId", choice.id);
        button->setFixedSize(std::max(button->sizeHint().width(), 84), 30);
        button->setFocusPolicy(Qt::StrongFocus);
        // Copied for the lambda: `choice` refers into a local list that is gone when the click
        // comes.
        const int id = choice.id;
        connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
        row->addWidget(button);
        buttons_.push_back(button);
    }
    row->addStretch(1);
    outer->addLayout(row);

    // The first button is the default one and has the focus.
    if (auto* first = dynamic_cast<GlyphButton*>(buttons_.front()))
        first->setDefaultButton(true);
    buttons_.front()->setFocus();
}

// QDialog sends the window's close here too; its own version would end with 0, which is no
// button's id.
void MessageBoxDialog::reject() { done(escapeAnswer_); }

void MessageBoxDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries the keypad modifier, which must not count as a held key.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter presses the button that has the focus, else the default one.
        QPushButton* pressed = buttons_.front();
        for (QPushButton* button : buttons_)
            if (focusWidget() == button)
                pressed = button;
        done(pressed->property("controlId").toInt());
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        done(escapeAnswer_);
        return;
    }
    // As in the system's boxes, the underlined letter alone presses its button.
    const QString typed = event->text().toLower();
    // Shift is let through because both letters are compared in lower case; with Ctrl or Alt the
    // key goes on to FaceDialog.
    if ((plain || event->modifiers() == Qt::ShiftModifier) && typed.size() == 1) {
        for (QPushButton* button : buttons_) {
            const QString label = button->text();
            const qsizetype mark = label.indexOf(QLatin1Char('&'));
            // For "&Yes" the mark is at 0 and the letter compared is 'y'. Labels without a mark,
            // "OK" and "Cancel", give -1 and never match.
            if (mark >= 0 && mark + 1 < label.size() && label.at(mark + 1).toLower() == typed.at(0)) {
                done(button->property("controlId").toInt());
                return;
            }
        }
    }
    FaceDialog::keyPressEvent(event);
}

int RunMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned style, Look look)
{
    MessageBoxDialog box(parent, text, caption, style, look);
    if (!parent)
        box.setWindowModality(Qt::ApplicationModal);
    // A loop ended from outside (the program quitting) gives no button: that is the
    // answer of Escape.
    const int answer = box.exec();
    return answer == 0 ? box.EscapeAnswer() : answer;
}

} // namespace platform::qt
