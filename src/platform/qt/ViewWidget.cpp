// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/ViewWidget.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

namespace platform::qt {

namespace {

// Shows a client-drawn view in a Qt widget, either as a window of its own or inside a parent.
// Paint events reach the client through a Canvas wrapped around the QPainter; mouse, wheel and key
// events become calls with plain coordinates, steps and ViewKey values. The client pointer is the
// state that the handlers share: closeEvent clears it, and from then on they leave the client
// alone. The widget does not own the client, which must stay alive until then.
class PainterCanvas final : public Canvas {
public:
    // The metrics are taken from the painter's font once, so measured and drawn text agree only
    // while that font stays unchanged.
    explicit PainterCanvas(QPainter& painter) : painter_(painter), metrics_(painter.font()) {}

    void FillRect(int x, int y, int width, int height, Rgb color) override
    {
        painter_.fillRect(x, y, width, height, QColor(color.r, color.g, color.b));
    }
    void DrawText(int x, int y, const std::string& text, Rgb color) override
    {
        painter_.setPen(QColor(color.r, color.g, color.b));
        // Callers give the top of the text, but drawText wants the baseline: y 20 with an ascent
        // of 12 draws at 32.
        painter_.drawText(x, y + metrics_.ascent(), QString::fromStdString(text));
    }
    int TextWidth(const std::string& text) override { return metrics_.horizontalAdvance(QString::fromStdString(text)); }
    int TextHeight() override { return metrics_.height(); }

private:
    QPainter& painter_;
    QFontMetrics metrics_;
};

std::optional<ViewKey> KeyOf(const QKeyEvent& event)
{
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    switch (event.key()) {
    case Qt::Key_Left: return ctrl ? ViewKey::PreviousMarker : ViewKey::Left;
    case Qt::Key_Right: return ctrl ? ViewKey::NextMarker : ViewKey::Right;
    case Qt::Key_M: return ViewKey::Marker;
    case Qt::Key_PageUp: return ViewKey::PageUp;
    case Qt::Key_PageDown: return ViewKey::PageDown;
    case Qt::Key_Home: return ViewKey::Home;
    case Qt::Key_End: return ViewKey::End;
    case Qt::Key_Plus:
    // Plus is Shift with the equals key on many keyboards, so the bare key zooms in too.
    case Qt::Key_Equal: return ViewKey::ZoomIn;
    case Qt::Key_Minus: return ViewKey::ZoomOut;
    case Qt::Key_Space: return ViewKey::Play;
    case Qt::Key_B: return ViewKey::SetBegin;
    case Qt::Key_N: return ViewKey::SetEnd;
    case Qt::Key_Escape: return ViewKey::Close;
    default: return std::nullopt;
    }
}

} // namespace

ViewWidget::ViewWidget(ViewClient& client, const QString& title, QWidget* beside, int width, int height)
    : QWidget(nullptr, Qt::Window), client_(&client)
{
    setWindowTitle(title);
    // Closing only hides the window; whoever holds the widget has to delete it, as it has no
    // parent to do so.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 80);
    resize(width, height);
    // Beside the main window, to its right, where the panel stays in sight; below it
    // when the screen has no room there; on the screen in any case.
    if (beside) {
        const QRect main = beside->frameGeometry();
        // QRect::right() is the last pixel inside: a frame at 100 that is 800 wide ends at 899, so
        // the view starts at 900.
        QPoint place(main.right() + 1, main.top());
        if (const QScreen* screen = beside->screen()) {
            const QRect room = screen->availableGeometry();
            if (place.x() + width > room.right() + 1)
                place = QPoint(main.left(), main.bottom() + 1);
            // The maximum is applied last, so a view wider than the screen keeps its left edge
            // visible. std::clamp would be undefined there, with its upper bound below the lower.
            place.setX(std::max(room.left(), std::min(place.x(), room.right() + 1 - width)));
            place.setY(std::max(room.top(), std::min(place.y(), room.bottom() + 1 - height)));
        }
        move(place);
    }
}

ViewWidget::ViewWidget(ViewClient& client, QWidget* parent, int height) : QWidget(parent), client_(&client)
{
    setFocusPolicy(Qt::StrongFocus);
    // A panel asked to be lower than 80 pixels may keep that height; a taller one can shrink to
    // 80.
    setMinimumHeight(std::min(height, 80));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    resize(parent ? parent->width() : 400, height);
}

void ViewWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!client_)
        return;
    PainterCanvas canvas(painter);
    client_->DrawView(canvas, width(), height());
}

void ViewWidget::mousePressEvent(QMouseEvent* event)
{
    if (client_ && event->button() == Qt::LeftButton)
        client_->PointerPressed(qRound(event->position().x()), event->modifiers() & Qt::ShiftModifier);
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    // A move event has no button of its own, so the held buttons are tested here.
    if (client_ && (event->buttons() & Qt::LeftButton))
        client_->PointerDragged(qRound(event->position().x()));
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // On release the held buttons no longer include the left one; button() names the one let go.
    if (client_ && event->button() == Qt::LeftButton)
        client_->PointerReleased(qRound(event->position().x()));
}

void ViewWidget::wheelEvent(QWheelEvent* event)
{
    // A wheel step is 120 eighths of a degree; touchpads send parts of one.
    wheelAngle_ += event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // Division truncates toward zero and the rest is carried over: three parts of 50 give one step
    // and leave 30, while -150 gives -1 and leaves -30.
    const int steps = wheelAngle_ / 120;
    wheelAngle_ -= steps * 120;
    if (client_ && steps != 0)
        client_->Wheel(qRound(event->position().x()), steps, event->modifiers() & Qt::ControlModifier);
    event->accept();
}

void ViewWidget::keyPressEvent(QKeyEvent* event)
{
    const std::optional<ViewKey> key = KeyOf(*event);
    if (!key || !client_) {
        // The base class ignores the event, which lets a parent widget handle the key.
        QWidget::keyPressEvent(event);
        return;
    }
    client_->KeyPressed(*key, event->modifiers() & Qt::ShiftModifier);
}

void ViewWidget::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The pointer is cleared before the call, so a second close, even from within ViewClosed, does
    // not notify again.
    if (ViewClient* client = std::exchange(client_, nullptr))
        client->ViewClosed();
}

} // namespace platform::qt
