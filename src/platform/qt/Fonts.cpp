// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/Fonts.h"

#include <QFontMetrics>

#include <cctype>
#include <string>

namespace platform::qt {

namespace {

// Picks the fonts of the window layer and converts dialog units to pixels. TemplateFont maps the
// Windows family names to three DejaVu families, DialogBaseUnits measures the font it is given,
// and DialogUnitsToPixels scales a rectangle by that measure, so a dialog has to be measured with
// the font it is shown in.
const char* const SansFamily = "DejaVu Sans";
const char* const SerifFamily = "DejaVu Serif";
const char* const FixedFamily = "DejaVu Sans Mono";

std::string Lower(const std::string& text)
{
    std::string out = text;
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

QFont SystemFont()
{
    QFont font(SansFamily);
    font.setBold(true);
    // A size in pixels does not change with the screen's resolution, unlike the point sizes of
    // TemplateFont.
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont TemplateFont(const DialogTemplate& dialogTemplate)
{
    if (dialogTemplate.fontName.empty())
        return SystemFont();
    const std::string name = Lower(dialogTemplate.fontName);
    QFont font;
    if (name == "helv" || name == "ms sans serif" || name == "arial") {
        font = QFont(SansFamily);
        font.setStyleHint(QFont::SansSerif);
    } else if (name == "tms rmn" || name == "ms serif" || name == "times new roman") {
        font = QFont(SerifFamily);
        font.setStyleHint(QFont::Serif);
    } else if (name == "courier" || name == "courier new") {
        font = QFont(FixedFamily);
        font.setStyleHint(QFont::Monospace);
    } else {
        // A family we do not know falls back to the sans font through the hint.
        font = QFont(QString::fromStdString(dialogTemplate.fontName));
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSize(dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : 8);
    return font;
}

BaseUnits DialogBaseUnits(const QFont& font)
{
    QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Integer steps: 390 pixels for the 52 letters give 15, then (15 + 1) / 2 = 8.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy)
{
    // Rounded to the nearest pixel, as Windows' MulDiv rounds.
    auto scale = [](int value, int factor, int divisor) {
        // Halves go away from zero: 5 units at width 6 give 30, and (30 + 2) / 4 = 8; -5 units
        // give -8, because the sign is taken off before rounding.
        const int product = value * factor;
        return product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    };
    return {scale(x, units.width, 4), scale(y, units.height, 8), scale(cx, units.width, 4), scale(cy, units.height, 8)};
}

} // namespace platform::qt
