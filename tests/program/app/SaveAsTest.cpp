// SPDX-License-Identifier: GPL-2.0-or-later
// Save as on the recording backend: every question, message, beep, menu change and
// repaint in order, and what became of every file.

#include "program/transfer/CommandCase.h"

namespace korvane::testing {
namespace {

const std::string WholeFileQuestion =
    "box owner=main \"No source selection active. Saving whole file ?\" \"Information\" 36";
const std::string SaveDialog = "save-file owner=main filter=\"MPEG Audio files|{save patterns}|All Files|*.*\" index=1 "
                               "name=\"{earlier}\" ext=\"{save ext}\" flags=0x0";

// After CopyWithConfirm said false: the beep of its own, Play target grayed, repaint.
const Lines Failed{"beep", "menu 303 grayed", "repaint"};
const Lines Saved = Join({BusyCopy, {"menu 303 enabled", "repaint"}});

std::string Overwrite(const std::string& file)
{
    return "box owner=main \"File " + file + " already exists. Overwrite ?\" \"Information\" 36";
}

const CommandCase SaveCases[] = {
    {.name = "no selection and the answer No",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"no"},
     .expected = {WholeFileQuestion},
     .targetAfter = "{earlier}",
     .menu303After = 0,
     .changes = {}},
    {.name = "the dialog cancelled",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"yes", "cancel"},
     .expected = {WholeFileQuestion, SaveDialog},
     .targetAfter = "{earlier}",
     .menu303After = 0,
     .changes = {}},
    {.name = "the whole file onto the source's own name",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"yes", "{src}"},
     .expected = Join({{WholeFileQuestion, SaveDialog, SameFileBox}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    {.name = "the source's name written another way",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"yes", "{root}//src.mp2"},
     .expected = Join({{WholeFileQuestion, SaveDialog, SameFileBox}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    {.name = "a symbolic link to the source",
     .selection = false,
     .prepare = Prepare::SymlinkToSource,
     .answers = {"yes", "{link}"},
     .expected = Join({{WholeFileQuestion, SaveDialog, SameFileBox}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    {.name = "a hard link of the source",
     .selection = false,
     .prepare = Prepare::HardLinkToSource,
     .answers = {"yes", "{link}"},
     .expected = Join({{WholeFileQuestion, SaveDialog, SameFileBox}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    {.name = "the selection onto the selection work file",
     .selection = true,
     .prepare = Prepare::Nothing,
     .answers = {"{sel}"},
     .expected = Join({{SaveDialog, SameFileBox}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    {.name = "an existing target and the answer No",
     .selection = false,
     .prepare = Prepare::TargetExists,
     .answers = {"yes", "{new}", "no"},
     .expected = Join({{WholeFileQuestion, SaveDialog, Overwrite("{new}")}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    {.name = "an existing target and the answer Yes",
     .selection = false,
     .prepare = Prepare::TargetExists,
     .answers = {"yes", "{new}", "yes"},
     .expected = Join({{WholeFileQuestion, SaveDialog, Overwrite("{new}")}, Saved}),
     .targetAfter = "{new}",
     .menu303After = 0,
     .changes = {{"{new}", "src"}}},
    {.name = "a copy source that cannot be opened",
     .selection = false,
     .prepare = Prepare::SourceGone,
     .answers = {"yes", "{new}"},
     .expected = Join({{WholeFileQuestion, SaveDialog, CannotOpenBox("{src}")}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    // The work file is kept by its full name, and the message names it so.
    {.name = "a selection whose work file is missing",
     .selection = true,
     .prepare = Prepare::SelectionWorkGone,
     .answers = {"{new}"},
     .expected = Join({{SaveDialog, CannotOpenBox("{sel}")}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    {.name = "a target in a folder that does not exist",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"yes", "{root}/none/x.m1a"},
     .expected =
         Join({{WholeFileQuestion, SaveDialog}, {"beep", "box owner=main \"Disk full ?\" \"Error\" 16"}, Failed}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {}},
    {.name = "a complete save of the whole file",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"yes", "{new}"},
     .expected = Join({{WholeFileQuestion, SaveDialog}, Saved}),
     .targetAfter = "{new}",
     .menu303After = 0,
     .changes = {{"{new}", "src"}}},
    {.name = "a complete save of the selection",
     .selection = true,
     .prepare = Prepare::Nothing,
     .answers = {"{new}"},
     .expected = Join({{SaveDialog}, Saved}),
     .targetAfter = "{new}",
     .menu303After = 0,
     .changes = {{"{new}", "sel"}}},
    {.name = "the selection onto the source itself",
     .selection = true,
     .prepare = Prepare::Nothing,
     .answers = {"{src}", "yes"},
     .expected = Join({{SaveDialog, Overwrite("{src}")}, Saved}),
     .targetAfter = "{src}",
     .menu303After = 0,
     .changes = {{"{src}", "sel"}}},
};

class SaveAsTest : public CommandTableTest {};

TEST_P(SaveAsTest, Case) { RunCase(CM_SAVE_AS); }

INSTANTIATE_TEST_SUITE_P(Situations, SaveAsTest,
                         ::testing::Combine(::testing::ValuesIn(SaveCases),
                                            ::testing::Values(FrameMode::Pattern, FrameMode::Exact)),
                         CaseName);

// A second save proposes the last target's name, and a copy whose size is a whole
// number of blocks ends with a read of nothing as a complete one.
class SaveAsBlocksTest : public AppTest {};

TEST_F(SaveAsBlocksTest, ProposesTheLastTargetAndCopiesWholeBlocks)
{
    for (std::size_t size : {std::size_t{2048}, std::size_t{4096}, std::size_t{4097}}) {
        SCOPED_TRACE(size);
        // The frames, then filler up to `size` (a copy over a filled buffer, where
        // GCC 12 at -O3 warns falsely of a vector's resize).
        const Bytes frames = ThreeFrames();
        ASSERT_LE(frames.size(), size);
        Bytes source(size, 0x5A);
        std::copy(frames.begin(), frames.end(), source.begin());
        WriteFile(root / "blocks.mp2", source);
        if (!app)
            Start();
        Open(root / "blocks.mp2");
        const std::string previous = Window().document.targetName;
        rec.AnswerBox(platform::IDYES);
        rec.AnswerFile((root / "copy.m1a").string());
        if (!previous.empty())
            rec.AnswerBox(platform::IDYES);
        Lines log = Command(CM_SAVE_AS);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[1],
                  transfertest::Expand(SaveDialog,
                                       {{"{earlier}", previous}, {"{save patterns}", "*.m1a"}, {"{save ext}", "m1a"}}));
        EXPECT_EQ(log.back(), "repaint");
        EXPECT_EQ(ReadFile(root / "copy.m1a"), source);
        EXPECT_EQ(Window().document.targetName, (root / "copy.m1a").string());
    }
}

// Save as of a whole source cut short since it was opened is no copy of what is
// left, by the byte-pattern rule as by exact frames: the box tells the frame the
// source now ends in, and no file is made.
TEST_F(SaveAsBlocksTest, AWholeSourceCutShortSinceItWasOpenedIsRefused)
{
    const Bytes source = ManyFrames(6000);
    WriteFile(root / "long.mp2", source);
    Start();
    Open(root / "long.mp2");
    std::filesystem::resize_file(root / "long.mp2", 18);
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile((root / "saved.m1a").string());
    const Lines log = Command(CM_SAVE_AS);
    // 18 bytes hold the three frame starts of ThreeFrames.
    const std::string box =
        "box owner=main \"Cannot read file " + (root / "long.mp2").string() + ": it ends in frame 3 !\" \"Error\" 16";
    EXPECT_NE(std::find(log.begin(), log.end(), box), log.end()) << ::testing::PrintToString(log);
    EXPECT_FALSE(std::filesystem::exists(root / "saved.m1a"));
    EXPECT_EQ(Window().document.targetName, "");
}

} // namespace
} // namespace korvane::testing
