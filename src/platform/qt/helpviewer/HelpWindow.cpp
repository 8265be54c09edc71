// SPDX-License-Identifier: GPL-2.0-or-later
#include "HelpWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace korvane::help {

// Shows local help pages in a text browser and brings the title and buttons up to date after each
// page change. The constructor builds the controls first, because the shortcuts connect to the
// browser and Show uses the browser, the label and the buttons. A clicked link goes to Follow,
// which resolves and checks it before Show loads it. The history buttons and shortcuts drive the
// browser directly, and its signals lead back to PageChanged. A title of nothing but white space
// counts as none, since simplified() reduces it to an empty text.
QString TitleFor(const QString& pageTitle)
{
    const QString title = pageTitle.simplified();
    return title.isEmpty() ? QStringLiteral("Korvane Help") : QStringLiteral("Help - ") + title;
}

HelpWindow::HelpWindow(const QString& file, QWidget* parent) : QWidget(parent)
{
    CreateControls();
    CreateShortcuts();
    resize(600, 520);
    // The first page is the home page: the text browser keeps it as such.
    Show(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

void HelpWindow::CreateControls()
{
    back = new QPushButton(tr("&Back"), this);
    forward = new QPushButton(tr("&Forward"), this);
    home = new QPushButton(tr("&Home"), this);
    for (QPushButton* button : {back, forward, home})
        button->setAutoDefault(false);

    browser = new QTextBrowser(this);
    // Every link goes through Follow, which keeps the viewer inside the help.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);

    message = new QLabel(this);
    message->setWordWrap(true);
    message->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addWidget(home);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    // The stretch of 1 gives the browser the spare height, so the buttons and the message line
    // keep their own.
    layout->addWidget(browser, 1);
    layout->addWidget(message);

    connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser, &QTextBrowser::forward);
    connect(home, &QPushButton::clicked, browser, &QTextBrowser::home);
    connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { Follow(link); });
    connect(browser, &QTextBrowser::sourceChanged, this, [this](const QUrl&) { PageChanged(); });
    connect(browser, &QTextBrowser::historyChanged, this, [this] { PageChanged(); });
}

void HelpWindow::CreateShortcuts()
{
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* previous = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    connect(previous, &QShortcut::activated, browser, &QTextBrowser::backward);
    auto* next = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
    connect(next, &QShortcut::activated, browser, &QTextBrowser::forward);
    auto* start = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Home), this);
    connect(start, &QShortcut::activated, browser, &QTextBrowser::home);
}

// isHidden() looks at the label's own state, so a message is reported even before the window is
// shown, when isVisible() would still be false.
QString HelpWindow::Message() const { return message->isHidden() ? QString() : message->text(); }

bool HelpWindow::Follow(const QUrl& link)
{
    const QUrl target = browser->source().resolved(link);
    if (!target.isLocalFile()) {
        message->setText(tr("This link leads outside the help and is not opened here: %1").arg(link.toString()));
        message->show();
        return false;
    }
    // toLocalFile() leaves out a fragment, so b.htm#part is checked as b.htm, while Show still
    // gets the full target.
    const QFileInfo page(target.toLocalFile());
    if (!page.isFile() || !page.isReadable()) {
        message->setText(tr("This page is missing from the help: %1").arg(page.fileName()));
        message->show();
        return false;
    }
    Show(target);
    return true;
}

void HelpWindow::Show(const QUrl& page)
{
    message->clear();
    message->hide();
    // The help on using help is called WINHELP.HLP, so the page type is given
    // rather than guessed from the name.
    browser->setSource(page, QTextDocument::HtmlResource);
    PageChanged();
}

void HelpWindow::PageChanged()
{
    setWindowTitle(TitleFor(browser->documentTitle()));
    back->setEnabled(browser->isBackwardAvailable());
    forward->setEnabled(browser->isForwardAvailable());
}

} // namespace korvane::help
