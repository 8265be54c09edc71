// SPDX-License-Identifier: GPL-2.0-or-later
// The selection dialog: reading and checking the range, extraction, play, cancel.

#include "AppFixture.h"

#include "engine/pattern/FrameScanner.h"

namespace korvane::testing {
namespace {

using platform::RecordingBackend;
using Step = RecordingBackend::DialogStep;

// Tests script the dialog through Run, then compare the log it returns, the selection kept in the
// document and the bytes of the work file. A three-frame source is already open when a test body
// starts.
class SelectionDialogTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        WriteFile(root / "a.mp2", ThreeFrames());
        Start();
        Open(root / "a.mp2");
        // Makes a recorded program start succeed, which the play test expects to see logged as
        // "started".
        rec.FakeExec(33);
    }

    // The steps are queued before the command goes out, because the dialog opens, takes them and
    // ends inside the Command call.
    Lines Run(std::vector<Step> steps)
    {
        rec.AnswerDialog(std::move(steps));
        return Command(CM_SET_SELECTION);
    }

    Bytes WorkFile() { return ReadFile(Doc().SelectionWorkFile); }
};

// Fields 401 and 402 start as 1 and the frame count, here 3. EveryOpeningStartsFromTheWholeFile
// compares three log lines with this list, so a line added here needs that count changed too.
const Lines Opening{"dialog SELECTION parent=main", "dlgtext 401 \"1\"", "dlgtext 402 \"3\""};
// Logged once per extraction, so leaving these lines out of an expected log also asserts that none
// was started.
const Lines Extraction{"cursor wait", "cursor arrow"};
const std::string WrongRange = "box owner=main \"Wrong frame parameters !\" \"Error\" 16";

TEST_F(SelectionDialogTest, OkAtOnceSelectsTheWholeFile)
{
    Lines expected = Opening;
    expected.insert(expected.end(), Extraction.begin(), Extraction.end());
    // The end value is 0 after OK just as after Cancel and Escape, so the outcome has to be read
    // from the document's selection.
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
    // The six bytes expected for 2 to 2 are the first six of the twelve expected for 2 to 3: the
    // 0xFF after 0x33 is the byte that begins the next header there.
    const Case cases[] = {
        {.name = "a single frame",
         .first = "2",
         .last = "2",
         .selection = {2, 2},
         .work = {0xFF, 0xFD, 0x80, 0x44, 0x33, 0xFF}},
        {.name = "the last two, with blanks before and a sign",
         .first = "  +2",
         .last = "3",
         .selection = {2, 3},
         .work = {0xFF, 0xFD, 0x80, 0x44, 0x33, 0xFF, 0xFD, 0x80, 0x44, 0x55, 0x66, 0x77}},
        {.name = "hexadecimal",
         .first = "$1",
         .last = "$1",
         .selection = {1, 1},
         .work = {0xFF, 0xFD, 0x80, 0x44, 0x11, 0x22, 0xFF}},
    };
    // The cases share one work file. The last expects 7 bytes where the one before left 12, so a
    // leftover tail would show.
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
    // With three frames open, 3 to 2 fails on order and 1 to 4 on the upper bound. A blank after
    // the number is refused although blanks before it are accepted in the test above. 40000 is
    // past the signed 16-bit limit of 32767, 70000 also past the unsigned one of 65535.
    const Case cases[] = {
        {.name = "first frame 0", .first = "0", .last = "3"},
        {.name = "a negative first frame", .first = "-1", .last = "3"},
        {.name = "first above last", .first = "3", .last = "2"},
        {.name = "last above the frame count", .first = "1", .last = "4"},
        {.name = "an empty field", .first = "", .last = "3"},
        {.name = "letters", .first = "one", .last = "3"},
        {.name = "a trailing blank", .first = "1 ", .last = "3"},
        {.name = "beyond 16 bits", .first = "1", .last = "40000"},
        {.name = "far beyond 16 bits", .first = "70000", .last = "70001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by an earlier extraction would make the existence check below fail. Removing
        // a file that is not there is no error.
        std::filesystem::remove(Doc().SelectionWorkFile);
        Lines expected = Opening;
        expected.push_back(WrongRange);
        expected.push_back("dialog SELECTION end 0");
        // A refused OK leaves the dialog open, so Escape has to follow to end it.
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
    // The second press extracts again although the range has not changed.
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
    // Source and output are the same path here: emptying the file before frames 2 and 3 were read
    // would lose the very bytes to be kept.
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
    // With a count of 0 the fields open as 1 and 0, so first is above last and OK is refused.
    Lines log = Run({RecordingBackend::Press(ID_SELECTION_OK), RecordingBackend::Escape()});
    EXPECT_EQ(log, (Lines{"dialog SELECTION parent=main", "dlgtext 401 \"1\"", "dlgtext 402 \"0\"", WrongRange,
                          "dialog SELECTION end 0"}));
}

} // namespace
} // namespace korvane::testing
