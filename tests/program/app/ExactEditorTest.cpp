// SPDX-License-Identifier: GPL-2.0-or-later
// The small things of the window with Frames=exact: file dialogs in the source's
// folder, Append to's own title, a selection dialog that opens on the selection and
// whose Cancel keeps it, and the source's panel after an Append to.

#include "AppFixture.h"

#include "platform/ResourceTypes.h"
#include "program/transfer/FileDialogSettings.h"
#include "program/ui/GainDialog.h"

#include <algorithm>

namespace korvane::testing {
namespace {

using platform::RecordingBackend;

// `count` MPEG-1 Layer II frames: stereo 128 kbit/s, 417 bytes at 44.1 kHz or 384
// at 48 kHz, with bodies free of 0xFF.
Bytes LayerTwo(int count, bool at48 = false)
{
    Bytes frame(at48 ? 384 : 417, 0x55);
    frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = at48 ? 0x84 : 0x80, frame[3] = 0x00;
    Bytes all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

class ExactEditorTest : public AppTest {
protected:
    std::string WinIni() const override { return "[Telvask]\nPlayer=true\nFrames=exact\n"; }

    void SetUp() override
    {
        AppTest::SetUp();
        std::filesystem::create_directories(root / "music");
        source = root / "music" / "a.mp2";
        WriteFile(source, LayerTwo(40));
        Start();
        Open(source);
    }

    Lines Select(std::vector<RecordingBackend::DialogStep> steps)
    {
        rec.AnswerDialog(std::move(steps));
        return Command(CM_SET_SELECTION);
    }

    std::filesystem::path source;
};

TEST_F(ExactEditorTest, FileDialogsOpenInTheSourcesFolderAndAppendToSaysWhatItIs)
{
    const std::string filter = " filter=\"MPEG Audio files|*.m1a;*.mpa;*.mp2;*.mp3|All Files|*.*\" index=1";
    const std::string dir = " dir=" + platform::Quoted((root / "music").string());
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile(std::nullopt);
    Lines log = Command(CM_SAVE_AS);
    ASSERT_EQ(log.size(), 2u);
    // Save as proposes the usual extension of the source's layer.
    EXPECT_EQ(log[1], "save-file owner=main" + filter + " name=\"\" ext=\"mp2\" flags=0x0" + dir);

    rec.AnswerFile(std::nullopt);
    log = Command(CM_APPEND_TO);
    EXPECT_EQ(log, (Lines{"open-file owner=main" + filter + " name=\"\" ext=\"m1a\" flags=0x1000" + dir +
                          " title=\"Append to\""}));
}

// Before any source the open dialog opens in the folder the program was started in,
// and Save as of an MPEG-1 Layer III source proposes "mp3".
TEST(ExactDialogs, TheFirstOpenDialogStartsWhereTheProgramDidAndSaveAsProposesTheLayersExtension)
{
    Document document;
    document.frameMode = FrameMode::Exact;
    document.startFolder = "/home/user/music";
    platform::OPENFILENAME ofn;
    UseSourceFolder(ofn, document);
    EXPECT_EQ(ofn.initialDir, "/home/user/music");
    EXPECT_EQ(std::string(SaveExtensionOf(document)), "m1a") << "no source: the classic extension";
    document.sourceFacts.mode = FrameMode::Exact;
    document.sourceFacts.exact.found = true;
    for (const auto& [layer, extension] : {std::pair{1, "mp1"}, {2, "mp2"}, {3, "mp3"}}) {
        document.sourceFacts.exact.first.layer = layer;
        EXPECT_EQ(std::string(SaveExtensionOf(document)), extension);
    }
    document.frameMode = FrameMode::Pattern;
    EXPECT_EQ(std::string(SaveExtensionOf(document)), "m1a") << "the classic window";
    platform::OPENFILENAME classic;
    UseSourceFolder(classic, document);
    EXPECT_EQ(classic.initialDir, "");
}

TEST_F(ExactEditorTest, TheSelectionDialogOpensOnTheSelectionAndCancelKeepsIt)
{
    using R = RecordingBackend;
    Select({R::Set(ID_FIRST_FRAME, "5"), R::Set(ID_LAST_FRAME, "9"), R::Press(ID_SELECTION_OK)});
    ASSERT_EQ(Doc().Selection, (FrameRange{5, 9}));
    const Bytes held = ReadFile(Doc().SelectionWorkFile);

    Lines log = Select({R::Press(ID_SELECTION_CANCEL)});
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], "dlgtext 401 \"5\"");
    EXPECT_EQ(log[2], "dlgtext 402 \"9\"");
    EXPECT_EQ(Doc().Selection, (FrameRange{5, 9}));

    // Play selection writes another range; a Cancel then keeps that one, which is
    // what the work file holds now.
    Select({R::Set(ID_FIRST_FRAME, "2"), R::Set(ID_LAST_FRAME, "3"), R::Press(ID_PLAY_SELECTION),
            R::Set(ID_LAST_FRAME, "30"), R::Press(ID_SELECTION_CANCEL)});
    EXPECT_EQ(Doc().Selection, (FrameRange{2, 3}));
    EXPECT_NE(ReadFile(Doc().SelectionWorkFile), held);
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile).size(), 2u * 417u);
}

// Refused (another sampling rate) or done, the panel shows the source afterwards.
TEST_F(ExactEditorTest, ThePanelShowsTheSourceAfterAppendTo)
{
    const auto other = root / "music" / "other.mp2", same = root / "music" / "same.mp2";
    WriteFile(other, LayerTwo(3, true));
    WriteFile(same, LayerTwo(4));
    const std::int64_t sourceSize = Doc().header.fileSize;
    for (const auto& target : {other, same}) {
        SCOPED_TRACE(target.filename().string());
        rec.AnswerFile(target.string());
        rec.AnswerBox(platform::IDYES);
        Command(CM_APPEND_TO);
        EXPECT_EQ(Doc().header.fileSize, sourceSize);
        ASSERT_TRUE(Doc().shownFrame);
        EXPECT_EQ(Doc().shownFrame->sampleRate, 44100);
    }
    EXPECT_EQ(ReadFile(same).size(), 44u * 417u) << "the append was done";
}

// The gain dialog takes exactly one of its two fields, as a number.
TEST(GainDialog, TakesADecibelChangeOrALoudness)
{
    struct Case {
        const char *decibels, *loudness;
        std::optional<GainRequest> request;
    };
    const Case cases[] = {
        {"3", "", GainRequest{false, 3}},
        {" -1.5 ", "", GainRequest{false, -1.5}},
        {"", "-23", GainRequest{true, -23}},
        {"  ", "-18.5", GainRequest{true, -18.5}},
        {"", "", std::nullopt},
        {"3", "-18", std::nullopt},
        {"3 dB", "", std::nullopt},
        {"", "loud", std::nullopt},
        {"inf", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decibels) + " / " + c.loudness);
        const std::optional<GainRequest> read = ReadGainRequest(c.decibels, c.loudness);
        ASSERT_EQ(read.has_value(), c.request.has_value());
        if (read) {
            EXPECT_EQ(read->normalize, c.request->normalize);
            EXPECT_EQ(read->value, c.request->value);
        }
    }
}

// The menu of the window with the exact engine: the pattern rule's items and the
// overview, each with one handler, and the overview's key in the table.
TEST(ExactMenu, EveryItemHasOneHandlerAndTheOverviewItsKey)
{
    const auto* menu = platform::FindMenuResource("MAIN_MENU_EXACT");
    ASSERT_NE(menu, nullptr);
    std::vector<int> commands;
    std::vector<std::string> labels;
    for (const auto& popup : menu->popups)
        for (const auto& item : popup.items)
            if (!item.separator) {
                commands.push_back(item.command);
                labels.push_back(item.label);
            }
    // clang-format off
    EXPECT_EQ(commands, (std::vector<int>{201, 202, 304, 316, 317, 318, 319, 24340,
                                          314, 315, 313, 326, 327, 328, 301, 306, 302, 303, 307,
                                          308, 309, 310, 311, 312, 320, 321, 322, 323, 324, 325,
                                          305, 300}));
    // clang-format on
    EXPECT_EQ(labels[15], "&Overview ...\tCtrl+E");
    for (int command : commands) {
        SCOPED_TRACE(command);
        int bound = 0;
        for (auto table : {EditorWindow::CommandTable(), EditorWindow::ExactCommandTable()})
            bound += static_cast<int>(
                std::count_if(table.begin(), table.end(), [&](const auto& row) { return row.id == command; }));
        EXPECT_EQ(bound, command == platform::CM_EXIT ? 0 : 1);
    }
    const auto* keys = platform::FindAcceleratorResource("ACCELERATORS_EXACT");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(std::count_if(keys->begin(), keys->end(),
                            [](const auto& key) { return key.key == 5 && key.command == CM_OVERVIEW; }),
              1);
}

} // namespace
} // namespace korvane::testing
