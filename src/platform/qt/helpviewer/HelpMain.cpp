// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-help FILE: shows a page of Korvane's help in a window of its own.

#include "HelpFile.h"
#include "HelpWindow.h"

#include <cstdio>
#include <QApplication>
#include <QIcon>
#include <string>

int main(int argc, char** argv)
{
    // The file comes last, after any options meant for Qt itself. It is checked
    // before Qt starts, so that a missing file is told in one line even where
    // no window can be opened.
    if (argc < 2) {
        std::fputs("usage: korvane-help FILE\n", stderr);
        return 2;
    }
    const std::string file = argv[argc - 1];
    const std::string problem = korvane::help::CheckHelpFile(file);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvane-help"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvane/ICON.png")));
    korvane::help::HelpWindow window(QString::fromLocal8Bit(file.c_str()));
    window.show();
    return app.exec();
}
