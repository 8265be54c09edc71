// SPDX-License-Identifier: GPL-2.0-or-later
// korvane_e2e_text TEXT [BACKGROUND]: the picture of one line of text in the system
// font, black on white as the panel's device context draws it, or on the given
// background colour ("#rrggbb") as a message box shows its text, written to standard
// output as a binary PPM. The end-to-end suite runs it on the same X server as the
// program and looks for its pixels in the program's windows, which reads back what
// the panel and the message boxes show.

#include "platform/qt/Fonts.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fputs("usage: korvane_e2e_text TEXT [BACKGROUND]\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString text = QString::fromUtf8(argv[1]);
    const QColor background(argc == 3 ? QString::fromLatin1(argv[2]) : QStringLiteral("#ffffff"));
    if (!background.isValid()) {
        std::fputs("korvane_e2e_text: BACKGROUND is a colour such as #c0c0c0\n", stderr);
        return 2;
    }
    const QFont font = platform::qt::SystemFont();
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text), metrics.height(), QImage::Format_RGB32);
    image.fill(background);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(0, metrics.ascent()), text);
    }
    const std::string header =
        "P6\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
    std::fwrite(header.data(), 1, header.size(), stdout);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>(qRed(pixel)),
                                          static_cast<unsigned char>(qGreen(pixel)),
                                          static_cast<unsigned char>(qBlue(pixel))};
            std::fwrite(rgb, 1, 3, stdout);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
