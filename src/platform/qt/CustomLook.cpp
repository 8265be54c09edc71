// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/CustomLook.h"

#include "platform/Windows.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cctype>

namespace platform::qt {

// Paints the custom look of dialogs, panels, buttons and message box icons, with the three colour
// functions at the top supplying the shared face and edge colours. GlyphFor and BoxIconFor turn a
// button's id or label and a message box style into enum values, which DrawGlyph and DrawBoxIcon
// turn into pictures. FaceDialog and ShadePanel carry a Look and hand painting back to Qt unless
// it is Custom. GlyphButton paints itself whatever the look, so the choice is made earlier, in
// MakePushButton. The edges are built from one-pixel fills whose order decides which colour gets
// the shared corners.
QColor FaceColor() { return QColor(0xC0, 0xC0, 0xC0); }
QColor LightEdgeColor() { return QColor(0xFF, 0xFF, 0xFF); }
QColor DarkEdgeColor() { return QColor(0x80, 0x80, 0x80); }

QPalette LookPalette()
{
    QPalette palette;
    const QColor face = FaceColor();
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 0x80));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
    palette.setColor(QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
    palette.setColor(QPalette::Dark, DarkEdgeColor());
    palette.setColor(QPalette::Shadow, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    // Setting a colour without naming a group sets it for every group, the disabled one included.
    // These overrides must therefore follow the calls above, or black would replace the gray
    // again.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, DarkEdgeColor());
    return palette;
}

namespace {

// A label without its "&" marks, in lower case: "&Cancel" is "cancel".
std::string PlainLabel(const std::string& label)
{
    std::string out;
    // std::tolower is only defined for values an unsigned char can hold (and EOF), so bytes above
    // 127 are cast before the call.
    for (char c : label)
        if (c != '&')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One line of the edges: a rectangle one pixel thick.
void Line(QPainter& painter, int x, int y, int width, int height, const QColor& colour)
{
    // Callers subtract insets without checking for tiny rectangles: a button one pixel wide asks
    // for a top border of 1 - 2 = -1 pixels. Such lines are skipped here.
    if (width > 0 && height > 0)
        painter.fillRect(QRect(x, y, width, height), colour);
}

// The speech balloon behind the question and information marks.
QPainterPath Balloon(qreal s)
{
    QPainterPath body;
    body.addEllipse(QRectF(1 * s, 1 * s, 30 * s, 24 * s));
    QPainterPath tail;
    tail.moveTo(7 * s, 19 * s);
    tail.lineTo(4 * s, 31 * s);
    tail.lineTo(16 * s, 23 * s);
    tail.closeSubpath();
    // Both base points of the tail lie inside the ellipse and only its tip lies outside. Uniting
    // the paths removes the inner edges, so the outline runs round balloon and tail as one shape.
    return body.united(tail);
}

// Leaves its font and pen set on the painter, so anything drawn afterwards must set its own. The
// size is in pixels, so the mark scales with the icon and not with the screen's resolution.
void DrawMark(QPainter& painter, const QString& mark, const QRectF& box, const QColor& colour, const char* family,
              int pixelSize)
{
    QFont font(family);
    font.setBold(true);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, mark);
}

} // namespace

// Either the id or the whole label is enough, and the check is tested first: IDCANCEL with the
// label "&Ok" gets the check. A longer label such as "Cancel all" matches nothing by its text.
Glyph GlyphFor(int id, const std::string& label)
{
    const std::string plain = PlainLabel(label);
    if (id == IDOK || id == IDYES || plain == "ok" || plain == "yes")
        return Glyph::Check;
    if (id == IDCANCEL || id == IDNO || plain == "cancel" || plain == "no")
        return Glyph::Cross;
    return Glyph::None;
}

BoxIcon BoxIconFor(unsigned style)
{
    // The mask drops the button bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 0x20, the
    // question. The icon bits are one number and not separate flags, so hand and question together
    // make 0x30, the exclamation.
    switch (style & 0xF0) {
    case MB_ICONHAND: return BoxIcon::Stop;
    case MB_ICONQUESTION: return BoxIcon::Question;
    case 0x30: return BoxIcon::Exclamation;
    case MB_ICONINFORMATION: return BoxIcon::Information;
    default: return BoxIcon::None;
    }
}

QPixmap DrawBoxIcon(BoxIcon icon, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it is cleared even when no icon is drawn; the
    // corners round the shape stay transparent.
    pixmap.fill(Qt::transparent);
    if (icon == BoxIcon::None)
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a grid of 32 units, and s is the pixels per unit: 1.5 for size
    // 48. Dividing by 32.0 keeps the fraction.
    const qreal s = size / 32.0;
    // The one-unit margin leaves room for the outline: a pen 1.5 units wide reaches 0.75 units
    // beyond the disc's edge.
    const QRectF disc(1 * s, 1 * s, 30 * s, 30 * s);
    switch (icon) {
    case BoxIcon::Stop: {
        // A red disc with a white cross.
        painter.setPen(QPen(QColor(0x80, 0, 0), 1.5 * s));
        painter.setBrush(QColor(0xE0, 0, 0));
        painter.drawEllipse(disc);
        painter.setPen(QPen(Qt::white, 4 * s, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(10.5 * s, 10.5 * s), QPointF(21.5 * s, 21.5 * s));
        painter.drawLine(QPointF(21.5 * s, 10.5 * s), QPointF(10.5 * s, 21.5 * s));
        break;
    }
    case BoxIcon::Question:
    case BoxIcon::Information: {
        // A white balloon with a blue mark.
        painter.setPen(QPen(Qt::black, 1.5 * s));
        painter.setBrush(Qt::white);
        painter.drawPath(Balloon(s));
        // Only the balloon's body, 24 units high, so that the tail does not pull the mark down
        // from its centre.
        const QRectF inside(1 * s, 1 * s, 30 * s, 24 * s);
        if (icon == BoxIcon::Question)
            DrawMark(painter, QStringLiteral("?"), inside, QColor(0, 0, 0xE0), "DejaVu Sans", static_cast<int>(19 * s));
        else
            DrawMark(painter, QStringLiteral("i"), inside, QColor(0, 0, 0xE0), "DejaVu Serif",
                     static_cast<int>(21 * s));
        break;
    }
    case BoxIcon::Exclamation: {
        // A yellow disc with a black exclamation mark.
        painter.setPen(QPen(Qt::black, 1.5 * s));
        painter.setBrush(QColor(0xFF, 0xE0, 0));
        painter.drawEllipse(disc);
        DrawMark(painter, QStringLiteral("!"), disc, Qt::black, "DejaVu Sans", static_cast<int>(22 * s));
        break;
    }
    case BoxIcon::None: break;
    }
    return pixmap;
}

void DrawGlyph(QPainter& painter, Glyph glyph, const QRectF& box)
{
    if (glyph == Glyph::None || box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = box.width();
    // Maps fractions of the box to painter coordinates, so the glyph shapes below fit any box
    // size.
    auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * w, box.top() + y * box.height()); };
    // A dark stroke with a bright one over it gives the glyph its relief.
    auto stroke = [&](const QColor& colour, qreal width, auto&& draw) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        draw();
    };
    if (glyph == Glyph::Check) {
        QPainterPath tick;
        tick.moveTo(at(0.10, 0.55));
        tick.lineTo(at(0.40, 0.85));
        tick.lineTo(at(0.92, 0.15));
        // The dark stroke must come first and be the wider one. In a box 16 pixels wide it is
        // about 4.2 pixels and the bright one 2.1, which leaves a dark rim of about one pixel on
        // each side.
        stroke(QColor(0, 0x60, 0), w * 0.26, [&] { painter.drawPath(tick); });
        stroke(QColor(0, 0xC8, 0), w * 0.13, [&] { painter.drawPath(tick); });
    } else {
        auto cross = [&] {
            painter.drawLine(at(0.18, 0.18), at(0.82, 0.82));
            painter.drawLine(at(0.82, 0.18), at(0.18, 0.82));
        };
        stroke(QColor(0x80, 0, 0), w * 0.26, cross);
        stroke(QColor(0xF0, 0x20, 0x20), w * 0.13, cross);
    }
    painter.restore();
}

void DrawChiselledFace(QPainter& painter, const QRect& r)
{
    painter.fillRect(r, FaceColor());
    // Two raised edges: light above and left, dark below and right.
    for (int i = 0; i < 2; ++i) {
        const QColor light = i == 0 ? LightEdgeColor() : QColor(0xDF, 0xDF, 0xDF);
        const QColor dark = i == 0 ? DarkEdgeColor() : QColor(0xA0, 0xA0, 0xA0);
        // The second pass is inset by one pixel: on a face 100 wide its lines start at 1 and are
        // 98 long. The dark lines come after the light ones, so they take the top right and bottom
        // left corners.
        Line(painter, r.left() + i, r.top() + i, r.width() - 2 * i, 1, light);
        Line(painter, r.left() + i, r.top() + i, 1, r.height() - 2 * i, light);
        Line(painter, r.left() + i, r.bottom() - i, r.width() - 2 * i, 1, dark);
        Line(painter, r.right() - i, r.top() + i, 1, r.height() - 2 * i, dark);
    }
}

void DrawRecessedPanel(QPainter& painter, const QRect& r)
{
    // The shade: a face a little darker than the dialog's, sunk by its edges.
    painter.fillRect(r, QColor(0xB8, 0xB8, 0xB8));
    Line(painter, r.left(), r.top(), r.width(), 1, DarkEdgeColor());
    Line(painter, r.left(), r.top(), 1, r.height(), DarkEdgeColor());
    // Drawn after the dark edges, so here the light colour takes the two shared corners.
    Line(painter, r.left(), r.bottom(), r.width(), 1, LightEdgeColor());
    Line(painter, r.right(), r.top(), 1, r.height(), LightEdgeColor());
}

// FaceDialog

FaceDialog::FaceDialog(QWidget* parent, Look look) : QDialog(parent), look_(look)
{
    if (look_ == Look::Custom) {
        // Starts from the dialog's present palette, so roles not set here keep their colours.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, FaceColor());
        palette.setColor(QPalette::Button, FaceColor());
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::ButtonText, Qt::black);
        palette.setColor(QPalette::Text, Qt::black);
        setPalette(palette);
    }
}

// The custom face covers the whole dialog, so the base class need not paint beneath it.
void FaceDialog::paintEvent(QPaintEvent* event)
{
    if (look_ != Look::Custom) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    DrawChiselledFace(painter, rect());
}

// ShadePanel

ShadePanel::ShadePanel(QWidget* parent, Look look) : QFrame(parent), look_(look)
{
    // This frame is what QFrame paints in the plain look; the custom look draws its own edges in
    // paintEvent.
    if (look_ == Look::Plain)
        setFrameStyle(QFrame::Box | QFrame::Sunken);
}

void ShadePanel::paintEvent(QPaintEvent* event)
{
    if (look_ != Look::Custom) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    DrawRecessedPanel(painter, rect());
}

// GlyphButton

GlyphButton::GlyphButton(const QString& label, Glyph glyph, QWidget* parent) : QPushButton(label, parent), glyph_(glyph)
{
    // Inside a dialog Qt makes push buttons auto-default, so Enter would press the focused one.
    // Turning this off leaves default_ as a matter of drawing only.
    setAutoDefault(false);
    setDefault(false);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

// Changes only the border's thickness: Enter does not follow it, and another button's mark is not
// cleared.
void GlyphButton::setDefaultButton(bool isDefault)
{
    default_ = isDefault;
    update();
}

QSize GlyphButton::sizeHint() const
{
    QFontMetrics metrics(font());
    const int textWidth = metrics.size(Qt::TextShowMnemonic, text()).width();
    const int glyphSize = glyph_ == Glyph::None ? 0 : metrics.height() + 2;
    // The 6 and 20 are room for the gap and the margins. Text 40 wide in a font 16 high with a
    // glyph gives 40 + 18 + 6 + 20 = 84 by 30; without the glyph the sum is 60, so the minimum of
    // 72 applies.
    return {std::max(72, textWidth + glyphSize + (glyphSize ? 6 : 0) + 20), metrics.height() + 14};
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, FaceColor());

    // The black border, its corner pixels left out; two pixels for the default button.
    const int b = default_ ? 2 : 1;
    Line(painter, r.left() + 1, r.top(), r.width() - 2, b, Qt::black);
    // bottom() is the last row inside the rectangle, so a thickness of 2 starts one row higher and
    // ends on it.
    Line(painter, r.left() + 1, r.bottom() - b + 1, r.width() - 2, b, Qt::black);
    Line(painter, r.left(), r.top() + 1, b, r.height() - 2, Qt::black);
    Line(painter, r.right() - b + 1, r.top() + 1, b, r.height() - 2, Qt::black);

    const QRect inner = r.adjusted(b, b, -b, -b);
    const bool down = isDown() || isChecked();
    if (down) {
        Line(painter, inner.left(), inner.top(), inner.width(), 1, DarkEdgeColor());
        Line(painter, inner.left(), inner.top(), 1, inner.height(), DarkEdgeColor());
    } else {
        for (int i = 0; i < 2; ++i) {
            // Cutting i pixels from each line mitres the corners: the light lines of the second
            // pass stop short of the dark ones already drawn at the right and bottom.
            Line(painter, inner.left(), inner.top() + i, inner.width() - i, 1, LightEdgeColor());
            Line(painter, inner.left() + i, inner.top(), 1, inner.height() - i, LightEdgeColor());
            Line(painter, inner.left() + i, inner.bottom() - i, inner.width() - i, 1, DarkEdgeColor());
            Line(painter, inner.right() - i, inner.top() + i, 1, inner.height() - i, DarkEdgeColor());
        }
    }

    // The glyph and the label, centred together; pressed, they move down and right.
    QRect content = inner.adjusted(3, 3, -3, -3);
    if (down)
        content.translate(1, 1);
    QFontMetrics metrics(font());
    const int textWidth = metrics.size(Qt::TextShowMnemonic, text()).width();
    // Limited by the content height, so a low button shrinks its glyph instead of letting it run
    // over the edges.
    const int glyphSize = glyph_ == Glyph::None ? 0 : std::min(content.height(), metrics.height() + 2);
    const int gap = glyphSize ? 5 : 0;
    // When glyph and label are too wide, the maximum with 0 keeps them starting at the content's
    // left edge, so the glyph stays visible and the excess falls at the right.
    const int left = content.left() + std::max(0, (content.width() - glyphSize - gap - textWidth) / 2);
    if (glyphSize) {
        // Confines the faded opacity to the glyph; the label below is drawn at full strength.
        painter.save();
        if (!isEnabled())
            painter.setOpacity(0.4);
        DrawGlyph(painter, glyph_,
                  QRectF(left, content.top() + (content.height() - glyphSize) / 2.0, glyphSize, glyphSize));
        painter.restore();
    }
    const QRect textRect(left + glyphSize + gap, content.top() + (content.height() - metrics.height()) / 2, textWidth,
                         metrics.height());
    painter.setFont(font());
    // A disabled label is drawn twice for an engraved effect: white one pixel down and right, then
    // dark gray over it. The reverse order would let the white cover the gray.
    if (!isEnabled()) {
        painter.setPen(LightEdgeColor());
        painter.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
        painter.setPen(DarkEdgeColor());
    } else {
        painter.setPen(Qt::black);
    }
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());

    if (hasFocus()) {
        QPen dotted(Qt::black, 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen paints one pixel beyond the right and bottom of its
        // rectangle. The uneven insets make up for that: the frame lies 2 pixels out at both sides
        // and 1 above and below.
        painter.drawRect(textRect.adjusted(-2, -1, 1, 0));
    }
}

QPushButton* MakePushButton(const QString& label, Glyph glyph, Look look, QWidget* parent)
{
    // The plain look drops the glyph. The parent, when there is one, owns the button and deletes
    // it.
    QPushButton* button = look == Look::Custom ? new GlyphButton(label, glyph, parent) : new QPushButton(label, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace platform::qt
