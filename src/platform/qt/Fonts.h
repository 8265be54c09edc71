// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The fonts of the window layer: the system font that the paint's texts, the menus
// and the message boxes use, the fonts that dialog templates name, and the dialog
// base units that turn a template's dialog units into pixels.

#include "platform/ResourceTypes.h"

#include <QFont>
#include <QRect>

namespace platform::qt {

// The system font of Windows 3.1 was a bold proportional sans about 16 pixels high.
// Only DejaVu is sure to be installed, so it is DejaVu Sans Bold at 12 pixels: a
// line of it is 14 pixels high, so the panel's rows, 16 to 22 pixels apart, never
// overlap, and its widest value ("not copyrigthed") ends before the next column.
QFont SystemFont();

// The font a template names at its point size. "Helv" and "MS Sans Serif" are the
// system's sans font (DejaVu Sans), "Tms Rmn" its serif and "Courier" its fixed
// font; an empty name is the system font.
QFont TemplateFont(const DialogTemplate& dialogTemplate);

// The average character width and the height of a font, as Windows measures them for
// dialog units: the width of the 52 letters divided by 26, halved and rounded up; the
// height of a line.
struct BaseUnits {
    int width = 0;
    int height = 0;
};
BaseUnits DialogBaseUnits(const QFont& font);

// A rectangle of dialog units in pixels: x * width / 4 and y * height / 8, rounded.
QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy);

} // namespace platform::qt
