// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace korvane::help {

// The window title for a page: "Help - " and the page's own title, or
// "Korvane Help" for a page that has none.
QString TitleFor(const QString& pageTitle);

// Korvane's help viewer: one HTML page at a time in a text browser, with Back,
// Forward and Home buttons above it. Links open other pages of the help beside
// the first one; links that lead elsewhere are named in the line below the
// page and not followed. Escape or closing the window ends it.
class HelpWindow : public QWidget {
public:
    explicit HelpWindow(const QString& file, QWidget* parent = nullptr);

    // Opens the page a link points to, relative to the page shown. False, with
    // the reason in the message line, when it is not a page of the help.
    bool Follow(const QUrl& link);

    QTextBrowser* Browser() const { return browser; }
    QPushButton* BackButton() const { return back; }
    QPushButton* ForwardButton() const { return forward; }
    QPushButton* HomeButton() const { return home; }
    QString Message() const;

private:
    void CreateControls();
    void CreateShortcuts();
    void PageChanged();
    void Show(const QUrl& page);

    QTextBrowser* browser = nullptr;
    QPushButton* back = nullptr;
    QPushButton* forward = nullptr;
    QPushButton* home = nullptr;
    QLabel* message = nullptr;
};

} // namespace korvane::help
