// SPDX-License-Identifier: GPL-2.0-or-later
// The main window on the screen: its title, size and caption buttons, the menu bar
// built from "MAIN_MENU" with the item states, menu choices, the accelerator keys
// and the close button.

#include "QtFixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <filesystem>

namespace korvane::qttest {
namespace {

using namespace platform;

TEST(MainWindow, IsTheFixedSizeKorvaneWindowWithoutMaximizeBox)
{
    TestApp t;
    ASSERT_NE(t.frame, nullptr);
    EXPECT_EQ(t.frame->windowTitle().toStdString(), "Korvane");
    EXPECT_TRUE(t.frame->isVisible());
    EXPECT_FALSE(t.frame->windowIcon().isNull());
    EXPECT_EQ(t.frame->pos(), QPoint(50, 100));
    // The caption is the window manager's: the widget is 295 - 20 pixels high.
    EXPECT_EQ(t.frame->size(), QSize(400, 275));
    // Equal minimum and maximum sizes are what make a Qt widget's size fixed.
    EXPECT_EQ(t.frame->minimumSize(), t.frame->maximumSize()) << "the window must not be resizable";

    const Qt::WindowFlags flags = t.frame->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));

    // The client area lies under the menu bar and fills the rest of the window.
    EXPECT_EQ(t.frame->Client()->width(), 400);
    // The menu bar's height depends on font and style, so it is measured and not assumed: a bar of
    // 25 pixels would put the client area at y 25 with a height of 250.
    EXPECT_EQ(t.frame->Client()->y(), t.frame->MenuBar()->height());
    EXPECT_EQ(t.frame->Client()->height(), 275 - t.frame->MenuBar()->height());
}

// A pop-up's items as "label" or "-" for a separator, with "(grayed)" after a
// grayed item.
std::vector<std::string> Items(QMenu* menu)
{
    // The label is kept as it stands, with its ampersand and the tab before the key, so a grayed
    // item reads like "&Save as ...\tCtrl+S (grayed)".
    std::vector<std::string> items;
    for (QAction* action : menu->actions())
        items.push_back(
            action->isSeparator() ? "-" : action->text().toStdString() + (action->isEnabled() ? "" : " (grayed)"));
    return items;
}

// Finds a pop-up by its exact label, ampersand included. A missing bar or label gives a null
// pointer, which the callers check before they use the menu.
QMenu* Popup(QMenuBar* bar, const char* label)
{
    if (!bar)
        return nullptr;
    for (QAction* action : bar->actions())
        if (action->text() == QLatin1String(label))
            return action->menu();
    return nullptr;
}

TEST(MainWindow, MenuBarHasEveryLabelAndStartState)
{
    TestApp t;
    QMenuBar* bar = t.frame->MenuBar();
    // Help sits in a menu bar of its own, so the entries of the main bar end with Edit and the two
    // bars are checked separately.
    QMenuBar* right = t.frame->RightMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(right, nullptr);

    std::vector<std::string> left;
    for (QAction* action : bar->actions())
        left.push_back(action->text().toStdString());
    EXPECT_EQ(left, (std::vector<std::string>{"&File", "&Edit"}));
    ASSERT_EQ(right->actions().size(), 1);
    EXPECT_EQ(right->actions().front()->text().toStdString(), "&Help");

    // One pop-up: the bar to look in, its label there and the item texts in the form that Items
    // returns.
    struct Case {
        const char* name;
        QMenuBar* bar;
        const char* popup;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases{
        {.name = "File",
         .bar = bar,
         .popup = "&File",
         .items = {"&Open source ...\tCtrl+O", "-", "&Save as ...\tCtrl+S (grayed)", "&Append to ...\tCtrl+A (grayed)",
                   "-", "E&xit"}},
        {.name = "Edit",
         .bar = bar,
         .popup = "&Edit",
         .items = {"&Set selection ...\tCtrl+C (grayed)", "-", "P&lay source\tCtrl+L (grayed)",
                   "&Play target\tCtrl+P (grayed)"}},
        {.name = "Help", .bar = right, .popup = "&Help", .items = {"&Using help\tAlt+F1", "-", "About ..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMenu* menu = Popup(c.bar, c.popup);
        ASSERT_NE(menu, nullptr);
        // Comparing whole lists checks the order, the number of items, the separators and the
        // grayed states at once.
        EXPECT_EQ(Items(menu), c.items);
        // The items' keys are shown from the label; none is a Qt shortcut of its own,
        // so that every key goes through the accelerator table.
        for (QAction* action : menu->actions())
            EXPECT_TRUE(action->shortcut().isEmpty());
    }
}

TEST(MainWindow, HelpStandsAtTheRightEndOfTheMenuBar)
{
    TestApp t;
    QMenuBar* bar = t.frame->MenuBar();
    QMenuBar* right = t.frame->RightMenuBar();
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(bar->cornerWidget(Qt::TopRightCorner), right);
    // actionGeometry is relative to the bar that holds the action. Adding the position of the
    // right bar inside the main one makes both rectangles comparable: an entry at x 4 in a corner
    // bar placed at x 350 stands at x 354.
    const QRect help = right->actionGeometry(right->actions().front()).translated(right->pos());
    const QRect edit = bar->actionGeometry(bar->actions().at(1));
    // A gap of more than 100 pixels rules out that Help simply follows Edit.
    EXPECT_GT(help.left(), edit.right() + 100);
    // Up to 12 pixels are left for the margins of the style between Help and the edge.
    EXPECT_GE(help.right(), bar->width() - 12);
}

TEST(MainWindow, MenuStateChangesShowAndChoicesReachTheWindow)
{
    TestApp t;
    QMenu* file = Popup(t.frame->MenuBar(), "&File");
    ASSERT_NE(file, nullptr);
    // Separators count as actions: Open source is 0, the separator 1 and Save as 2.
    QAction* saveAs = file->actions().at(2);
    ASSERT_FALSE(saveAs->isEnabled());

    // The return value is the state before the call: 1 because the item was grayed. The second
    // call returns 0 because this one enabled it.
    EXPECT_EQ(EnableMenuItem(GetMenu(t.window), 202, MF_BYCOMMAND | MF_ENABLED), 1);
    EXPECT_TRUE(saveAs->isEnabled());
    EXPECT_EQ(EnableMenuItem(GetMenu(t.window), 202, MF_BYCOMMAND | MF_GRAYED), 0);
    EXPECT_FALSE(saveAs->isEnabled());

    // A choice is posted: it reaches the window once the menu has closed.
    file->actions().at(0)->trigger();
    // Still empty right after the trigger, which shows that the choice is not delivered from
    // within the menu's own signal.
    EXPECT_TRUE(t.window->commands.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(t.window->commands, std::vector<int>{201});
}

// Each accelerator is tried with its item grayed and with it enabled, apart from Ctrl+O and
// Alt+F1, whose items are enabled from the start. The last cases change the modifiers: an added
// Shift makes no difference, a missing or wrong modifier gives nothing.
TEST(MainWindow, KeysFireOnlyWhileTheirItemIsEnabled)
{
    // One key press, the items to enable before it and the commands the window must have received
    // after it; an empty list means that the key did nothing.
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> enable; // items enabled before the key
        std::vector<int> commands;
    };
    // The numbers are command numbers and do not follow the order of the menus: Append to, in the
    // File menu, is 304 and lies between Play target at 303 and Using help at 305.
    const std::vector<Case> cases{
        {.name = "Ctrl+O opens a source",
         .key = Qt::Key_O,
         .modifiers = Qt::ControlModifier,
         .enable = {},
         .commands = {201}},
        {.name = "Ctrl+S while grayed",
         .key = Qt::Key_S,
         .modifiers = Qt::ControlModifier,
         .enable = {},
         .commands = {}},
        {.name = "Ctrl+C while grayed",
         .key = Qt::Key_C,
         .modifiers = Qt::ControlModifier,
         .enable = {},
         .commands = {}},
        {.name = "Ctrl+L while grayed",
         .key = Qt::Key_L,
         .modifiers = Qt::ControlModifier,
         .enable = {},
         .commands = {}},
        {.name = "Ctrl+A while grayed",
         .key = Qt::Key_A,
         .modifiers = Qt::ControlModifier,
         .enable = {},
         .commands = {}},
        {.name = "Ctrl+P while grayed",
         .key = Qt::Key_P,
         .modifiers = Qt::ControlModifier,
         .enable = {},
         .commands = {}},
        {.name = "Alt+F1 opens help", .key = Qt::Key_F1, .modifiers = Qt::AltModifier, .enable = {}, .commands = {305}},
        {.name = "Ctrl+S when enabled",
         .key = Qt::Key_S,
         .modifiers = Qt::ControlModifier,
         .enable = {202},
         .commands = {202}},
        {.name = "Ctrl+C when enabled",
         .key = Qt::Key_C,
         .modifiers = Qt::ControlModifier,
         .enable = {301},
         .commands = {301}},
        {.name = "Ctrl+L when enabled",
         .key = Qt::Key_L,
         .modifiers = Qt::ControlModifier,
         .enable = {302},
         .commands = {302}},
        {.name = "Ctrl+A when enabled",
         .key = Qt::Key_A,
         .modifiers = Qt::ControlModifier,
         .enable = {304},
         .commands = {304}},
        {.name = "Ctrl+P when enabled",
         .key = Qt::Key_P,
         .modifiers = Qt::ControlModifier,
         .enable = {303},
         .commands = {303}},
        {.name = "Ctrl+Shift+O is Ctrl+O",
         .key = Qt::Key_O,
         .modifiers = Qt::ControlModifier | Qt::ShiftModifier,
         .enable = {},
         .commands = {201}},
        {.name = "O alone", .key = Qt::Key_O, .modifiers = Qt::NoModifier, .enable = {}, .commands = {}},
        {.name = "F1 without Alt", .key = Qt::Key_F1, .modifiers = Qt::NoModifier, .enable = {}, .commands = {}},
        {.name = "Alt+O is no accelerator",
         .key = Qt::Key_O,
         .modifiers = Qt::AltModifier,
         .enable = {},
         .commands = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application for each case, so that neither enabled items nor recorded commands
        // carry over from the case before.
        TestApp t;
        for (int command : c.enable)
            EnableMenuItem(GetMenu(t.window), command, MF_ENABLED);
        // The key goes where the keyboard sends it: to the client area, which has the focus.
        QTest::keyClick(t.frame->Client(), c.key, c.modifiers);
        // Delivers what may have been posted before the list is compared; a case that expects no
        // command could otherwise pass just because the command was still waiting.
        QCoreApplication::processEvents();
        EXPECT_EQ(t.window->commands, c.commands);
    }
}

TEST(MainWindow, NoKeyFiresWhileMinimised)
{
    TestApp t;
    t.frame->showMinimized();
    // Makes sure that the backend itself sees the window as minimised, or the silence of the key
    // would prove nothing.
    ASSERT_TRUE(CurrentBackend().IsIconic(*t.window));
    QTest::keyClick(t.frame->Client(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(t.window->commands.empty());
    t.frame->showNormal();
    // The same key on the restored window is the counter-check: the widget does receive the key,
    // so it was the minimised state that held the command back. No events are processed in
    // between, so the command has arrived by the time keyClick returns.
    QTest::keyClick(t.frame->Client(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(t.window->commands, std::vector<int>{201});
}

TEST(MainWindow, AltWithTheUnderlinedLetterOpensItsMenu)
{
    for (const auto& [key, label] : std::vector<std::pair<Qt::Key, const char*>>{
             {Qt::Key_F, "&File"}, {Qt::Key_E, "&Edit"}, {Qt::Key_H, "&Help"}}) {
        SCOPED_TRACE(label);
        // Made anew for each letter, so no open menu or changed focus is left from the one before.
        TestApp t;
        t.frame->activateWindow();
        // Qt matches the underlined letters only in the active window, and activation may take a
        // while, so the test waits for it before it sends the key.
        ASSERT_TRUE(QTest::qWaitForWindowActive(t.frame));
        QTest::keyClick(t.frame->Client(), key, Qt::AltModifier);
        // The menu need not be open when keyClick returns, so the test polls for up to two
        // seconds.
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(open, nullptr);
        // The menu's own action is its entry in the bar, so the text tells which of the pop-ups
        // was opened.
        EXPECT_EQ(open->menuAction()->text().toStdString(), label);
        // Closes the menu again; the application must not be taken down with a pop-up still open.
        QTest::keyClick(open, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        // Opening a menu and leaving it with Escape chooses nothing.
        EXPECT_TRUE(t.window->commands.empty());
    }
}

// File, Edit and Help behave as one ring although Help is in a second menu bar. The cases cross
// from one bar to the other in both directions, with Right from Help coming round to File, and
// take one step inside the main bar.
TEST(MainWindow, ArrowKeysWalkFromEditToHelpAndRound)
{
    // The menu to open first, the arrow pressed in it and the label of the menu that must be open
    // afterwards.
    struct Case {
        const char* name;
        Qt::Key open; // with Alt
        Qt::Key arrow;
        const char* reached;
    };
    const std::vector<Case> cases{
        {.name = "Right from Edit", .open = Qt::Key_E, .arrow = Qt::Key_Right, .reached = "&Help"},
        {.name = "Left from Help", .open = Qt::Key_H, .arrow = Qt::Key_Left, .reached = "&Edit"},
        {.name = "Right from Help", .open = Qt::Key_H, .arrow = Qt::Key_Right, .reached = "&File"},
        {.name = "Left from File", .open = Qt::Key_F, .arrow = Qt::Key_Left, .reached = "&Help"},
        {.name = "Right from File", .open = Qt::Key_F, .arrow = Qt::Key_Right, .reached = "&Edit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(t.frame));
        QTest::keyClick(t.frame->Client(), c.open, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        // Remembered so that the wait below can tell the new menu from this one.
        QWidget* first = QApplication::activePopupWidget();
        QTest::keyClick(first, c.arrow);
        ASSERT_TRUE(QTest::qWaitFor(
            [first] {
                // While the menus change there can be no pop-up, or the old one can still be
                // showing. The step counts as done only when another pop-up is active and the
                // first is hidden.
                QWidget* popup = QApplication::activePopupWidget();
                return popup && popup != first && !first->isVisible();
            },
            2000));
        auto* reached = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(reached, nullptr);
        EXPECT_EQ(reached->menuAction()->text().toStdString(), c.reached);
        QTest::keyClick(reached, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        // Walking along the menus sends no command either.
        EXPECT_TRUE(t.window->commands.empty());
    }
}

TEST(MainWindow, TellsTheDesktopTheNameOfTheEntryItIsInstalledWith)
{
    // The desktop finds the window's icon and its entry in the menus by this name.
    const std::string id = QGuiApplication::desktopFileName().toStdString();
    // The name is given without ".desktop"; the suffix is added below to get the file name
    // org.korvane.Korvane.desktop.
    EXPECT_EQ(id, "org.korvane.Korvane");
    // The packaging folder is expected beside the resources folder, hence the step up from it.
    const std::filesystem::path entry =
        std::filesystem::path(KORVANE_RESOURCES_DIR) / ".." / "packaging" / (id + ".desktop");
    EXPECT_TRUE(std::filesystem::exists(entry)) << entry;
}

TEST(MainWindow, ClosingTheWindowActsAsExit)
{
    TestApp t;
    // A QPointer turns null when its object is destroyed, so it can be asked about the widget even
    // after the widget is gone.
    QPointer<qt::MainFrame> frame = t.frame;
    t.frame->close();
    EXPECT_EQ(t.window->commands, std::vector<int>{}) << "Close is not a menu command";
    EXPECT_FALSE(t.window->IsCreated());
    // The window has already let go of its widget, although the widget itself still exists at this
    // point.
    EXPECT_EQ(t.window->backendData, nullptr);
    // The widget is hidden but alive: its deletion is deferred, so the close event can finish on
    // an object that still exists.
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->isVisible());
    // Deferred deletions are normally left for an event loop to carry out, and none is running
    // here, so they are asked for by their type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frame) << "the closed window's widget is deleted";
    // Destroying the main window posted the quit message: a loop ends at once.
    bool ranLoop = false;
    // A timer of zero length would fire as soon as the loop handled events. The flag staying false
    // shows that Run found the quit message first.
    QTimer::singleShot(0, qApp, [&ranLoop] { ranLoop = true; });
    EXPECT_EQ(t.app.Run(), 0);
    EXPECT_FALSE(ranLoop);
    // Lets the timer fire while ranLoop still exists. It holds a reference to that variable and
    // would otherwise go off in a later test.
    QCoreApplication::processEvents();
}

TEST(MainWindow, ExitCommandClosesTheWindowAndEndsTheLoop)
{
    TestApp t;
    bool exited = false;
    // Queued before Run, which blocks, so the command comes from inside the running loop as it
    // does in normal use.
    QTimer::singleShot(0, qApp, [&t, &exited] {
        exited = true;
        // Given straight to the window and not through the menu, so this covers the command's
        // handling alone.
        t.window->HandleCommand(CM_EXIT);
    });
    // The loop runs until the destroyed main window posts the quit message.
    EXPECT_EQ(t.app.Run(), 0);
    // Shows that the loop really ran the timer; a Run that returned at once would also have given
    // 0.
    EXPECT_TRUE(exited);
    EXPECT_FALSE(t.window->IsCreated());
}

} // namespace
} // namespace korvane::qttest
