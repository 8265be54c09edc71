// SPDX-License-Identifier: GPL-2.0-or-later
// The information panel: what the paint draws, where, and the About dialog once.

#include "AppFixture.h"

#include "program/ui/InformationPanel.h"

namespace korvane::testing {
namespace {

using platform::RecordingBackend;

// Each row pairs a full name with the text the panel shows for it. A shortened name keeps
// everything through the second separator, then three dots, then the last separator and the file
// name: "/home/" + "..." + "/intro.mp2". The length limit lies between 24 and 25 characters. Where
// the second separator is also the last, nothing drops out, so 28 characters grow to 32.
TEST(ShownSourceName, ShortensLongNames)
{
    struct Case {
        const char* name;
        std::string source;
        std::string shown;
    };
    const Case cases[] = {
        {.name = "a path as the issue shows it",
         .source = "/home/user/audio/takes/intro.mp2",
         .shown = "/home/.../intro.mp2"},
        {.name = "24 characters stay whole", .source = "/home/user/audio/abc.mp2", .shown = "/home/user/audio/abc.mp2"},
        {.name = "25 characters are shortened", .source = "/home/user/audio/abcd.mp2", .shown = "/home/.../abcd.mp2"},
        {.name = "a name with two separators grows",
         .source = "x:/PROJECTS.AUD/TRACK001.MP2",
         .shown = "x:/PROJECTS.AUD/.../TRACK001.MP2"},
        {.name = "a relative name", .source = "takes/monday/evening/news.mp2", .shown = "takes/monday/.../news.mp2"},
        {.name = "a long name without a folder stays whole",
         .source = "an-evening-news-take-without-folder.mp2",
         .shown = "an-evening-news-take-without-folder.mp2"},
    };
    for (const auto& c : cases) {
        // The trace puts the row's name into a failure message, and EXPECT_EQ lets the rows after
        // a failed one still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShownSourceName(c.source), c.shown);
    }
}

class PanelTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        Start();
        // The first paint's About dialog, out of the way.
        rec.AnswerDialog({RecordingBackend::Press(platform::IDOK)});
        // The answer has to be queued before this call, because the dialog opens from within the
        // paint and takes its answer there.
        rec.Paint(Window());
    }

    // The mark is taken first, so the result holds this paint's lines and none from Start or
    // earlier paints.
    Lines Paint()
    {
        std::size_t mark = rec.Mark();
        rec.Paint(Window());
        return rec.LogSince(mark);
    }
};

// The comparisons are ordered, so this line also fixes that the bitmap comes before the texts,
// which it would otherwise cover.
const std::string Background = "paint bitmap BACKGROUND 0,0 400x280 from 0,0 copy";

TEST_F(PanelTest, NoSourceDrawsOnlyTheBackground) { EXPECT_EQ(Paint(), (Lines{"paint main", Background})); }

TEST_F(PanelTest, OpenSourceDrawsLabelsThenValues)
{
    // Layer II, 128 kbit/s, 44.1 kHz, joint stereo, not protected, private, copyrighted, copy.
    WriteFile(root / "take.mp2", {0xFF, 0xFD, 0x81, 0x48, 0x00, 0xFF, 0xFD, 0x81, 0x48});
    // The nine bytes hold the same four-byte header twice with a zero between them, hence "9"
    // bytes and "2" frames below. A whole frame at this rate would take at least 417 bytes, so the
    // count here comes from header patterns and not from frame lengths.
    Open(root / "take.mp2");
    const std::string name = (root / "take.mp2").string();
    // The source name follows its own label and is clipped to a box; the other values come after
    // the last label. The expected name goes through ShownSourceName because the test folder's
    // path may be long enough to be shortened.
    EXPECT_EQ(Paint(), (Lines{
                           "paint main",
                           Background,
                           "paint text 23,95 \"Source:\"",
                           "paint text 120,95 clip 12,90-387,116 " + platform::Quoted(ShownSourceName(name)),
                           "paint text 23,135 \"Bytes:\"",
                           "paint text 230,135 \"Frames:\"",
                           "paint text 23,155 \"Audio type:\"",
                           "paint text 23,171 \"Rates:\"",
                           "paint text 23,193 \"Protection:\"",
                           "paint text 23,209 \"Copyright:\"",
                           "paint text 120,135 \"9\"",
                           "paint text 300,135 \"2\"",
                           "paint text 120,155 \"Layer 2\"",
                           "paint text 230,155 \"Joint-Stereo\"",
                           "paint text 120,171 \"44.1 kHz\"",
                           "paint text 230,171 \"128000 bits/s\"",
                           "paint text 120,193 \"not protected\"",
                           "paint text 230,193 \"private\"",
                           "paint text 120,209 \"copyrighted\"",
                           "paint text 230,209 \"no original\"",
                       }));
}

TEST_F(PanelTest, UnsetHeaderShowsTheUnknownTexts)
{
    // The fields are set by hand, with no file opened, so the panel has a name to show but a
    // header nobody filled in.
    Window().document.sourceName = "/a.mp2";
    Window().document.header = HeaderInfo{};
    Doc().FrameCount = 0;
    Lines drawn = Paint();
    // The first ten lines are skipped: "paint main", the background, the source label with its
    // name, and six more labels. What is left are the ten values, where unset fields give question
    // marks and unset flags still give a definite text such as "protected".
    EXPECT_EQ(Lines(drawn.begin() + 10, drawn.end()), (Lines{
                                                          "paint text 120,135 \"0\"",
                                                          "paint text 300,135 \"0\"",
                                                          "paint text 120,155 \"Layer ?\"",
                                                          "paint text 230,155 \"? mode\"",
                                                          "paint text 120,171 \"? kHz\"",
                                                          "paint text 230,171 \"bitr ? bits/s\"",
                                                          "paint text 120,193 \"protected\"",
                                                          "paint text 230,193 \"not private\"",
                                                          "paint text 120,209 \"not copyrigthed\"",
                                                          "paint text 230,209 \"no original\"",
                                                      }));
}

TEST_F(PanelTest, AMissingBitmapIsNotDrawn)
{
    // A zero handle stands for a bitmap that could not be had; the paint then goes on without a
    // draw call or a message.
    Window().backgroundBitmap = 0;
    EXPECT_EQ(Paint(), (Lines{"paint main"}));
}

// Built on AppTest and not on PanelTest, whose SetUp already uses up the first paint and its
// dialog.
class FirstPaintTest : public AppTest {};

TEST_F(FirstPaintTest, AboutGreetsOnceRightAfterTheFirstPaint)
{
    Start();
    // One answer is queued for two paints, since the second must not open a dialog. Escape ends it
    // with 2, so cancelling counts as having been greeted just as OK does.
    rec.AnswerDialog({RecordingBackend::Escape()});
    std::size_t mark = rec.Mark();
    rec.Paint(Window());
    rec.Paint(Window());
    // The dialog's lines come after the background, so the window is already drawn when the
    // greeting covers it.
    EXPECT_EQ(rec.LogSince(mark), (Lines{
                                      "paint main",
                                      Background,
                                      "dialog ABOUT parent=main",
                                      "dialog ABOUT end 2",
                                      "paint main",
                                      Background,
                                  }));
    EXPECT_TRUE(Doc().aboutShown);
}

} // namespace
} // namespace korvane::testing
