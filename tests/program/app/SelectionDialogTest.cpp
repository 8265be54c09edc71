// SPDX-License-Identifier: GPL-2.0-or-later
// The selection dialog: reading and checking the range, extraction, play, cancel.

#include "AppFixture.h"

#include "engine/pattern/FrameScanner.h"

namespace korvane::testing {
namespace {

using platform::RecordingBackend;
using Step = RecordingBackend::DialogStep;

class SelectionDialogTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        WriteFile(root / "a.mp2", ThreeFrames());
        Start();
        Open(root / "a.mp2");
        rec.FakeExec(33);
    }

    Lines Run(std::vector<Step> steps)
    {
        rec.AnswerDialog(std::move(steps));
        return Command(CM_SET_SELECTION);
    }

    Bytes WorkFile() { return ReadFile(Doc().SelectionWorkFile); }
};

const Lines Opening{"dialog SELECTION parent=main", "dlgtext 401 \"1\"", "dlgtext 402 \"3\""};
const Lines Extraction{"cursor wait", "cursor arrow"};
const std::string WrongRange = "box owner=main \"Wrong frame parameters !\" \"Error\" 16";

TEST_F(SelectionDialogTest, OkAtOnceSelectsTheWholeFile)
{
    Lines expected = Opening;
    expected.insert(expected.end(), Extraction.begin(), Extraction.end());
    expected.push_back("dialog SELECTION end 0");
    EXPECT_EQ(Run({RecordingBackend::Press(ID_SELECTION_OK)}), expected);
    EXPECT_EQ(Doc().Selection, (FrameRange{1, 3}));
    EXPECT_EQ(WorkFile(), ThreeFrames());
    EXPECT_EQ(Doc().SelectionWorkFile, (folder / "tlvtmp01.m1a").string());
}

TEST_F(SelectionDialogTest, RightRangesAreExtracted)
{
    struct Case {
        const char* name;
        std::string first, last;
        FrameRange selection;
        Bytes work;
    };
    const Case cases[] = {
        {"a single frame", "2", "2", {2, 2}, {0xFF, 0xFD, 0x80, 0x44, 0x33, 0xFF}},
        {"the last two, with blanks before and a sign",
         "  +2",
         "3",
         {2, 3},
         {0xFF, 0xFD, 0x80, 0x44, 0x33, 0xFF, 0xFD, 0x80, 0x44, 0x55, 0x66, 0x77}},
        {"hexadecimal", "$1", "$1", {1, 1}, {0xFF, 0xFD, 0x80, 0x44, 0x11, 0x22, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run({RecordingBackend::Set(ID_FIRST_FRAME, c.first), RecordingBackend::Set(ID_LAST_FRAME, c.last),
             RecordingBackend::Press(ID_SELECTION_OK)});
        EXPECT_EQ(Doc().Selection, c.selection);
        EXPECT_EQ(WorkFile(), c.work);
    }
}

TEST_F(SelectionDialogTest, WrongRangesKeepTheDialogOpenAndExtractNothing)
{
    struct Case {
        const char* name;
        std::string first, last;
    };
    const Case cases[] = {
        {"first frame 0", "0", "3"},
        {"a negative first frame", "-1", "3"},
        {"first above last", "3", "2"},
        {"last above the frame count", "1", "4"},
        {"an empty field", "", "3"},
        {"letters", "one", "3"},
        {"a trailing blank", "1 ", "3"},
        {"beyond 16 bits", "1", "40000"},
        {"far beyond 16 bits", "70000", "70001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Doc().SelectionWorkFile);
        Lines expected = Opening;
        expected.push_back(WrongRange);
        expected.push_back("dialog SELECTION end 0");
        EXPECT_EQ(Run({RecordingBackend::Set(ID_FIRST_FRAME, c.first), RecordingBackend::Set(ID_LAST_FRAME, c.last),
                       RecordingBackend::Press(ID_SELECTION_OK), RecordingBackend::Escape()}),
                  expected);
        EXPECT_FALSE(std::filesystem::exists(Doc().SelectionWorkFile));
        EXPECT_EQ(Doc().Selection, FrameRange{});
    }
}

TEST_F(SelectionDialogTest, PlayTwiceThenCancelLeavesNoSelection)
{
    const std::string play = "exec \"true\" " + platform::Quoted(Doc().SelectionWorkFile) + " 1 -> started";
    Lines expected = Opening;
    for (int i = 0; i < 2; ++i) {
        expected.insert(expected.end(), Extraction.begin(), Extraction.end());
        expected.push_back(play);
    }
    expected.push_back("dialog SELECTION end 0");
    EXPECT_EQ(Run({RecordingBackend::Set(ID_FIRST_FRAME, "3"), RecordingBackend::Set(ID_LAST_FRAME, "3"),
                   RecordingBackend::Press(ID_PLAY_SELECTION), RecordingBackend::Press(ID_PLAY_SELECTION),
                   RecordingBackend::Press(ID_SELECTION_CANCEL)}),
              expected);
    EXPECT_EQ(Doc().Selection, FrameRange{});
    // The work file keeps the range that was played.
    EXPECT_EQ(WorkFile(), (Bytes{0xFF, 0xFD, 0x80, 0x44, 0x55, 0x66, 0x77}));
}

TEST_F(SelectionDialogTest, EveryOpeningStartsFromTheWholeFile)
{
    Run({RecordingBackend::Set(ID_FIRST_FRAME, "2"), RecordingBackend::Set(ID_LAST_FRAME, "3"),
         RecordingBackend::Press(ID_SELECTION_OK)});
    ASSERT_EQ(Doc().Selection, (FrameRange{2, 3}));
    Lines second = Run({RecordingBackend::Escape()});
    EXPECT_EQ(Lines(second.begin(), second.begin() + 3), Opening);
    EXPECT_EQ(Doc().Selection, FrameRange{});
}

TEST_F(SelectionDialogTest, TheWorkFileOpenedAsSourceIsReadWholeBeforeItIsReplaced)
{
    WriteFile(Doc().SelectionWorkFile, ThreeFrames());
    Open(Doc().SelectionWorkFile);
    ASSERT_EQ(Doc().FrameCount, 3);
    Run({RecordingBackend::Set(ID_FIRST_FRAME, "2"), RecordingBackend::Set(ID_LAST_FRAME, "3"),
         RecordingBackend::Press(ID_SELECTION_OK)});
    EXPECT_EQ(WorkFile(), (Bytes{0xFF, 0xFD, 0x80, 0x44, 0x33, 0xFF, 0xFD, 0x80, 0x44, 0x55, 0x66, 0x77}));
    EXPECT_FALSE(std::filesystem::exists(Doc().SelectionWorkFile + ".new"));
}

TEST_F(SelectionDialogTest, NoFrameCanBeChosenInAFileWithoutFrames)
{
    // The probe refuses a file without a header, so a count of 0 is reached by
    // counting such a file into the window's document directly.
    Document& document = Window().document;
    document.sourceName = (root / "none.mp2").string();
    WriteFile(root / "none.mp2", {0x01, 0x02});
    (void)CountFrames(document.sourceName, document.FrameCount, document.header.fileSize, document.firstFrame,
                      document.lastFrame);
    ASSERT_EQ(Doc().FrameCount, 0);
    Lines log = Run({RecordingBackend::Press(ID_SELECTION_OK), RecordingBackend::Escape()});
    EXPECT_EQ(log, (Lines{"dialog SELECTION parent=main", "dlgtext 401 \"1\"", "dlgtext 402 \"0\"", WrongRange,
                          "dialog SELECTION end 0"}));
}

} // namespace
} // namespace korvane::testing
