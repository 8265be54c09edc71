// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/TemplateDialog.h"

#include "platform/Windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

#include <algorithm>

namespace platform::qt {

namespace {

// An edit field without automatic horizontal scrolling takes no more text than it
// can show: a key that would push the text past its right edge is refused.
class FitsFieldValidator : public QValidator {
public:
    explicit FitsFieldValidator(QLineEdit* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& input, int&) const override
    {
        QStyleOptionFrame option;
        option.initFrom(edit_);
        option.lineWidth =
            edit_->hasFrame() ? edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit_) : 0;
        const QRect inside = edit_->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit_);
        const QMargins margins = edit_->textMargins();
        // Two pixels on each side are the field's own margin around its text.
        const int room = inside.width() - margins.left() - margins.right() - 4;
        return QFontMetrics(edit_->font()).horizontalAdvance(input) <= room ? Acceptable : Invalid;
    }

private:
    QLineEdit* edit_;
};

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent, Look look, CommandHandler command,
                               const IconSource& icons)
    : FaceDialog(parent, look), template_(dialogTemplate), look_(look), command_(std::move(command)), defaultId_(IDOK)
{
    setWindowTitle(Text(template_.caption));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((template_.style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (template_.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);

    const QFont font = TemplateFont(template_);
    setFont(font);
    units_ = DialogBaseUnits(font);
    // A modal frame: the client area has the template's size and keeps it.
    setFixedSize(DialogUnitsToPixels(units_, 0, 0, template_.cx, template_.cy).size());
    CreateControls(icons);
}

void TemplateDialog::CreateControls(const IconSource& icons)
{
    std::vector<QWidget*> panels;
    for (const ControlTemplate& control : template_.controls) {
        QWidget* widget = CreateControl(control, icons);
        widget->setProperty("controlId", control.id);
        if (control.style & WS_DISABLED)
            widget->setEnabled(false);
        if (!(control.style & WS_VISIBLE))
            widget->hide();
        if (control.kind == ControlKind::BorShade)
            panels.push_back(widget);
        controls_.emplace_back(control.id, widget);
    }
    // A shaded panel frames the controls that lie on it: it goes behind them all.
    for (QWidget* panel : panels)
        panel->lower();
}

QWidget* TemplateDialog::CreateControl(const ControlTemplate& control, const IconSource& icons)
{
    const QRect place = DialogUnitsToPixels(units_, control.x, control.y, control.cx, control.cy);
    const bool tabStop = (control.style & WS_TABSTOP) != 0;
    switch (control.kind) {
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(Text(control.text), this);
        edit->setGeometry(place);
        if (!(control.style & ES_AUTOHSCROLL)) {
            edit->setValidator(new FitsFieldValidator(edit));
            connect(edit, &QLineEdit::inputRejected, [] { QApplication::beep(); });
        }
        edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        // Only the user's edits notify: a text the program sets is known to it.
        const int id = control.id;
        connect(edit, &QLineEdit::textEdited, this, [this, id] {
            if (notify_)
                notify_(id, EN_CHANGE);
        });
        return edit;
    }
    case ControlKind::DefPushButton:
    case ControlKind::PushButton: {
        QPushButton* button = MakePushButton(Text(control.text), GlyphFor(control.id, control.text), look_, this);
        button->setGeometry(place);
        // A button without a tab stop takes the focus only when it is clicked, so
        // that Tab passes it by.
        button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        if (control.kind == ControlKind::DefPushButton) {
            defaultId_ = control.id;
            if (auto* glyphButton = dynamic_cast<GlyphButton*>(button))
                glyphButton->setDefaultButton(true);
        }
        const int id = control.id;
        connect(button, &QPushButton::clicked, this, [this, id] { command_(id); });
        return button;
    }
    case ControlKind::StaticLeft:
    case ControlKind::StaticCenter: {
        auto* label = new QLabel(Text(control.text), this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment((control.kind == ControlKind::StaticCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignTop);
        label->setGeometry(place);
        label->setFocusPolicy(Qt::NoFocus);
        return label;
    }
    case ControlKind::StaticIcon: {
        // An icon control takes the icon's own size, whatever the template says.
        auto* label = new QLabel(this);
        const QPixmap pixmap = icons(control.text);
        label->setPixmap(pixmap);
        label->setGeometry(QRect(place.topLeft(), pixmap.isNull() ? place.size() : pixmap.size()));
        label->setFocusPolicy(Qt::NoFocus);
        return label;
    }
    case ControlKind::BorShade: {
        auto* panel = new ShadePanel(this, look_);
        panel->setGeometry(place);
        panel->setFocusPolicy(Qt::NoFocus);
        return panel;
    }
    }
    return new QWidget(this);
}

void TemplateDialog::PlaceOver(QWidget* origin)
{
    const QRect place = DialogUnitsToPixels(units_, template_.x, template_.y, template_.cx, template_.cy);
    QPoint topLeft = place.topLeft();
    QScreen* screen = origin ? origin->screen() : QApplication::primaryScreen();
    if (origin)
        topLeft = origin->mapToGlobal(topLeft);
    else if (screen)
        topLeft += screen->geometry().topLeft();
    // Like the system's dialogs, it is moved onto the screen when it would stick out.
    if (screen) {
        const QRect room = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() - width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() - height() + 1)));
    }
    // setGeometry places the client area; the window manager's frame goes around it.
    setGeometry(QRect(topLeft, size()));
}

QWidget* TemplateDialog::Control(int id) const
{
    for (const auto& [controlId, widget] : controls_)
        if (controlId == id)
            return widget;
    return nullptr;
}

void TemplateDialog::SetItemText(int id, const std::string& text)
{
    QWidget* widget = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(Text(text));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(Text(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(Text(text));
}

std::string TemplateDialog::ItemText(int id) const
{
    QWidget* widget = Control(id);
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        text = edit->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    return text.toStdString();
}

void TemplateDialog::FocusFirstTabStop()
{
    for (const auto& [id, widget] : controls_) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !widget->isHidden()) {
            widget->setFocus(Qt::TabFocusReason);
            // The system selects an edit field's text when it gets the focus.
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                edit->selectAll();
            return;
        }
    }
}

void TemplateDialog::reject()
{
    // Escape and the window's close are the cancel command; the dialog ends only
    // when its handler ends it.
    command_(IDCANCEL);
}

void TemplateDialog::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter presses the button that has the focus, else the default button.
        int id = defaultId_;
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            id = button->property("controlId").toInt();
        command_(id);
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        command_(IDCANCEL);
        return;
    }
    FaceDialog::keyPressEvent(event);
}

} // namespace platform::qt
