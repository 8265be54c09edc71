// SPDX-License-Identifier: GPL-2.0-or-later
// The help viewer's window on the real help pages: titles, links, the Back,
// Forward and Home buttons, the links it refuses, and the keys.

#include "HelpWindow.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <array>
#include <string>

using korvane::help::HelpWindow;
using korvane::help::TitleFor;

namespace {

// Drives a HelpWindow inside the test process, mostly on the real help pages, and reads back its
// title, buttons, message line and browser source. Links go in through the browser's anchorClicked
// signal or through Follow, whose result tells whether the page opened. The title serves as the
// sign of which page is shown. Each test builds its own windows, so no history carries over
// between tests, but within a history test each step starts where the one before left off. A
// QApplication must exist before any window is made.
const QString HelpDir = QStringLiteral(KORVANE_RESOURCES_DIR "/help");
const QString HelpOnHelp = HelpDir + QStringLiteral("/WINHELP.HLP");

struct TitleCase {
    const char* name;
    const char* pageTitle;
    const char* windowTitle;
};

// Blank titles fall back to the help's own name; others get the prefix "Help - " once their blanks
// are tidied. In "  Using \n Korvane " the outer blanks go and the inner run, line break included,
// becomes one space.
constexpr std::array<TitleCase, 4> TitleCases{{
    {.name = "page without a title", .pageTitle = "", .windowTitle = "Korvane Help"},
    {.name = "title of blanks", .pageTitle = "   ", .windowTitle = "Korvane Help"},
    {.name = "plain title", .pageTitle = "Using Help", .windowTitle = "Help - Using Help"},
    {.name = "title with stray blanks", .pageTitle = "  Using \n Korvane ", .windowTitle = "Help - Using Korvane"},
}};

TEST(HelpTitle, NamesThePageOrTheHelp)
{
    for (const TitleCase& c : TitleCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TitleFor(QString::fromUtf8(c.pageTitle)).toStdString(), c.windowTitle);
    }
}

// Converted to std::string so that a failed comparison prints readable text.
std::string Title(const HelpWindow& window) { return window.windowTitle().toStdString(); }

TEST(HelpWindow, OpensTheHelpOnHelpAsHtml)
{
    HelpWindow window(HelpOnHelp);
    EXPECT_EQ(Title(window), "Help - Using Help");
    const QString text = window.Browser()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Moving around")));
    // Tags do not appear in the plain text of a page read as HTML, so a literal <h1> would mean
    // that the .HLP file was not taken for HTML.
    EXPECT_FALSE(text.contains(QStringLiteral("<h1>"))) << "shown as plain text";
    // The page a window opens with is no step in the history, so there is nothing to go back to
    // yet.
    EXPECT_FALSE(window.BackButton()->isEnabled());
    EXPECT_FALSE(window.ForwardButton()->isEnabled());
    EXPECT_TRUE(window.HomeButton()->isEnabled());
    EXPECT_TRUE(window.Message().isEmpty());
}

TEST(HelpWindow, LinkBackForwardAndHome)
{
    HelpWindow window(HelpOnHelp);
    // A click on a link reaches the window through the browser's signal.
    emit window.Browser()->anchorClicked(QUrl(QStringLiteral("korvane.html")));
    EXPECT_EQ(Title(window), "Help - Using Korvane");
    EXPECT_TRUE(window.BackButton()->isEnabled());
    EXPECT_FALSE(window.ForwardButton()->isEnabled());

    window.BackButton()->click();
    EXPECT_EQ(Title(window), "Help - Using Help");
    // Back at the first entry, while the page just left stays ahead for Forward.
    EXPECT_FALSE(window.BackButton()->isEnabled());
    EXPECT_TRUE(window.ForwardButton()->isEnabled());

    window.ForwardButton()->click();
    EXPECT_EQ(Title(window), "Help - Using Korvane");
    EXPECT_FALSE(window.ForwardButton()->isEnabled());

    window.HomeButton()->click();
    EXPECT_EQ(Title(window), "Help - Using Help");
    // The history now reads Using Help, Using Korvane, Using Help, with the last one shown. Had
    // Home gone back to the first entry, this button would be off.
    EXPECT_TRUE(window.BackButton()->isEnabled()) << "home is one more step in the history";
}

TEST(HelpWindow, AnchorLinkStaysOnThePage)
{
    HelpWindow window(HelpDir + QStringLiteral("/korvane.html"));
    ASSERT_TRUE(window.Follow(QUrl(QStringLiteral("#selection"))));
    EXPECT_EQ(Title(window), "Help - Using Korvane");
    // Following an anchor changes only the fragment of the source. toLocalFile leaves the fragment
    // out, so the next check compares the file name alone.
    EXPECT_EQ(window.Browser()->source().fragment().toStdString(), "selection");
    EXPECT_EQ(QFileInfo(window.Browser()->source().toLocalFile()).fileName().toStdString(), "korvane.html");
}

TEST(HelpWindow, PageLinksBackToTheHelpOnHelp)
{
    HelpWindow window(HelpDir + QStringLiteral("/korvane.html"));
    ASSERT_TRUE(window.Follow(QUrl(QStringLiteral("WINHELP.HLP"))));
    EXPECT_EQ(Title(window), "Help - Using Help");
    // Text from the body shows that the page itself was loaded, not just its title.
    EXPECT_TRUE(window.Browser()->toPlainText().contains(QStringLiteral("Closing the help")));
}

struct RefusedLink {
    const char* name;
    const char* link;
    const char* named; // what the message line must name
};

constexpr std::array<RefusedLink, 3> RefusedLinks{{
    {.name = "page missing from the help", .link = "nothere.html", .named = "nothere.html"},
    {.name = "web address", .link = "http://localhost/page.html", .named = "http://localhost/page.html"},
    {.name = "mail address", .link = "mailto:someone@localhost", .named = "mailto:someone@localhost"},
}};

TEST(HelpWindow, LinksOutsideTheHelpAreNamedNotFollowed)
{
    for (const RefusedLink& c : RefusedLinks) {
        SCOPED_TRACE(c.name);
        // A new window for each case, since the page followed at the end of the loop would leave
        // Back enabled for the next one.
        HelpWindow window(HelpOnHelp);
        // Kept for comparison: a refused link must leave the source, the title and the history as
        // they were.
        const QUrl before = window.Browser()->source();
        EXPECT_FALSE(window.Follow(QUrl(QString::fromUtf8(c.link))));
        EXPECT_EQ(window.Browser()->source(), before);
        EXPECT_EQ(Title(window), "Help - Using Help");
        EXPECT_FALSE(window.BackButton()->isEnabled());
        EXPECT_TRUE(window.Message().contains(QString::fromUtf8(c.named))) << window.Message().toStdString();
        // The next page that opens clears the line again.
        ASSERT_TRUE(window.Follow(QUrl(QStringLiteral("korvane.html"))));
        EXPECT_TRUE(window.Message().isEmpty());
    }
}

TEST(HelpWindow, PageWithoutATitleGivesTheHelpsName)
{
    // Declared before the window, so the folder is removed only after the window is gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile page(dir.filePath(QStringLiteral("plain.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>No title here.</p></body></html>");
    // Closing writes out what QFile still buffers, so the window finds the whole page on disk.
    page.close();
    HelpWindow window(page.fileName());
    EXPECT_EQ(Title(window), "Korvane Help");
    EXPECT_TRUE(window.Browser()->toPlainText().contains(QStringLiteral("No title here.")));
}

// `titleAfter` holds only when the rows run in order, because the keys all act on one window.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* titleAfter;
};

TEST(HelpWindow, KeysMoveThroughTheHistory)
{
    HelpWindow window(HelpOnHelp);
    window.show();
    window.activateWindow();
    // Waits because showing and activating a window take effect through events, and shortcuts work
    // only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gives the history a second entry; without it Alt+Left would have nowhere to go.
    ASSERT_TRUE(window.Follow(QUrl(QStringLiteral("korvane.html"))));
    // (The buttons' own Alt+B, Alt+F and Alt+H are mnemonics, which the
    // offscreen platform does not offer; a real display has them.)
    const std::array<KeyCase, 3> keys{{
        {.name = "Alt+Left goes back",
         .key = Qt::Key_Left,
         .modifiers = Qt::AltModifier,
         .titleAfter = "Help - Using Help"},
        {.name = "Alt+Right goes forward",
         .key = Qt::Key_Right,
         .modifiers = Qt::AltModifier,
         .titleAfter = "Help - Using Korvane"},
        {.name = "Alt+Home goes home",
         .key = Qt::Key_Home,
         .modifiers = Qt::AltModifier,
         .titleAfter = "Help - Using Help"},
    }};
    // From Using Korvane, Alt+Left leads to Using Help, Alt+Right to Using Korvane again, and
    // Alt+Home to Using Help. With Alt+Right first there would be no page ahead.
    for (const KeyCase& k : keys) {
        SCOPED_TRACE(k.name);
        QTest::keyClick(&window, k.key, k.modifiers);
        EXPECT_EQ(Title(window), k.titleAfter);
    }
}

TEST(HelpWindow, EscapeClosesTheWindow)
{
    // The window is a local object, so closing may only hide it; a window that deleted itself on
    // close would be destroyed twice.
    HelpWindow window(HelpOnHelp);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Shows that the window was visible beforehand, so that its being hidden afterwards is the
    // work of the key.
    ASSERT_TRUE(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
