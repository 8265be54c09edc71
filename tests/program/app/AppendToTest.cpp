// SPDX-License-Identifier: GPL-2.0-or-later
// Append to on the recording backend: the dialog, the probe of the target, the
// questions, the locked copy and the replacement, in order, and what became of every
// file.

#include "program/transfer/CommandCase.h"

namespace korvane::testing {
namespace {

const std::string OpenDialog = "open-file owner=main filter=\"MPEG Audio files|*.m1a;*.mpa;*.mp2|All Files|*.*\" "
                               "index=1 name=\"{earlier}\" ext=\"m1a\" flags=0x1000";
const std::string WholeFileQuestion =
    "box owner=main \"No source selection active. Appending whole file ?\" \"Information\" 36";
// The dialog, the probe's busy cursor, Play target enabled and the repaint.
const Lines Accepted = Join({{OpenDialog}, BusyCopy, {"menu 303 enabled", "repaint"}});
// The append's probe of the locked target, then its copy.
const Lines BothStages = Join({BusyCopy, BusyCopy});

const CommandCase AppendCases[] = {
    {"the dialog cancelled", false, Prepare::Nothing, {"cancel"}, {OpenDialog}, "{earlier}", 0, {}},
    {"a target that is not MPEG-1 audio",
     false,
     Prepare::Nothing,
     {"{notes}"},
     Join(
         {{OpenDialog},
          BusyCopy,
          {"beep", "box owner=main \"This is not a MPEG-1 Audio file !\" \"Error\" 16", "menu 303 grayed", "repaint"}}),
     "",
     1,
     {},
     "notes"},
    {"no selection and the answer No",
     false,
     Prepare::Nothing,
     {"{other}", "no"},
     Join({Accepted, {WholeFileQuestion}}),
     "{other}",
     0,
     {},
     "other"},
    {"the source chosen as target",
     false,
     Prepare::Nothing,
     {"{src}", "yes"},
     Join({Accepted, {WholeFileQuestion, SameFileBox}}),
     "{src}",
     0,
     {}},
    {"the source chosen as target with a selection active",
     true,
     Prepare::Nothing,
     {"{src}"},
     Join({Accepted, {SameFileBox}}),
     "{src}",
     0,
     {}},
    {"a symbolic link to the source",
     false,
     Prepare::SymlinkToSource,
     {"{link}", "yes"},
     Join({Accepted, {WholeFileQuestion, SameFileBox}}),
     "{link}",
     0,
     {}},
    {"a hard link of the source",
     true,
     Prepare::HardLinkToSource,
     {"{link}"},
     Join({Accepted, {SameFileBox}}),
     "{link}",
     0,
     {}},
    // The first stage would empty the very file it reads.
    {"the append work file as target",
     false,
     Prepare::AppendWorkHoldsAudio,
     {"{work}", "yes"},
     Join({Accepted, {WholeFileQuestion, SameFileBox}}),
     "{work}",
     0,
     {},
     "other"},
    {"the selection work file as target",
     true,
     Prepare::Nothing,
     {"{sel}"},
     Join({Accepted, {SameFileBox}}),
     "{sel}",
     0,
     {},
     "sel"},
    {"a selection whose work file is missing",
     true,
     Prepare::SelectionWorkGone,
     {"{other}"},
     Join({Accepted, {CannotOpenBox("{sel}")}}),
     "{other}",
     0,
     {{"{work}", "gone"}},
     "other"},
    {"a complete append of the whole source",
     false,
     Prepare::Nothing,
     {"{other}", "yes"},
     Join({Accepted, {WholeFileQuestion}, BothStages}),
     "{other}",
     0,
     {{"{other}", "other+src"}, {"{work}", "gone"}},
     "other"},
    {"a complete append of the selection",
     true,
     Prepare::Nothing,
     {"{other}"},
     Join({Accepted, BothStages}),
     "{other}",
     0,
     {{"{other}", "other+sel"}, {"{work}", "gone"}},
     "other"},
    // The target is rebuilt beside itself; an append work file an earlier run left
    // is neither read nor changed.
    {"a complete append beside what an earlier failure left",
     false,
     Prepare::StaleAppendWork,
     {"{other}", "yes"},
     Join({Accepted, {WholeFileQuestion}, BothStages}),
     "{other}",
     0,
     {{"{other}", "other+src"}},
     "other"},
};

class AppendToTest : public CommandTableTest {};

TEST_P(AppendToTest, Case) { RunCase(CM_APPEND_TO); }

INSTANTIATE_TEST_SUITE_P(Situations, AppendToTest, ::testing::ValuesIn(AppendCases), CaseName);

} // namespace
} // namespace korvane::testing
