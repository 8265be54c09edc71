// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/ProgressBox.h"

#include "platform/qt/Fonts.h"
#include "platform/Windows.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace platform::qt {

namespace {

// The bar's field and the width the percent takes beside it, "100%" at its widest.
constexpr int BarWidth = 220;
constexpr int BarHeight = 18;

QString PercentText(int percent) { return QString::number(percent) + QLatin1Char('%'); }

} // namespace

// ProgressBar

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

void ProgressBar::SetPercent(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == percent_)
        return;
    percent_ = percent;
    update();
}

QRect ProgressBar::FilledRect() const
{
    // Inside the two edge pixels and a pixel of white around the fill.
    const QRect inside = rect().adjusted(2, 2, -2, -2);
    const int width = inside.width() * percent_ / 100;
    return width > 0 ? QRect(inside.left(), inside.top(), width, inside.height()) : QRect();
}

QSize ProgressBar::sizeHint() const { return {BarWidth, BarHeight}; }

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, Qt::white);
    // Sunk into the panel: dark above and to the left, light below and to the right.
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), DarkEdgeColor());
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), DarkEdgeColor());
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), LightEdgeColor());
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), LightEdgeColor());
    const QRect filled = FilledRect();
    if (!filled.isEmpty())
        painter.fillRect(filled, QColor(0, 0, 0x80));
}

// ProgressBox

ProgressBox::ProgressBox(QWidget* parent, const std::string& what, int percent, Look look) : FaceDialog(parent, look)
{
    setWindowTitle(QString::fromLatin1(Caption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(SystemFont());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 12);
    outer->setSpacing(12);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // The text, the bar and the percent stand together on the shaded panel.
    auto* panel = new ShadePanel(this, look);
    panel->setObjectName(QStringLiteral("panel"));
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(10, 8, 10, 10);
    inside->setSpacing(8);
    text_ = new QLabel(QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size())), panel);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    inside->addWidget(text_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    bar_ = new ProgressBar(panel);
    bar_->setObjectName(QStringLiteral("bar"));
    row->addWidget(bar_);
    percentText_ = new QLabel(panel);
    percentText_->setObjectName(QStringLiteral("percent"));
    percentText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percentText_->setFixedWidth(QFontMetrics(font()).horizontalAdvance(PercentText(100)) + 2);
    row->addWidget(percentText_);
    inside->addLayout(row);
    outer->addWidget(panel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = MakePushButton(QStringLiteral("&Cancel"), Glyph::Cross, look, this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setFixedSize(std::max(cancel_->sizeHint().width(), 84), 30);
    cancel_->setFocusPolicy(Qt::StrongFocus);
    connect(cancel_, &QPushButton::clicked, this, [this] { ChooseCancel(); });
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    // Cancel is the box's only button: the default one, with the focus.
    if (auto* glyphButton = dynamic_cast<GlyphButton*>(cancel_))
        glyphButton->setDefaultButton(true);
    cancel_->setFocus();
    SetPercent(percent);
}

void ProgressBox::SetPercent(int percent)
{
    bar_->SetPercent(percent);
    percentText_->setText(PercentText(bar_->Percent()));
}

void ProgressBox::ChooseCancel()
{
    if (cancelChosen_)
        return;
    cancelChosen_ = true;
    // The choice is taken: the button shows it until the work has stopped.
    cancel_->setEnabled(false);
}

void ProgressBox::reject() { ChooseCancel(); }

void ProgressBox::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)) {
        // Enter presses the only button; Escape is Cancel as in every dialog.
        ChooseCancel();
        return;
    }
    FaceDialog::keyPressEvent(event);
}

void ProgressBox::closeEvent(QCloseEvent* event)
{
    // Closing the box is Cancel; the box itself goes when the work has stopped.
    event->ignore();
    ChooseCancel();
}

} // namespace platform::qt
