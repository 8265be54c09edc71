// SPDX-License-Identifier: GPL-2.0-or-later
// Open source: the dialog, the probe and count, the messages and the menu states.

#include "AppFixture.h"

namespace korvane::testing {
namespace {

using platform::Quoted;

// Builds the log line expected when Open source shows its dialog; only the proposed name varies.
// The tests put it first in the exact list of lines a command must log, then check the document
// and menus. Each test drives the window through scripted answers, so a changed order of calls
// fails as surely as a changed result.
std::string OpenDialogLine(const std::string& proposed)
{
    return "open-file owner=main filter=\"MPEG Audio files|*.m1a;*.mpa;*.mp2|All Files|*.*\" index=1 name=" +
           Quoted(proposed) + " ext=\"m1a\" flags=0x1000";
}

// One hourglass pair for the probe and one for the count. A refused file logs only the first pair,
// because it is never counted.
const Lines ProbeAndCount{"cursor wait", "cursor arrow", "cursor wait", "cursor arrow"};

class OpenSourceTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        WriteFile(root / "a.mp2", ThreeFrames());
        WriteText(root / "notes.txt", "just some words, no audio here\n");
        Start();
    }
};

TEST_F(OpenSourceTest, RecognisedFileEnablesTheSourceCommands)
{
    // Set beforehand so that the empty selection checked below proves that opening cleared it.
    Doc().Selection = FrameRange{1, 2};
    Lines expected{OpenDialogLine("")};
    expected.insert(expected.end(), ProbeAndCount.begin(), ProbeAndCount.end());
    Lines tail{"menu 202 enabled", "menu 304 enabled", "menu 301 enabled", "menu 302 enabled", "repaint"};
    expected.insert(expected.end(), tail.begin(), tail.end());

    EXPECT_EQ(Open(root / "a.mp2"), expected);
    EditorWindow& w = Window();
    EXPECT_EQ(w.document.sourceName, (root / "a.mp2").string());
    EXPECT_EQ(Doc().FrameCount, 3);
    EXPECT_EQ(w.document.firstFrame, 1);
    EXPECT_EQ(w.document.lastFrame, 3);
    EXPECT_EQ(w.document.header.fileSize, 18);
    EXPECT_EQ(w.document.header.layerCode, 2);
    EXPECT_EQ(Doc().Selection, FrameRange{});
    // 1 means grayed and 0 enabled: opening a source leaves the target's play command alone.
    EXPECT_EQ(MenuState(CM_PLAY_TARGET), 1);
}

TEST_F(OpenSourceTest, RejectedFileAfterARecognisedOneGraysThemAgain)
{
    Open(root / "a.mp2");
    EditorWindow& w = Window();
    // The target is faked by hand, name and menu item both, to show that a refused source leaves
    // it as it was.
    w.document.targetName = "/somewhere/t.mp2";
    platform::EnableMenuItem(w.Attr.menu, CM_PLAY_TARGET, platform::MF_ENABLED);
    // A copy, since the next probe writes into the document's own header.
    const HeaderInfo accepted = w.document.header;

    EXPECT_EQ(Open(root / "notes.txt"), (Lines{
                                            OpenDialogLine((root / "a.mp2").string()),
                                            "cursor wait",
                                            "cursor arrow",
                                            "beep",
                                            "box owner=main \"This is not a MPEG-1 Audio file !\" \"Error\" 16",
                                            "menu 202 grayed",
                                            "menu 304 grayed",
                                            "menu 301 grayed",
                                            "menu 302 grayed",
                                            "repaint",
                                        }));
    // The empty name marks that no source is open; the frame count below still holds the 3 of
    // a.mp2.
    EXPECT_EQ(w.document.sourceName, "");
    EXPECT_EQ(w.document.targetName, "/somewhere/t.mp2");
    EXPECT_EQ(MenuState(CM_PLAY_TARGET), 0);
    // The probe wrote the size of the refused file and kept the accepted codes.
    EXPECT_EQ(w.document.header.fileSize, 31);
    EXPECT_EQ(w.document.header.layerCode, accepted.layerCode);
    EXPECT_EQ(Doc().FrameCount, 3);

    // After a rejected file the dialog proposes nothing.
    rec.AnswerFile(std::nullopt);
    EXPECT_EQ(Command(CM_OPEN_SOURCE), (Lines{OpenDialogLine("")}));
}

TEST_F(OpenSourceTest, CancelledDialogChangesNothing)
{
    Open(root / "a.mp2");
    Doc().Selection = FrameRange{2, 3};
    rec.AnswerFile(std::nullopt);
    // The dialog's line alone: a cancel reaches neither the probe, the menus nor the repaint, and
    // so keeps the selection.
    EXPECT_EQ(Command(CM_OPEN_SOURCE), (Lines{OpenDialogLine((root / "a.mp2").string())}));
    EXPECT_EQ(Doc().Selection, (FrameRange{2, 3}));
    EXPECT_EQ(Window().document.sourceName, (root / "a.mp2").string());
    EXPECT_EQ(MenuState(CM_SAVE_AS), 0);
}

TEST_F(OpenSourceTest, RejectedFileAlsoLeavesNoSelection)
{
    // Set with no source open, so only the refused file can have cleared it.
    Doc().Selection = FrameRange{1, 1};
    Open(root / "notes.txt");
    EXPECT_EQ(Doc().Selection, FrameRange{});
}

} // namespace
} // namespace korvane::testing
