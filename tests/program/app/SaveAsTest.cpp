// SPDX-License-Identifier: GPL-2.0-or-later
// Save as on the recording backend: every question, message, beep, menu change and
// repaint in order, and what became of every file.

#include "program/transfer/CommandCase.h"

namespace korvane::testing {
namespace {

const std::string WholeFileQuestion =
    "box owner=main \"No source selection active. Saving whole file ?\" \"Information\" 36";
const std::string SaveDialog = "save-file owner=main filter=\"MPEG Audio files|{save patterns}|All Files|*.*\" index=1 "
                               "name=\"{earlier}\" ext=\"m1a\" flags=0x0";

// After CopyWithConfirm said false: the beep of its own, Play target grayed, repaint.
const Lines Failed{"beep", "menu 303 grayed", "repaint"};
const Lines Saved = Join({BusyCopy, {"menu 303 enabled", "repaint"}});

std::string Overwrite(const std::string& file)
{
    return "box owner=main \"File " + file + " already exists. Overwrite ?\" \"Information\" 36";
}

const CommandCase SaveCases[] = {
    {"no selection and the answer No", false, Prepare::Nothing, {"no"}, {WholeFileQuestion}, "{earlier}", 0, {}},
    {"the dialog cancelled",
     false,
     Prepare::Nothing,
     {"yes", "cancel"},
     {WholeFileQuestion, SaveDialog},
     "{earlier}",
     0,
     {}},
    {"the whole file onto the source's own name",
     false,
     Prepare::Nothing,
     {"yes", "{src}"},
     Join({{WholeFileQuestion, SaveDialog, SameFileBox}, Failed}),
     "",
     1,
     {}},
    {"the source's name written another way",
     false,
     Prepare::Nothing,
     {"yes", "{root}//src.mp2"},
     Join({{WholeFileQuestion, SaveDialog, SameFileBox}, Failed}),
     "",
     1,
     {}},
    {"a symbolic link to the source",
     false,
     Prepare::SymlinkToSource,
     {"yes", "{link}"},
     Join({{WholeFileQuestion, SaveDialog, SameFileBox}, Failed}),
     "",
     1,
     {}},
    {"a hard link of the source",
     false,
     Prepare::HardLinkToSource,
     {"yes", "{link}"},
     Join({{WholeFileQuestion, SaveDialog, SameFileBox}, Failed}),
     "",
     1,
     {}},
    {"the selection onto the selection work file",
     true,
     Prepare::Nothing,
     {"{sel}"},
     Join({{SaveDialog, SameFileBox}, Failed}),
     "",
     1,
     {}},
    {"an existing target and the answer No",
     false,
     Prepare::TargetExists,
     {"yes", "{new}", "no"},
     Join({{WholeFileQuestion, SaveDialog, Overwrite("{new}")}, Failed}),
     "",
     1,
     {}},
    {"an existing target and the answer Yes",
     false,
     Prepare::TargetExists,
     {"yes", "{new}", "yes"},
     Join({{WholeFileQuestion, SaveDialog, Overwrite("{new}")}, Saved}),
     "{new}",
     0,
     {{"{new}", "src"}}},
    {"a copy source that cannot be opened",
     false,
     Prepare::SourceGone,
     {"yes", "{new}"},
     Join({{WholeFileQuestion, SaveDialog, CannotOpenBox("{src}")}, Failed}),
     "",
     1,
     {}},
    // The work file is kept by its full name, and the message names it so.
    {"a selection whose work file is missing",
     true,
     Prepare::SelectionWorkGone,
     {"{new}"},
     Join({{SaveDialog, CannotOpenBox("{sel}")}, Failed}),
     "",
     1,
     {}},
    {"a target in a folder that does not exist",
     false,
     Prepare::Nothing,
     {"yes", "{root}/none/x.m1a"},
     Join({{WholeFileQuestion, SaveDialog}, {"beep", "box owner=main \"Disk full ?\" \"Error\" 16"}, Failed}),
     "",
     1,
     {}},
    {"a complete save of the whole file",
     false,
     Prepare::Nothing,
     {"yes", "{new}"},
     Join({{WholeFileQuestion, SaveDialog}, Saved}),
     "{new}",
     0,
     {{"{new}", "src"}}},
    {"a complete save of the selection",
     true,
     Prepare::Nothing,
     {"{new}"},
     Join({{SaveDialog}, Saved}),
     "{new}",
     0,
     {{"{new}", "sel"}}},
    {"the selection onto the source itself",
     true,
     Prepare::Nothing,
     {"{src}", "yes"},
     Join({{SaveDialog, Overwrite("{src}")}, Saved}),
     "{src}",
     0,
     {{"{src}", "sel"}}},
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
        Bytes source = ThreeFrames();
        source.resize(size, 0x5A);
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
        EXPECT_EQ(log[1], transfertest::Expand(SaveDialog, {{"{earlier}", previous}, {"{save patterns}", "*.m1a"}}));
        EXPECT_EQ(log.back(), "repaint");
        EXPECT_EQ(ReadFile(root / "copy.m1a"), source);
        EXPECT_EQ(Window().document.targetName, (root / "copy.m1a").string());
    }
}

} // namespace
} // namespace korvane::testing
