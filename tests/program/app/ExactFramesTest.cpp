// SPDX-License-Identifier: GPL-2.0-or-later
// The window with Frames=exact in WIN.INI, and the selection dialog's frame numbers
// beyond 16 bits under either rule.

#include "AppFixture.h"
#include "TestSupport.h"

#include "engine/frames/FrameEngine.h"
#include "engine/pattern/FrameScanner.h"
#include "engine/support/ClockTimes.h"
#include "program/transfer/SaveAs.h"
#include "program/ui/SelectionDialog.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::testing {
namespace {

// Frames first..last of a file as the exact engine itself cuts them: warm-up frames
// and a header frame of its own included where the stream needs them.
Bytes ExactCut(const std::filesystem::path& source, const std::filesystem::path& output, std::int64_t first,
               std::int64_t last)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FrameFacts facts;
    const bool analysed = in >= 0 && out >= 0 && Analyse(FrameMode::Exact, {in, source.string()}, facts).Ok();
    const bool cut = analysed && Extract(facts, {in, source.string()}, first, last, {out, output.string()}).Ok();
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    EXPECT_TRUE(cut) << "the exact engine could not cut " << source;
    return cut ? ReadFile(output) : Bytes{};
}

using platform::RecordingBackend;

// `count` frames of `length` bytes with the four header bytes given; the bodies
// hold no 0xFF, so every rule finds exactly these frames.
Bytes Frames(std::initializer_list<std::uint8_t> header, std::size_t length, int count)
{
    Bytes frame(length, 0x55);
    std::copy(header.begin(), header.end(), frame.begin());
    Bytes all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

// MPEG-1 Layer II stereo at 128 kbit/s: 44.1 kHz in 417 bytes, 48 kHz in 384.
Bytes Layer2At44(int count) { return Frames({0xFF, 0xFD, 0x80, 0x00}, 417, count); }
Bytes Layer2At48(int count) { return Frames({0xFF, 0xFD, 0x84, 0x00}, 384, count); }
// MPEG-2 Layer III stereo, 22.05 kHz, 64 kbit/s: 576 samples in 208 bytes.
Bytes Mpeg2Layer3(int count) { return Frames({0xFF, 0xF3, 0x80, 0x00}, 208, count); }
// MPEG-2.5 Layer III mono, 8 kHz, 8 kbit/s: 72 bytes.
Bytes Mpeg25Layer3(int count) { return Frames({0xFF, 0xE3, 0x18, 0xC0}, 72, count); }
// MPEG-1 Layer III mono, 32 kHz, 32 kbit/s: small frames that both rules find, 144 bytes.
Bytes Layer3At32(int count) { return Frames({0xFF, 0xFB, 0x18, 0xC0}, 144, count); }

class ExactFramesTest : public AppTest {
protected:
    std::string WinIni() const override { return "[Telvask]\nPlayer=true\nFrames=exact\n"; }

    Lines Select(std::vector<RecordingBackend::DialogStep> steps)
    {
        rec.AnswerDialog(std::move(steps));
        return Command(CM_SET_SELECTION);
    }

    // The value texts the panel draws now, by position.
    std::map<std::string, std::string> PanelValues()
    {
        Doc().aboutShown = true;
        std::size_t mark = rec.Mark();
        rec.Paint(Window());
        std::map<std::string, std::string> values;
        for (const std::string& line : rec.LogSince(mark)) {
            const std::string prefix = "paint text ";
            if (line.rfind(prefix, 0) != 0)
                continue;
            const std::size_t blank = line.find(' ', prefix.size());
            values[line.substr(prefix.size(), blank - prefix.size())] = line.substr(blank + 1);
        }
        return values;
    }
};

TEST_F(ExactFramesTest, TheSettingChoosesTheRuleOnceAtStartAndAddsNothingToIt)
{
    struct Case {
        const char* name;
        std::string winIni;
        FrameMode mode;
    };
    const Case cases[] = {
        {.name = "no Frames key", .winIni = "[Telvask]\nPlayer=true\n", .mode = FrameMode::Pattern},
        {.name = "pattern", .winIni = "[Telvask]\nPlayer=true\nFrames=pattern\n", .mode = FrameMode::Pattern},
        {.name = "exact", .winIni = "[Telvask]\nPlayer=true\nFrames=exact\n", .mode = FrameMode::Exact},
        {.name = "any letter case, blanks around",
         .winIni = "[telvask]\nPlayer=true\nframes =  EXACT \n",
         .mode = FrameMode::Exact},
        {.name = "an unknown word", .winIni = "[Telvask]\nPlayer=true\nFrames=exakt\n", .mode = FrameMode::Pattern},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(folder / "WIN.INI", c.winIni);
        rec.ClearLog();
        Start();
        EXPECT_EQ(Doc().frameMode, c.mode);
        // The start-up's calls are the same with the setting as without it.
        EXPECT_EQ(std::count_if(rec.Log().begin(), rec.Log().end(),
                                [](const std::string& line) { return line.rfind("profile ", 0) == 0; }),
                  1);
        app.reset();
    }
}

TEST_F(ExactFramesTest, ThePanelShowsTheFirstFramesOwnRatesAndTheExactCount)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::string frames, type, mode, sampling, bitrate;
    };
    const Case cases[] = {
        // MPEG-1 shows the very texts of the pattern rule.
        {.name = "MPEG-1 Layer II",
         .bytes = Layer2At44(30),
         .frames = "\"30\"",
         .type = "\"Layer 2\"",
         .mode = "\"Stereo\"",
         .sampling = "\"44.1 kHz\"",
         .bitrate = "\"128000 bits/s\""},
        {.name = "MPEG-2 Layer III",
         .bytes = Mpeg2Layer3(50),
         .frames = "\"50\"",
         .type = "\"Layer 3\"",
         .mode = "\"Stereo\"",
         .sampling = "\"22.05 kHz\"",
         .bitrate = "\"64000 bits/s\""},
        {.name = "MPEG-2.5 Layer III",
         .bytes = Mpeg25Layer3(40),
         .frames = "\"40\"",
         .type = "\"Layer 3\"",
         .mode = "\"Single Stereo\"",
         .sampling = "\"8 kHz\"",
         .bitrate = "\"8000 bits/s\""},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(root / "a.mp3", c.bytes);
        Open(root / "a.mp3");
        std::map<std::string, std::string> values = PanelValues();
        EXPECT_EQ(values["120,135"], platform::Quoted(std::to_string(c.bytes.size())));
        EXPECT_EQ(values["300,135"], c.frames);
        EXPECT_EQ(values["120,155"], c.type);
        EXPECT_EQ(values["230,155"], c.mode);
        EXPECT_EQ(values["120,171"], c.sampling);
        EXPECT_EQ(values["230,171"], c.bitrate);
    }
}

TEST_F(ExactFramesTest, TheFileDialogsListMp3Files)
{
    WriteFile(root / "a.mp3", Layer2At44(3));
    Start();
    const std::string filter = "filter=\"MPEG Audio files|*.m1a;*.mpa;*.mp2;*.mp3|All Files|*.*\"";
    EXPECT_NE(Open(root / "a.mp3").front().find(filter), std::string::npos);
    rec.AnswerFile(std::nullopt);
    EXPECT_NE(Command(CM_APPEND_TO).front().find(filter), std::string::npos);
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile(std::nullopt);
    EXPECT_NE(Command(CM_SAVE_AS).back().find(filter), std::string::npos);
}

TEST_F(ExactFramesTest, AppendRefusesStreamsThatDoNotMatchAndChangesNothing)
{
    Start();
    WriteFile(root / "a.mp2", Layer2At44(5));
    Open(root / "a.mp2");
    struct Case {
        const char* name;
        Bytes target;
        std::string values;
    };
    const Case cases[] = {
        {.name = "sampling rate", .target = Layer2At48(4), .values = " is 44.1 kHz, "},
        {.name = "version", .target = Mpeg2Layer3(4), .values = " is MPEG-1, "},
        {.name = "mono against two channels",
         .target = Frames({0xFF, 0xFD, 0x80, 0xC0}, 417, 4),
         .values = " is two-channel, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path target = root / "show.mp2";
        WriteFile(target, c.target);
        rec.AnswerFile(target.string());
        rec.AnswerBox(platform::IDYES);
        Lines log = Command(CM_APPEND_TO);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "beep");
        const std::string& box = log.back();
        EXPECT_EQ(box.rfind("box owner=main \"Cannot append: " + (root / "a.mp2").string() + c.values +
                                target.string() + " is ",
                            0),
                  0u)
            << box;
        const std::string end = " !\" \"Error\" 16";
        EXPECT_EQ(box.substr(box.size() - end.size()), end);
        EXPECT_EQ(ReadFile(target), c.target);
        EXPECT_FALSE(std::filesystem::exists(Doc().AppendWorkFile));
    }
}

TEST_F(ExactFramesTest, AppendJoinsMatchingFramesAndTheSelection)
{
    Start();
    const Bytes source = Layer2At44(6);
    WriteFile(root / "a.mp2", source);
    Open(root / "a.mp2");
    Select({RecordingBackend::Set(ID_FIRST_FRAME, "2"), RecordingBackend::Set(ID_LAST_FRAME, "4"),
            RecordingBackend::Press(ID_SELECTION_OK)});
    const Bytes target = Layer2At44(2);
    WriteFile(root / "show.mp2", target);
    rec.AnswerFile((root / "show.mp2").string());
    Lines log = Command(CM_APPEND_TO);
    EXPECT_EQ(std::count(log.begin(), log.end(), "beep"), 0);
    EXPECT_EQ(ReadFile(root / "show.mp2"), Layer2At44(5));
    EXPECT_FALSE(std::filesystem::exists(Doc().AppendWorkFile));
}

// A source cut short since it was opened is not appended in part: the box names it
// and the frame it ends in, and the target keeps its bytes.
TEST_F(ExactFramesTest, AnAppendOfASourceCutShortSinceItWasOpenedChangesNothing)
{
    Start();
    WriteFile(root / "a.mp2", Layer2At44(6));
    Open(root / "a.mp2");
    std::filesystem::resize_file(root / "a.mp2", 3 * 417 + 100);
    const Bytes target = Layer2At44(2);
    WriteFile(root / "show.mp2", target);
    rec.AnswerFile((root / "show.mp2").string());
    rec.AnswerBox(platform::IDYES);
    Lines log = Command(CM_APPEND_TO);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "beep");
    EXPECT_EQ(log.back(), "box owner=main \"Cannot read file " + (root / "a.mp2").string() +
                              ": it ends in frame 3 !\" \"Error\" 16");
    EXPECT_EQ(ReadFile(root / "show.mp2"), target);
    EXPECT_FALSE(std::filesystem::exists(Doc().AppendWorkFile));
}

// Save as of a whole source cut short since it was opened is no copy of what is
// left: the box tells it as the extraction that ended early, and no file is made.
TEST_F(ExactFramesTest, SaveAsOfASourceCutShortSinceItWasOpenedWritesNothing)
{
    Start();
    WriteFile(root / "a.mp2", Layer2At44(6));
    Open(root / "a.mp2");
    std::filesystem::resize_file(root / "a.mp2", 3 * 417 + 100);
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile((root / "saved.mp2").string());
    const Lines log = Command(CM_SAVE_AS);
    const std::string box =
        "box owner=main \"Cannot read file " + (root / "a.mp2").string() + ": it ends in frame 3 !\" \"Error\" 16";
    EXPECT_NE(std::find(log.begin(), log.end(), box), log.end()) << ::testing::PrintToString(log);
    EXPECT_FALSE(std::filesystem::exists(root / "saved.mp2"));
    EXPECT_EQ(Doc().targetName, "");
}

// Save as keeps what went wrong up to the words: a source cut short since it was
// opened and a target whose name a dangling link holds fail in ways of their own,
// each with its file, although the window tells the second as it tells a full disk.
TEST_F(ExactFramesTest, SaveAsTellsEachFailureByItsOwnKind)
{
    Start();
    WriteFile(root / "a.mp2", Layer2At44(6));
    WriteFile(root / "b.mp2", Layer2At44(6));
    std::filesystem::create_symlink(root / "nowhere.mp2", root / "link.mp2");
    struct Case {
        const char* name;
        std::filesystem::path source, target;
        bool cutShort;
        FailureKind kind;
        FileRole role;
        std::int64_t reached;
        std::string box;
    };
    const std::string cutBox =
        "box owner=main \"Cannot read file " + (root / "a.mp2").string() + ": it ends in frame 3 !\" \"Error\" 16";
    const Case cases[] = {
        {.name = "a source cut short",
         .source = root / "a.mp2",
         .target = root / "saved.mp2",
         .cutShort = true,
         .kind = FailureKind::EndedEarly,
         .role = FileRole::Source,
         .reached = 3,
         .box = cutBox},
        {.name = "a name a dangling link holds",
         .source = root / "b.mp2",
         .target = root / "link.mp2",
         .cutShort = false,
         .kind = FailureKind::Exists,
         .role = FileRole::Target,
         .reached = 0,
         .box = "box owner=main \"Disk full ?\" \"Error\" 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.source);
        if (c.cutShort)
            std::filesystem::resize_file(c.source, 3 * 417 + 100);
        const std::size_t mark = rec.Mark();
        const Done copied = CopyWithConfirm(&Window(), c.source.string(), c.target.string(), &Doc());
        const Lines log = rec.LogSince(mark);
        ASSERT_FALSE(copied.Ok());
        EXPECT_EQ(copied.Error().kind, c.kind);
        EXPECT_EQ(copied.Error().role, c.role);
        EXPECT_EQ(copied.Error().file, c.cutShort ? c.source.string() : c.target.string());
        EXPECT_EQ(copied.Error().reached, c.reached);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{"beep", c.box}));
        EXPECT_FALSE(std::filesystem::exists(root / "saved.mp2"));
        EXPECT_FALSE(std::filesystem::exists(root / "nowhere.mp2"));
    }
}

// The selection work file opened as the source is replaced by the first selection;
// the next one counts its frames in what the file holds then, not at the offsets of
// the frames it held when it was opened.
TEST_F(ExactFramesTest, ASourceRewrittenSinceItWasOpenedIsCutByWhatItHoldsNow)
{
    Start();
    const std::filesystem::path work = Doc().SelectionWorkFile;
    // A thousand frames of 128 kbit/s (417 bytes), then two thousand of 160 kbit/s
    // (522 bytes), each with its number in its body, so that a frame cut at the
    // wrong place shows.
    Bytes source;
    for (int k = 1; k <= 3000; ++k) {
        Bytes frame = k <= 1000 ? Frames({0xFF, 0xFD, 0x80, 0x00}, 417, 1) : Frames({0xFF, 0xFD, 0x90, 0x00}, 522, 1);
        frame[10] = static_cast<std::uint8_t>(k & 0x7F);
        frame[11] = static_cast<std::uint8_t>(k >> 7);
        source.insert(source.end(), frame.begin(), frame.end());
    }
    WriteFile(work, source);
    Open(work);
    ASSERT_EQ(Doc().FrameCount, 3000);

    Select({RecordingBackend::Set(ID_FIRST_FRAME, "1001"), RecordingBackend::Set(ID_LAST_FRAME, "3000"),
            RecordingBackend::Press(ID_SELECTION_OK)});
    const Bytes rewritten(source.begin() + 1000 * 417, source.end());
    ASSERT_EQ(ReadFile(work), rewritten);

    // Frame 500 of what the file holds now is frame 1500 of what it held.
    Lines log = Select({RecordingBackend::Set(ID_FIRST_FRAME, "500"), RecordingBackend::Set(ID_LAST_FRAME, "500"),
                        RecordingBackend::Press(ID_SELECTION_OK)});
    EXPECT_EQ(std::count(log.begin(), log.end(), "beep"), 0);
    EXPECT_EQ(Doc().Selection, (FrameRange{500, 500}));
    EXPECT_EQ(ReadFile(work), Bytes(rewritten.begin() + 499 * 522, rewritten.begin() + 500 * 522));
}

// A Layer III cut whose audio data reaches several frames back decodes as its source
// does: the window tells nothing about it.
TEST_F(ExactFramesTest, ACutWithADeepReservoirIsWholeAndTellsNothing)
{
    const std::string wav = (root / "loud.wav").string(), mp3 = (root / "low.mp3").string();
    // Loud tones in noise at 16 kHz, coded at 8 kbit/s: lame keeps a deep reservoir.
    const test::RunResult made = test::Run(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=0.55*sin(2*PI*(180+120*t)*t)+0.25*sin(2*PI*(2500+400*sin(3*t))*t)*abs(sin(2*PI*0.9*t)):s=16000:d=3",
         "-f", "lavfi", "-i", "anoisesrc=duration=3:amplitude=0.15:seed=11:sample_rate=16000", "-filter_complex",
         "amix=inputs=2:normalize=0", "-ac", "1", wav});
    ASSERT_EQ(made.status, 0) << made.err;
    const test::RunResult encoded =
        test::Run({"lame", "--quiet", "--resample", "16", "-b", "8", "-m", "m", "-p", wav, mp3});
    ASSERT_EQ(encoded.status, 0) << encoded.err;

    Start();
    Open(mp3);
    const std::int64_t first = Doc().FrameCount / 2;
    const Lines log = Select({RecordingBackend::Set(ID_FIRST_FRAME, std::to_string(first)),
                              RecordingBackend::Set(ID_LAST_FRAME, std::to_string(first + 20)),
                              RecordingBackend::Press(ID_SELECTION_OK)});
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("box", 0) == 0; }),
              0)
        << ::testing::PrintToString(log);
    EXPECT_EQ(Doc().Selection, (FrameRange{static_cast<std::int32_t>(first), static_cast<std::int32_t>(first + 20)}));
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), ExactCut(mp3, root / "reference.mp3", first, first + 20));
}

// Samples [from, to) of a file as the exact engine itself cuts them.
Bytes ExactSampleCut(const std::filesystem::path& source, const std::filesystem::path& output, std::int64_t from,
                     std::int64_t to)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FrameFacts facts;
    const bool analysed = in >= 0 && out >= 0 && Analyse(FrameMode::Exact, {in, source.string()}, facts).Ok();
    const bool cut = analysed && ExtractSamples(facts, {in, source.string()}, from, to, {out, output.string()}).Ok();
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    EXPECT_TRUE(cut) << "the exact engine could not cut " << source;
    return cut ? ReadFile(output) : Bytes{};
}

// A Layer III source cuts at samples: a time typed names that very sample, and the
// selection holds exactly the samples between the two.
TEST_F(ExactFramesTest, TimesNameTheirSamplesAndTheLineFollowsTheTyping)
{
    // 50 frames of 576 samples at 22050 Hz: frame k starts at (k-1) * 26.122 ms.
    WriteFile(root / "a.mp3", Mpeg2Layer3(50));
    Start();
    Open(root / "a.mp3");
    Lines log = Select({RecordingBackend::Set(ID_FIRST_FRAME, "0:00.500"), RecordingBackend::Set(ID_LAST_FRAME, "0:01"),
                        RecordingBackend::Set(ID_LAST_FRAME, "0:01.000x"),
                        RecordingBackend::Set(ID_LAST_FRAME, "0:00:01"), RecordingBackend::Press(ID_SELECTION_OK)});
    EXPECT_EQ(log, (Lines{
                       "dialog SELECTION_EXACT parent=main",
                       "dlgtext 401 \"1\"",
                       "dlgtext 402 \"50\"",
                       "dlgtext 406 \"0:00.000 - 0:01.306 (0:01.306)\"",
                       // 0.5 s is sample 11025; frame 50 ends at sample 28800.
                       "dlgtext 406 \"0:00.500 - 0:01.306 (0:00.806)\"",
                       // 1 s is sample 22050.
                       "dlgtext 406 \"0:00.500 - 0:01.000 (0:00.500)\"",
                       "dlgtext 406 \"0:00.500 - ? (?)\"",
                       "dlgtext 406 \"0:00.500 - 0:01.000 (0:00.500)\"",
                       "cursor wait",
                       "cursor arrow",
                       "dialog SELECTION_EXACT end 0",
                   }));
    // Sample 11025 lies in frame 20, sample 22049 in frame 39.
    EXPECT_EQ(Doc().Selection, (FrameRange{20, 39}));
    EXPECT_EQ(Doc().SelectedSamples, (SampleRange{11025, 22050}));
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), ExactSampleCut(root / "a.mp3", root / "reference.mp3", 11025, 22050));

    // A moment past the end names no frame of the source, however far past it lies.
    for (const char* late : {"0:02", "2s", "116192643:26:55.648", "99999999999999999999h"}) {
        SCOPED_TRACE(late);
        log = Select({RecordingBackend::Set(ID_LAST_FRAME, late), RecordingBackend::Press(ID_SELECTION_OK),
                      RecordingBackend::Escape()});
        EXPECT_NE(std::find(log.begin(), log.end(), "box owner=main \"Wrong frame parameters !\" \"Error\" 16"),
                  log.end());
    }
    // The other forms of a time name the samples as the clock does.
    Select({RecordingBackend::Set(ID_FIRST_FRAME, "500ms"), RecordingBackend::Set(ID_LAST_FRAME, "1.0s"),
            RecordingBackend::Press(ID_SELECTION_OK)});
    EXPECT_EQ(Doc().Selection, (FrameRange{20, 39}));
    EXPECT_EQ(Doc().SelectedSamples, (SampleRange{11025, 22050}));

    // The dialog shows a selection of samples as its times, and Ok with the fields
    // as shown leaves it as it was: nothing is cut again.
    const Bytes held = ReadFile(Doc().SelectionWorkFile);
    log = Select({RecordingBackend::Press(ID_SELECTION_OK)});
    EXPECT_EQ(log, (Lines{
                       "dialog SELECTION_EXACT parent=main",
                       "dlgtext 401 \"0:00.500\"",
                       "dlgtext 402 \"0:01.000\"",
                       "dlgtext 406 \"0:00.500 - 0:01.000 (0:00.500)\"",
                       "dialog SELECTION_EXACT end 0",
                   }));
    EXPECT_EQ(Doc().SelectedSamples, (SampleRange{11025, 22050}));
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), held);
    // A field changed takes its new time; the one left names the sample it showed.
    Select({RecordingBackend::Set(ID_FIRST_FRAME, "0:00.250"), RecordingBackend::Press(ID_SELECTION_OK)});
    EXPECT_EQ(Doc().SelectedSamples, (SampleRange{5513, 22050}));
}

// In a lame file, times are those a gapless decoder plays: moment 0 lies after the
// encoder delay of 576 samples and the decoder's 529.
TEST_F(ExactFramesTest, TimesCountFromTheFirstSampleADecoderPlays)
{
    if (!test::FindProgram("lame"))
        GTEST_SKIP() << "lame is not installed; the README's test command installs it";
    std::string why;
    test::TempDir wavDir;
    const auto wav = test::MakeWav(wavDir, why);
    const std::string mp3 = (root / "tone.mp3").string();
    ASSERT_TRUE(wav) << why;
    ASSERT_EQ(test::Run({"lame", "--quiet", "-b", "128", *wav, mp3}).status, 0);
    Start();
    Open(mp3);
    const Lines log = Select({RecordingBackend::Set(ID_FIRST_FRAME, "0:00.5"),
                              RecordingBackend::Set(ID_LAST_FRAME, "1s"), RecordingBackend::Press(ID_SELECTION_OK)});
    // 0.5 s is sample 22050 + 1105 of the stream, in frame 21; the last sample
    // before 1 s is 44099 + 1105, in frame 40. The selection is those samples.
    EXPECT_EQ(Doc().Selection, (FrameRange{21, 40}));
    EXPECT_EQ(Doc().SelectedSamples, (SampleRange{22050, 44100}));
    EXPECT_NE(std::find(log.begin(), log.end(), "dlgtext 406 \"0:00.500 - 0:01.000 (0:00.500)\""), log.end())
        << ::testing::PrintToString(log);
}

// A file that cannot be opened leaves the open document as it was (the source, the
// selection, the target and the commands), and the box names the file.
TEST_F(ExactFramesTest, AFailedOpenKeepsTheOpenDocumentAndNamesTheFile)
{
    WriteFile(root / "a.mp2", Layer2At44(6));
    Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    jpeg.resize(4000, 0x31);
    WriteFile(root / "cover.jpg", jpeg);
    Start();
    Open(root / "a.mp2");
    Select({RecordingBackend::Set(ID_FIRST_FRAME, "2"), RecordingBackend::Set(ID_LAST_FRAME, "4"),
            RecordingBackend::Press(ID_SELECTION_OK)});
    Doc().targetName = (root / "earlier.mp2").string();
    const Bytes held = ReadFile(Doc().SelectionWorkFile);

    const Lines log = Open(root / "cover.jpg");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "box owner=main \"" + (root / "cover.jpg").string() + " is not MPEG audio !\" \"Error\" 16"),
              log.end())
        << ::testing::PrintToString(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), "menu 202 grayed"), 0) << ::testing::PrintToString(log);
    EXPECT_EQ(Doc().sourceName, (root / "a.mp2").string());
    EXPECT_EQ(Doc().FrameCount, 6);
    EXPECT_EQ(Doc().header.fileSize, 6 * 417);
    EXPECT_EQ(Doc().Selection, (FrameRange{2, 4}));
    EXPECT_EQ(Doc().targetName, (root / "earlier.mp2").string());
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), held);
}

// The panel adds the duration, the bit-rate mode with a VBR file's average rate, and
// the title and artist of the source's tags, under its boxes.
TEST_F(ExactFramesTest, ThePanelTellsTheDurationTheAverageRateAndTheTags)
{
    if (!test::FindProgram("lame") || !test::FindProgram("eyeD3"))
        GTEST_SKIP() << "lame or eyeD3 is not installed; the README's test command installs them";
    std::string why;
    test::TempDir wavDir;
    const auto wav = test::MakeWav(wavDir, why);
    ASSERT_TRUE(wav) << why;
    const std::string mp3 = (root / "tone.mp3").string();
    ASSERT_EQ(test::Run({"lame", "--quiet", "-V", "2", *wav, mp3}).status, 0);
    ASSERT_EQ(test::Run({"eyeD3", "--quiet", "--title", "Take one", "--artist", "The Band", mp3}).status, 0);
    Start();
    Open(mp3);
    const std::map<std::string, std::string> values = PanelValues();
    const std::optional<StreamSummary> summary = SummaryOf(Doc().sourceFacts);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->mode, BitrateMode::Variable);
    const std::string average = std::to_string((summary->averageBitsPerSecond + 500) / 1000);
    // The average is that of the audio frames: their bytes over their time.
    const double seconds = Doc().sourceFacts.exact.StreamSeconds();
    EXPECT_NEAR(summary->averageBitsPerSecond, Doc().sourceFacts.exact.audioBytes * 8 / seconds, 1.0);
    const auto quoted = [](const std::string& text) { return std::string("\"").append(text).append("\""); };
    EXPECT_EQ(values.at("120,241"), quoted(ClockText(summary->milliseconds)));
    EXPECT_EQ(values.at("230,241"), quoted("VBR, average " + average + " kbit/s"));
    EXPECT_EQ(values.at("120,258"), "clip 120,256-226,274 \"Take one\"");
    EXPECT_EQ(values.at("280,258"), "clip 280,256-387,274 \"The Band\"");
}

// Files dropped on the window open as Open source opens them; one that cannot be
// opened leaves the open file open.
TEST_F(ExactFramesTest, DroppedFilesOpenAndAJpegLeavesTheOpenFileOpen)
{
    WriteFile(root / "a.mp2", Layer2At44(6));
    WriteFile(root / "b.mp2", Layer2At44(9));
    Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    jpeg.resize(4000, 0x31);
    WriteFile(root / "cover.jpg", jpeg);
    Start();
    EXPECT_NE(std::find(rec.Log().begin(), rec.Log().end(), "drop main accepted"), rec.Log().end());
    rec.Paint(Window());
    ASSERT_TRUE(rec.Drop({(root / "a.mp2").string()}));
    EXPECT_EQ(Doc().sourceName, (root / "a.mp2").string());
    const std::size_t mark = rec.Mark();
    ASSERT_TRUE(rec.Drop({(root / "cover.jpg").string()}));
    const Lines log = rec.LogSince(mark);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "box owner=main \"" + (root / "cover.jpg").string() + " is not MPEG audio !\" \"Error\" 16"),
              log.end())
        << ::testing::PrintToString(log);
    EXPECT_EQ(Doc().sourceName, (root / "a.mp2").string());
    EXPECT_EQ(Doc().FrameCount, 6);
    // Of several, the last one opened is the source.
    ASSERT_TRUE(rec.Drop({(root / "a.mp2").string(), (root / "b.mp2").string()}));
    EXPECT_EQ(Doc().sourceName, (root / "b.mp2").string());
    EXPECT_EQ(Doc().FrameCount, 9);
}

// "f3.mp2" for 3, built by appending: GCC 12 at -O3 warns falsely of a literal
// added to a temporary string.
std::string NumberedName(int k)
{
    std::string name("f");
    name.append(std::to_string(k)).append(".mp2");
    return name;
}

// The File menu lists the last four files opened, newest first, and so does the
// next run; choosing one opens it.
TEST_F(ExactFramesTest, TheFileMenuListsTheLastFourFilesOpened)
{
    for (int k = 1; k <= 5; ++k)
        WriteFile(root / NumberedName(k), Layer2At44(k + 1));
    Start();
    EXPECT_EQ(MenuState(CM_RECENT_1), 1) << "none yet";
    for (int k = 1; k <= 5; ++k)
        Open(root / NumberedName(k));
    Lines log = Open(root / "f3.mp2");
    EXPECT_NE(std::find(log.begin(), log.end(), "menu 316 text \"&1 f3.mp2\""), log.end())
        << ::testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(), "menu 317 text \"&2 f5.mp2\""), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "menu 319 text \"&4 f2.mp2\""), log.end());
    EXPECT_EQ(MenuState(CM_RECENT_4), 0);

    // The next run lists them too; the fourth opens f2.mp2 and moves it first.
    app.reset();
    Start();
    EXPECT_EQ(MenuState(CM_RECENT_4), 0);
    log = Command(CM_RECENT_4);
    EXPECT_EQ(Doc().sourceName, (root / "f2.mp2").string());
    EXPECT_EQ(Doc().FrameCount, 3);
    EXPECT_NE(std::find(log.begin(), log.end(), "menu 316 text \"&1 f2.mp2\""), log.end())
        << ::testing::PrintToString(log);
}

TEST_F(ExactFramesTest, ThePatternRuleTakesNoTimes)
{
    WriteText(folder / "WIN.INI", "[Telvask]\nPlayer=true\n");
    WriteFile(root / "a.mp3", Mpeg2Layer3(50));
    Start();
    Open(root / "a.mp3");
    Lines log = Select({RecordingBackend::Set(ID_FIRST_FRAME, "0:00"), RecordingBackend::Press(ID_SELECTION_OK),
                        RecordingBackend::Escape()});
    EXPECT_EQ(log.front(), "dialog SELECTION parent=main");
    EXPECT_NE(std::find(log.begin(), log.end(), "box owner=main \"Wrong frame parameters !\" \"Error\" 16"), log.end());
}

// A source of more frames than 16-bit numbers reach opens the dialog on values its
// Ok takes, and frames past 32767 are cut exactly as the rule extracts them.
class WideFramesTest : public AppTest, public ::testing::WithParamInterface<FrameMode> {
protected:
    std::string WinIni() const override
    {
        return GetParam() == FrameMode::Exact ? "[Telvask]\nPlayer=true\nFrames=exact\n" : "[Telvask]\nPlayer=true\n";
    }
};

TEST_P(WideFramesTest, FramesBeyond32767CanBeSelected)
{
    const std::filesystem::path source = root / "long.mp3";
    WriteFile(source, Layer3At32(40000));
    Start();
    Open(source);
    ASSERT_EQ(Doc().FrameCount, 40000);

    rec.AnswerDialog({RecordingBackend::Press(ID_SELECTION_OK)});
    Lines log = Command(CM_SET_SELECTION);
    EXPECT_EQ(log[2], "dlgtext 402 \"40000\"");
    EXPECT_EQ(std::find(log.begin(), log.end(), "box owner=main \"Wrong frame parameters !\" \"Error\" 16"), log.end());
    EXPECT_EQ(Doc().Selection, (FrameRange{1, 40000}));

    rec.AnswerDialog({RecordingBackend::Set(ID_FIRST_FRAME, "32768"), RecordingBackend::Set(ID_LAST_FRAME, "$9C3F"),
                      RecordingBackend::Press(ID_SELECTION_OK)});
    Command(CM_SET_SELECTION);
    EXPECT_EQ(Doc().Selection, (FrameRange{32768, 39999}));
    Bytes expected;
    if (GetParam() == FrameMode::Exact) {
        expected = ExactCut(source, root / "reference.mp3", 32768, 39999);
    } else {
        // The pattern rule's own extraction of the same range.
        const std::filesystem::path reference = root / "reference.mp3";
        ASSERT_TRUE(ExtractFrames(source.string(), reference.string(), 32768, 39999).Ok());
        expected = ReadFile(reference);
    }
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), expected);
}

INSTANTIATE_TEST_SUITE_P(BothRules, WideFramesTest, ::testing::Values(FrameMode::Pattern, FrameMode::Exact),
                         [](const auto& info) { return info.param == FrameMode::Exact ? "exact" : "pattern"; });

} // namespace
} // namespace korvane::testing
