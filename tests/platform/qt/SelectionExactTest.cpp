// SPDX-License-Identifier: GPL-2.0-or-later
// The selection dialog of the exact engine on the real widgets: the grown template,
// fields that take a whole time, and the times line that follows the typing.

#include "QtFixture.h"

#include "platform/qt/TemplateDialog.h"
#include "program/ui/SelectionDialog.h"
#include "resources/CommandNumbers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace korvane::qttest {
namespace {

using platform::qt::TemplateDialog;

QSize DialogUnits(const platform::qt::BaseUnits& units, int cx, int cy)
{
    return {qRound(cx * units.width / 4.0), qRound(cy * units.height / 8.0)};
}

TEST(SelectionExact, GrowsByTheTimesLineThatFollowsTheTyping)
{
    // 50 frames of MPEG-2 Layer III at 22.05 kHz, 576 samples each.
    char folder[] = "/tmp/korvane-qt-exact-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string source = std::string(folder) + "/a.mp3";
    {
        std::string frame(208, '\x55');
        frame[0] = '\xFF', frame[1] = '\xF3', frame[2] = '\x80', frame[3] = '\x00';
        std::ofstream out(source, std::ios::binary);
        for (int i = 0; i < 50; ++i)
            out << frame;
    }
    Document document;
    document.frameMode = FrameMode::Exact;
    document.UseProgramFolder(folder);
    ASSERT_TRUE(document.OpenSource(source).Ok());

    TestApp t;
    std::string opened, typed, shownField;
    std::vector<bool> tabbed;
    QSize size, grown;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TemplateDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        size = dialog->size();
        grown = DialogUnits(dialog->Units(), 137, 124);
        auto* line = qobject_cast<QLabel*>(dialog->Control(ID_SELECTION_TIMES));
        ASSERT_NE(line, nullptr);
        opened = line->text().toStdString();
        auto* field = qobject_cast<QLineEdit*>(dialog->Control(ID_FIRST_FRAME));
        // The selected "1" is replaced by a time with hours, which the field holds whole.
        QTest::keyClicks(field, "0:00:00.500");
        shownField = field->text().toStdString();
        typed = line->text().toStdString();
        // Tab goes on from the fields to the buttons.
        for (int id : {ID_LAST_FRAME, ID_SELECTION_OK, ID_SELECTION_CANCEL, ID_PLAY_SELECTION}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            tabbed.push_back(QApplication::focusWidget() == dialog->Control(id));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    t.app.ExecDialog(std::make_unique<SelectionDialog>(t.window, "SELECTION_EXACT", document));

    EXPECT_EQ(size, grown) << "137 x 124 dialog units";
    EXPECT_EQ(opened, "0:00.000 - 0:01.306 (0:01.306)");
    EXPECT_EQ(shownField, "0:00:00.500");
    // A Layer III source cuts at samples: the time names its very sample.
    EXPECT_EQ(typed, "0:00.500 - 0:01.306 (0:00.806)");
    EXPECT_EQ(tabbed, (std::vector<bool>{true, true, true, true}));
    std::remove(source.c_str());
    ::rmdir(folder);
}

} // namespace
} // namespace korvane::qttest
