// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The custom-control look of the program's message boxes and dialogs, all drawn
// here: the gray chiselled dialog face, the recessed shaded panels, push buttons
// with a glyph (a green check mark for Ok and Yes, a red cross for No and Cancel),
// and the message box icons (stop, question, exclamation, information).

#include <QDialog>
#include <QFrame>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include <string>

namespace platform::qt {

enum class Look { Plain, Custom };

enum class Glyph { None, Check, Cross };
enum class BoxIcon { None, Stop, Question, Exclamation, Information };

// The colours of the look: the gray face, its light and dark edges.
QColor FaceColor();
QColor LightEdgeColor();
QColor DarkEdgeColor();

// The palette of the whole program, in the system colours of Windows 3.1: gray
// faces, white fields, navy selection, and dark gray text where a control is
// disabled.
QPalette LookPalette();

// The glyph a button of this id and label gets: the check for IDOK, IDYES, "&Ok" and
// "&Yes", the cross for IDCANCEL, IDNO, "&Cancel" and "&No", none for the others.
Glyph GlyphFor(int id, const std::string& label);

// The icon of a message box style (its MB_ICON bits), none when it has no icon.
BoxIcon BoxIconFor(unsigned style);

// The icons and glyphs, drawn at the given size in pixels.
QPixmap DrawBoxIcon(BoxIcon icon, int size = 32);
void DrawGlyph(QPainter& painter, Glyph glyph, const QRectF& box);

// The face of a dialog: gray with a chiselled (raised) edge.
void DrawChiselledFace(QPainter& painter, const QRect& rect);
// A recessed panel: dark edge above and to the left, light edge below and right.
void DrawRecessedPanel(QPainter& painter, const QRect& rect);

// A dialog window with the look's face behind its controls.
class FaceDialog : public QDialog {
    Q_OBJECT
public:
    FaceDialog(QWidget* parent, Look look);
    Look look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

// The recessed shaded group panel ("BorShade"), drawn behind the other controls.
class ShadePanel : public QFrame {
    Q_OBJECT
public:
    ShadePanel(QWidget* parent, Look look);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

// A push button with its glyph at the left of its label, a heavier border while it
// is the default button and a dotted focus frame around its label.
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    GlyphButton(const QString& label, Glyph glyph, QWidget* parent);
    Glyph glyph() const { return glyph_; }
    void setDefaultButton(bool isDefault);
    bool isDefaultButton() const { return default_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    bool default_ = false;
};

// A push button in the look: a GlyphButton in the custom look, Qt's own otherwise.
// Enter and Escape are the dialog's business, so no button is Qt's default button.
QPushButton* MakePushButton(const QString& label, Glyph glyph, Look look, QWidget* parent);

} // namespace platform::qt
