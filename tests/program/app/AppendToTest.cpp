// SPDX-License-Identifier: GPL-2.0-or-later
// Append to on the recording backend: the dialog, the probe of the target, the
// questions, the locked copy and the replacement, in order, and what became of every
// file.

#include "program/transfer/CommandCase.h"

#include "SmallDisk.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace korvane::testing {
namespace {

// Checks the append command by the calls it logs and the files it leaves. A table of situations
// runs under both frame rules: each row scripts the answers in the order they are asked for, gives
// the expected log and lists the files that should differ afterwards. The log pieces are shared by
// the rows, so a change in the dialog or the probe is made in one place. A second fixture skips
// the table and looks at real files for what a log cannot show: mode bits, extended attributes,
// hard links and a source on a read-only mount.
const std::string OpenDialog = "open-file owner=main filter=\"MPEG Audio files|{open patterns}|All Files|*.*\" "
                               "index=1 name=\"{earlier}\" ext=\"m1a\" flags=0x1000";
// The rows expect this box only when no selection is active and the target has passed the probe,
// and its answer is then the second one scripted. With a selection there is no question, so those
// rows script the file name alone.
const std::string WholeFileQuestion =
    "box owner=main \"No source selection active. Appending whole file ?\" \"Information\" 36";
// The dialog, the probe's busy cursor, Play target enabled and the repaint.
const Lines Accepted = Join({{OpenDialog}, BusyCopy, {"menu 303 enabled", "repaint"}});
// The append's own work, by the rule.
const Lines BothStages = {AppendWork};

// The rows differ in where the command stops. Cancelling keeps the earlier target name, a failed
// probe empties it and leaves item 303 at 1, and later refusals keep the new name with the item at
// 0. The same-file box follows the whole-file question, so choosing the source without a selection
// still needs a yes first. An empty changes list means that no file should differ. On success the
// target holds its old bytes and then the addition, as in other+src.
const CommandCase AppendCases[] = {
    {.name = "the dialog cancelled",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"cancel"},
     .expected = {OpenDialog},
     .targetAfter = "{earlier}",
     .menu303After = 0,
     .changes = {}},
    {.name = "a target that is not MPEG-1 audio",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"{notes}"},
     .expected = Join(
         {{OpenDialog},
          BusyCopy,
          {"beep", "box owner=main \"This is not a MPEG-1 Audio file !\" \"Error\" 16", "menu 303 grayed", "repaint"}}),
     .targetAfter = "",
     .menu303After = 1,
     .changes = {},
     .headerOf = "notes"},
    {.name = "no selection and the answer No",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"{other}", "no"},
     .expected = Join({Accepted, {WholeFileQuestion}}),
     .targetAfter = "{other}",
     .menu303After = 0,
     .changes = {},
     .headerOf = "other"},
    {.name = "the source chosen as target",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"{src}", "yes"},
     .expected = Join({Accepted, {WholeFileQuestion, SameFileBox}}),
     .targetAfter = "{src}",
     .menu303After = 0,
     .changes = {}},
    {.name = "the source chosen as target with a selection active",
     .selection = true,
     .prepare = Prepare::Nothing,
     .answers = {"{src}"},
     .expected = Join({Accepted, {SameFileBox}}),
     .targetAfter = "{src}",
     .menu303After = 0,
     .changes = {}},
    {.name = "a symbolic link to the source",
     .selection = false,
     .prepare = Prepare::SymlinkToSource,
     .answers = {"{link}", "yes"},
     .expected = Join({Accepted, {WholeFileQuestion, SameFileBox}}),
     .targetAfter = "{link}",
     .menu303After = 0,
     .changes = {}},
    {.name = "a hard link of the source",
     .selection = true,
     .prepare = Prepare::HardLinkToSource,
     .answers = {"{link}"},
     .expected = Join({Accepted, {SameFileBox}}),
     .targetAfter = "{link}",
     .menu303After = 0,
     .changes = {}},
    // The first stage would empty the very file it reads.
    {.name = "the append work file as target",
     .selection = false,
     .prepare = Prepare::AppendWorkHoldsAudio,
     .answers = {"{work}", "yes"},
     .expected = Join({Accepted, {WholeFileQuestion, SameFileBox}}),
     .targetAfter = "{work}",
     .menu303After = 0,
     .changes = {},
     .headerOf = "other"},
    {.name = "the selection work file as target",
     .selection = true,
     .prepare = Prepare::Nothing,
     .answers = {"{sel}"},
     .expected = Join({Accepted, {SameFileBox}}),
     .targetAfter = "{sel}",
     .menu303After = 0,
     .changes = {},
     .headerOf = "sel"},
    {.name = "a selection whose work file is missing",
     .selection = true,
     .prepare = Prepare::SelectionWorkGone,
     .answers = {"{other}"},
     .expected = Join({Accepted, {CannotOpenBox("{sel}")}}),
     .targetAfter = "{other}",
     .menu303After = 0,
     .changes = {{"{work}", "gone"}},
     .headerOf = "other"},
    {.name = "a complete append of the whole source",
     .selection = false,
     .prepare = Prepare::Nothing,
     .answers = {"{other}", "yes"},
     .expected = Join({Accepted, {WholeFileQuestion}, BothStages}),
     .targetAfter = "{other}",
     .menu303After = 0,
     .changes = {{"{other}", "other+src"}, {"{work}", "gone"}},
     .headerOf = "other"},
    {.name = "a complete append of the selection",
     .selection = true,
     .prepare = Prepare::Nothing,
     .answers = {"{other}"},
     .expected = Join({Accepted, BothStages}),
     .targetAfter = "{other}",
     .menu303After = 0,
     .changes = {{"{other}", "other+sel"}, {"{work}", "gone"}},
     .headerOf = "other"},
    // The target is rebuilt beside itself; an append work file an earlier run left
    // is neither read nor changed.
    {.name = "a complete append beside what an earlier failure left",
     .selection = false,
     .prepare = Prepare::StaleAppendWork,
     .answers = {"{other}", "yes"},
     .expected = Join({Accepted, {WholeFileQuestion}, BothStages}),
     .targetAfter = "{other}",
     .menu303After = 0,
     .changes = {{"{other}", "other+src"}},
     .headerOf = "other"},
};

// Adds nothing to the shared table fixture; the separate type gives these cases their own suite
// name, to which the instantiation binds.
class AppendToTest : public CommandTableTest {};

TEST_P(AppendToTest, Case) { RunCase(CM_APPEND_TO); }

// Combine pairs the 13 rows with both rules, which makes 26 tests, so a row added to the table
// must hold under either rule.
INSTANTIATE_TEST_SUITE_P(Situations, AppendToTest,
                         ::testing::Combine(::testing::ValuesIn(AppendCases),
                                            ::testing::Values(FrameMode::Pattern, FrameMode::Exact)),
                         CaseName);

// What the append keeps and refuses under either rule, on a target both rules take
// alike: the target's attributes, a target whose other names would keep its old
// bytes, and an addition this user may only read.
class AppendRulesTest : public AppTest, public ::testing::WithParamInterface<FrameMode> {
protected:
    // The override replaces the whole text instead of adding to it, so the exact variant has to
    // repeat the section and the Player key. The pattern variant runs on the fixture's default
    // settings.
    std::string WinIni() const override
    {
        return GetParam() == FrameMode::Exact ? "[Telvask]\nPlayer=true\nFrames=exact\n" : AppTest::WinIni();
    }

    // Appends the whole source to `target` and returns the last lines logged.
    Lines AppendWhole(const std::filesystem::path& target)
    {
        // Both answers are queued before the command, which asks for them while it runs. The Yes
        // is for the whole-file question, which comes up because these tests make no selection.
        rec.AnswerFile(target.string());
        rec.AnswerBox(platform::IDYES);
        return Command(CM_APPEND_TO);
    }
};

// Two rounds on one path: first a plain target that must be replaced with its attributes intact,
// then the same path with a second hard link, which must be refused.
TEST_P(AppendRulesTest, TheTargetKeepsItsAttributesAndOtherNamesAreNotLeftBehind)
{
    const Bytes source = RealFrames(3, 0x11), old = RealFrames(2, 0x22);
    WriteFile(root / "src.mp2", source);
    const std::filesystem::path target = root / "target.mp2", other = root / "other-name.mp2";
    Start();
    Open(root / "src.mp2");

    WriteFile(target, old);
    // chmod sets the bits whatever the umask is. 0640 is not the usual mode of a new file, so a
    // replacement that did not copy the mode would show.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // Only the four letters are stored, without a terminating zero. The file system under the test
    // folder must support user attributes, or the test stops here with the system's reason.
    ASSERT_EQ(::setxattr(target.c_str(), "user.korvane.note", "kept", 4, 0), 0) << std::strerror(errno);
    Lines log = AppendWhole(target);
    EXPECT_EQ(std::count(log.begin(), log.end(), "beep"), 0) << log.back();
    EXPECT_EQ(ReadFile(target), old + source);
    // Zero-filled because the stored value has no terminator: the four bytes read are followed by
    // a zero, which the string comparison needs.
    char note[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.korvane.note", note, sizeof note), 4);
    EXPECT_STREQ(note, "kept");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file type, which st_mode also carries, and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // The first round left five frames in the target, so the old two are written again before the
    // link gives them a second name.
    WriteFile(target, old);
    ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
    log = AppendWhole(target);
    // Guards the step back by two from the end, which would be undefined on a shorter log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Lines(log.end() - 2, log.end()),
              (Lines{"beep", "box owner=main \"" + target.string() +
                                 " has other hard links; it is left as it is, since only this name would get the new "
                                 "bytes\" \"Error\" 16"}));
    // Both names must be checked: writing in place would change both, while replacing the file
    // would change the target and leave the other name with the old bytes.
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(ReadFile(other), old);
}

TEST_P(AppendRulesTest, AnAdditionThisUserMayOnlyReadIsAppended)
{
    // The source lies on a file system mounted read-only, owned by another user and
    // readable by all: nobody, root included, may open it for writing.
    test::SmallDisk disk(root / "ro", "1m");
    // Mounting needs rights that not every machine grants, so the test is skipped there with the
    // reason and does not fail.
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    const Bytes source = RealFrames(3, 0x11), old = RealFrames(2, 0x22);
    const std::filesystem::path addition = disk.Path() / "src.mp2", target = root / "target.mp2";
    WriteFile(addition, source);
    // Content, mode and owner are all set before the remount, since a read-only file system
    // refuses each of these changes.
    ASSERT_EQ(::chmod(addition.c_str(), 0444), 0);
    // Giving a file to another user needs privilege, so an ordinary user leaves the owner as it
    // is.
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(addition.c_str(), 65534, 65534), 0);
    }
    // A remount changes only the flags of the existing mount, so source and type may be null. Mode
    // 0444 alone would not stop root from opening the file for writing; the read-only mount does.
    ASSERT_EQ(::mount(nullptr, disk.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    // The target lies outside the small disk, because its folder must stay writable for the
    // append.
    WriteFile(target, old);
    Start();
    Open(addition);
    // Makes sure the source was read and recognised, so that a later failure points to the append
    // and not to the opening.
    ASSERT_TRUE(Doc().sourceFacts.isMpeg);
    const Lines log = AppendWhole(target);
    EXPECT_EQ(std::count(log.begin(), log.end(), "beep"), 0) << log.back();
    EXPECT_EQ(ReadFile(target), old + source);
    EXPECT_EQ(ReadFile(addition), source);
}

// Names the two variants by their rule; without the function they would be listed as 0 and 1.
INSTANTIATE_TEST_SUITE_P(Rules, AppendRulesTest, ::testing::Values(FrameMode::Pattern, FrameMode::Exact),
                         [](const ::testing::TestParamInfo<FrameMode>& info) {
                             return info.param == FrameMode::Exact ? "exact" : "pattern";
                         });

} // namespace
} // namespace korvane::testing
