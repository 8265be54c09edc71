// SPDX-License-Identifier: GPL-2.0-or-later
// Save as and Append to on real MP2 files made by twolame at test time: what they
// write is compared byte for byte with what it must be, and the frame scanner finds
// in a joined file exactly the frames of its two parts.

#include "program/transfer/CommandCase.h"

#include "engine/pattern/FrameScanner.h"

#include "TestSupport.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

class RealFilesTest : public AppTest {
protected:
    // An MP2 file from twolame; empty with a reason in `why` when it cannot be made.
    std::string Encode(const test::TempDir& dir, int sampleRate, int channels, const std::string& bitrate,
                       std::string& why)
    {
        if (!test::FindProgram("twolame")) {
            why = "twolame is not installed (Debian package twolame)";
            return {};
        }
        std::optional<std::string> wav = test::MakeWav(dir, why, sampleRate, channels);
        if (!wav)
            return {};
        const std::string out = dir.File("tones-" + std::to_string(sampleRate) + ".mp2");
        test::RunResult made =
            test::Run({"twolame", "--quiet", "-b", bitrate, "-m", channels == 1 ? "m" : "s", *wav, out});
        if (made.status != 0) {
            why = "twolame failed: " + made.err;
            return {};
        }
        return out;
    }

    static std::int32_t Frames(const std::string& name)
    {
        std::int32_t count = 0, first = 0, last = 0;
        std::int64_t size = 0;
        (void)CountFrames(name, count, size, first, last);
        return count;
    }

    test::TempDir encoded;
};

TEST_F(RealFilesTest, SavedAndAppendedBytesAreExact)
{
    std::string why;
    const std::string stereo = Encode(encoded, 44100, 2, "192", why);
    if (stereo.empty())
        GTEST_SKIP() << why;
    const std::string mono = Encode(encoded, 48000, 1, "96", why);
    if (mono.empty())
        GTEST_SKIP() << why;
    const fs::path source = root / "tones.mp2", target = root / "other.mp2";
    fs::copy_file(stereo, source);
    fs::copy_file(mono, target);
    const Bytes sourceBytes = ReadFile(source), targetBytes = ReadFile(target);
    ASSERT_GT(Frames(source.string()), 100);

    Start();
    Open(source);
    // The whole source saved, then appended to a file of another sampling frequency
    // and channel count: joined without a question about them.
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile((root / "copy.mp2").string());
    EXPECT_EQ(Command(CM_SAVE_AS).back(), "repaint");
    EXPECT_EQ(ReadFile(root / "copy.mp2"), sourceBytes);

    rec.AnswerFile(target.string());
    rec.AnswerBox(platform::IDYES);
    Command(CM_APPEND_TO);
    EXPECT_EQ(ReadFile(target), targetBytes + sourceBytes);
    EXPECT_EQ(Frames(target.string()), Frames(mono) + Frames(stereo));

    // Frames 10 to 40 saved and appended: both are the selection work file's bytes.
    rec.AnswerDialog({platform::RecordingBackend::Set(ID_FIRST_FRAME, "10"),
                      platform::RecordingBackend::Set(ID_LAST_FRAME, "40"),
                      platform::RecordingBackend::Press(ID_SELECTION_OK)});
    Command(CM_SET_SELECTION);
    ASSERT_TRUE(Doc().Selection.IsActive());
    const Bytes selection = ReadFile(Doc().SelectionWorkFile);
    ASSERT_GT(selection.size(), 30u * 400);
    rec.AnswerFile((root / "part.mp2").string());
    Command(CM_SAVE_AS);
    EXPECT_EQ(ReadFile(root / "part.mp2"), selection);
    const Bytes joined = ReadFile(target);
    rec.AnswerFile(target.string());
    Command(CM_APPEND_TO);
    EXPECT_EQ(ReadFile(target), joined + selection);
    EXPECT_EQ(ReadFile(source), sourceBytes);
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), selection);
    EXPECT_FALSE(fs::exists(Doc().AppendWorkFile));
}

} // namespace
} // namespace korvane::testing
