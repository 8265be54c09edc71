// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The tables of Save as and Append to on the recording backend. Each case sets up
// the document (a source open, a selection or none, files prepared around it),
// scripts the answers of the questions and dialogs, runs the command and compares
// the whole logged sequence, the target name and Play target's menu state, and
// every file under the test's folder against what it was before. Every case runs
// under both frame rules: the window's default pattern rule and Frames=exact, on
// files whose frames both rules find alike.

#include "engine/frames/FrameEngine.h"
#include "program/app/AppFixture.h"
#include "program/transfer/TransferTesting.h"
#include "program/ui/Overview.h"

#include <unistd.h>

namespace korvane::testing {

using namespace transfertest;

enum class Prepare {
    Nothing,
    SymlinkToSource,      // {link} is a symbolic link to the source
    HardLinkToSource,     // {link} is a hard link of the source
    SourceGone,           // the source is removed after it was opened
    SelectionWorkGone,    // the selection work file is removed after the selection
    TargetExists,         // {new} exists, holding other's bytes
    StaleAppendWork,      // an earlier failure left junk in the append work file
    AppendWorkHoldsAudio, // an earlier failure left a copy of other in the append work file
};

struct CommandCase {
    const char* name;
    bool selection; // frames 2 to 3 chosen through the selection dialog first
    Prepare prepare;
    // Scripted answers in the order they are asked for: "yes", "no", "cancel" for a
    // file dialog, anything else is the file name a file dialog returns.
    std::vector<std::string> answers;
    Lines expected;
    std::string targetAfter;
    int menu303After;
    // The files that change: "{new}" -> "src", "other+src", or "gone".
    std::map<std::string, std::string> changes;
    // Whose size the panel shows afterwards ("src", "other", "notes").
    const char* headerOf = "src";
};

// gtest names a failing case by its text rather than by its bytes.
inline void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

using RuledCase = std::tuple<CommandCase, FrameMode>;

// A line of a table that stands for the busy cursors of an append's work, which
// differ by rule: the pattern rule probes the locked target and then copies both
// files; the exact engine, which analysed the target when it was chosen, reads a
// selection's frames and then writes the joined frames.
inline const std::string AppendWork = "{append work}";

inline Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline const std::string SameFileBox = "box owner=main \"Cannot overwrite source file !\" \"Information\" 64";
inline const Lines BusyCopy{"cursor wait", "cursor arrow"};

inline std::string CannotOpenBox(const std::string& name)
{
    return "box owner=main \"Cannot read/create file " + name + " !\" \"Information\" 16";
}

inline std::string CaseName(const ::testing::TestParamInfo<RuledCase>& info)
{
    std::string name = std::get<1>(info.param) == FrameMode::Exact ? "exact_" : "pattern_";
    for (const char* c = std::get<0>(info.param).name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// `count` MPEG-1 Layer II frames, 44.1 kHz stereo at 128 kbit/s, whose bodies hold
// no byte of 0xF0 or more: both rules find exactly these frames.
inline Bytes RealFrames(int count, std::uint8_t fill)
{
    Bytes frame(417, fill);
    frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0x80, frame[3] = 0x00;
    Bytes all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

class CommandTableTest : public AppTest, public ::testing::WithParamInterface<RuledCase> {
protected:
    bool Exact() const { return std::get<1>(GetParam()) == FrameMode::Exact; }
    std::string WinIni() const override
    {
        return Exact() ? "[Telvask]\nPlayer=true\nFrames=exact\n" : AppTest::WinIni();
    }
    // The source: three frames. The pattern rule's own small frames, or frames the
    // exact engine takes as a stream too.
    Bytes Source() const { return Exact() ? RealFrames(3, 0x11) : ThreeFrames(); }

    void SetUp() override
    {
        AppTest::SetUp();
        WriteFile(root / "src.mp2", Source());
        // Another MPEG-1 audio file. For the pattern rule Layer III where the source
        // is Layer II: they are joined without a question; for the exact engine a
        // stream of the source's kind, which it joins.
        if (Exact())
            WriteFile(root / "other.mp2", RealFrames(2, 0x22));
        else
            WriteFile(root / "other.mp2", {0xFF, 0xFB, 0x90, 0x64, 0xAA, 0xBB, 0xCC, 0xFF, 0xFB, 0x90, 0x64, 0xDD});
        WriteText(root / "notes.txt", "just some words, no audio here\n");
        Start();
        Open(root / "src.mp2");
    }

    Names TheNames() const
    {
        return {{"{root}", root.string()},
                {"{src}", (root / "src.mp2").string()},
                {"{other}", (root / "other.mp2").string()},
                {"{notes}", (root / "notes.txt").string()},
                {"{new}", (root / "new.m1a").string()},
                {"{link}", (root / "link.mp2").string()},
                {"{earlier}", (root / "earlier.m1a").string()},
                {"{sel}", Doc().SelectionWorkFile},
                {"{work}", Doc().AppendWorkFile},
                {"{open patterns}", Exact() ? "*.m1a;*.mpa;*.mp2;*.mp3" : "*.m1a;*.mpa;*.mp2"},
                {"{save patterns}", Exact() ? "*.m1a;*.mpa;*.mp2;*.mp3" : "*.m1a"},
                // Save as proposes the layer's usual extension beyond the classic window.
                {"{save ext}", Exact() ? "mp2" : "m1a"}};
    }

    void Select()
    {
        rec.AnswerDialog({platform::RecordingBackend::Set(ID_FIRST_FRAME, "2"),
                          platform::RecordingBackend::Set(ID_LAST_FRAME, "3"),
                          platform::RecordingBackend::Press(ID_SELECTION_OK)});
        Command(CM_SET_SELECTION);
        ASSERT_TRUE(Doc().Selection.IsActive());
    }

    void PrepareFiles(Prepare prepare)
    {
        const Names names = TheNames();
        auto name = [&](const char* key) { return names.at(key); };
        switch (prepare) {
        case Prepare::Nothing: break;
        case Prepare::SymlinkToSource: ASSERT_EQ(::symlink(name("{src}").c_str(), name("{link}").c_str()), 0); break;
        case Prepare::HardLinkToSource: ASSERT_EQ(::link(name("{src}").c_str(), name("{link}").c_str()), 0); break;
        case Prepare::SourceGone: ASSERT_EQ(::unlink(name("{src}").c_str()), 0); break;
        case Prepare::SelectionWorkGone: ASSERT_EQ(::unlink(name("{sel}").c_str()), 0); break;
        case Prepare::TargetExists: WriteFile(name("{new}"), ReadFile(name("{other}"))); break;
        case Prepare::AppendWorkHoldsAudio: WriteFile(name("{work}"), ReadFile(name("{other}"))); break;
        case Prepare::StaleAppendWork: WriteText(name("{work}"), std::string(5000, 'j')); break;
        }
    }

    // Runs the case's command and checks everything it says.
    void RunCase(int command)
    {
        const CommandCase& c = std::get<0>(GetParam());
        if (c.selection) {
            ASSERT_NO_FATAL_FAILURE(Select());
        }
        ASSERT_NO_FATAL_FAILURE(PrepareFiles(c.prepare));
        const Names names = TheNames();
        EditorWindow& w = Window();
        w.document.targetName = names.at("{earlier}");
        platform::EnableMenuItem(w.Attr.menu, CM_PLAY_TARGET, platform::MF_ENABLED);

        std::map<std::string, Bytes> contents{{"src", Source()},
                                              {"other", ReadFile(names.at("{other}"))},
                                              {"notes", ReadFile(names.at("{notes}"))},
                                              {"sel", ReadFile(names.at("{sel}"))}};
        for (const std::string& answer : c.answers) {
            if (answer == "yes")
                rec.AnswerBox(platform::IDYES);
            else if (answer == "no")
                rec.AnswerBox(platform::IDNO);
            else if (answer == "cancel")
                rec.AnswerFile(std::nullopt);
            else
                rec.AnswerFile(Expand(answer, names));
        }

        // The overview's background work opens and closes descriptors of its own while
        // it decodes: it ends before the descriptors are counted.
        if (Overview* overview = w.OverviewWindow())
            overview->WaitForLevels();
        const Snapshot before = TakeSnapshot(root);
        const int descriptors = OpenDescriptors();
        Lines expected;
        for (const std::string& line : c.expected) {
            if (line != AppendWork) {
                expected.push_back(line);
                continue;
            }
            for (int stage = 0; stage < (!Exact() || c.selection ? 2 : 1); ++stage)
                expected.insert(expected.end(), {"cursor wait", "cursor arrow"});
        }
        Lines expandedLines = Expand(expected, names);
        // With exact frames the file dialogs open in the source's folder, and Append to's
        // is titled by its command.
        if (Exact()) {
            const std::string& source = names.at("{src}");
            const std::string folder = source.substr(0, source.rfind('/'));
            for (std::string& line : expandedLines) {
                if (line.rfind("open-file ", 0) != 0 && line.rfind("save-file ", 0) != 0)
                    continue;
                line += " dir=\"" + folder + "\"";
                if (command == CM_APPEND_TO)
                    line += " title=\"Append to\"";
            }
        }
        EXPECT_EQ(Command(command), expandedLines);
        if (Overview* overview = w.OverviewWindow())
            overview->WaitForLevels();
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
        EXPECT_EQ(w.document.targetName, Expand(c.targetAfter, names));
        EXPECT_EQ(MenuState(CM_PLAY_TARGET), c.menu303After);
        // With exact frames the panel shows the source again after an Append to; the
        // byte-pattern window keeps the header its probe of the target read.
        const std::string headerOf = Exact() ? "src" : c.headerOf;
        EXPECT_EQ(w.document.header.fileSize, static_cast<std::int64_t>(contents.at(headerOf).size()));

        std::map<std::string, std::optional<Bytes>> changes;
        for (const auto& [file, expression] : c.changes) {
            std::optional<Bytes> content;
            if (expression != "gone") {
                content = Bytes{};
                for (std::size_t from = 0; from <= expression.size();) {
                    std::size_t plus = std::min(expression.find('+', from), expression.size());
                    *content = *content + contents.at(expression.substr(from, plus - from));
                    from = plus + 1;
                }
            }
            changes[Expand(file, names)] = content;
        }
        ExpectFolder(before, TakeSnapshot(root), changes);
    }
};

} // namespace korvane::testing
