// SPDX-License-Identifier: GPL-2.0-or-later
// The overview of the window with the exact engine, on files made by real encoders:
// the levels show the silence where it is, pointing and keys select whole frames of
// Layer II and samples of Layer III and write them as the window's selection, and
// Space plays from the cursor or the selection through the sound output.

#include "AppFixture.h"
#include "TestSupport.h"

#include "engine/decode/Decoder.h"
#include "engine/frames/FrameEngine.h"
#include "engine/support/ClockTimes.h"
#include "program/ui/Overview.h"

#include <algorithm>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::testing {
namespace {

using platform::ViewKey;

// A canvas that draws nothing: the overview learns its width from a draw.
class NoCanvas final : public platform::Canvas {
public:
    void FillRect(int, int, int, int, platform::Rgb) override {}
    void DrawText(int, int, const std::string&, platform::Rgb) override {}
    int TextWidth(const std::string& text) override { return 7 * static_cast<int>(text.size()); }
    int TextHeight() override { return 14; }
};

constexpr int Width = 1000;

class OverviewTest : public AppTest {
protected:
    std::string WinIni() const override { return "[Telvask]\nPlayer=true\nFrames=exact\n"; }

    // One second of tone, one of silence and one of tone, 44.1 kHz stereo (the mono
    // tone of amplitude 0.5 spread over two channels by ffmpeg at -3 dB), encoded
    // by `encoder` ("lame" or "twolame").
    std::filesystem::path Encode(const std::string& encoder)
    {
        const auto wav = root / "tst.wav";
        const auto out = root / (encoder == "lame" ? "tst.mp3" : "tst.mp2");
        const test::RunResult made =
            test::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "aevalsrc=if(between(t\\,1\\,2)\\,0\\,0.5*sin(2*PI*440*t)):s=44100:d=3", "-ac", "2", wav});
        EXPECT_EQ(made.status, 0) << made.err;
        const test::RunResult encoded =
            encoder == "lame" ? test::Run({"lame", "--quiet", "-b", "128", wav, out})
                              : test::Run({"twolame", "--quiet", "-b", "192", wav.string(), out.string()});
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        return out;
    }

    Overview& OpenOverview(const std::filesystem::path& file)
    {
        // The overview is part of the window, under the panel, from the start; the
        // source opened shows in it, and Ctrl+E gives it the keys.
        Start();
        EXPECT_NE(std::find(rec.Log().begin(), rec.Log().end(), "view embed owner=main 200"), rec.Log().end());
        Open(file);
        const std::size_t mark = rec.Mark();
        Window().HandleCommand(CM_OVERVIEW);
        Overview* overview = Window().OverviewWindow();
        EXPECT_NE(overview, nullptr);
        EXPECT_EQ(rec.LogSince(mark), (Lines{"view front"}));
        overview->WaitForLevels();
        rec.RunPosted();
        NoCanvas canvas;
        overview->DrawView(canvas, Width, 200);
        return *overview;
    }

    // The frames of the source the selection work file holds, cut by the engine.
    Bytes FramesOf(const std::filesystem::path& file, std::int32_t first, std::int32_t last)
    {
        const auto reference = root / "reference";
        const test::RunResult cut = test::Run({std::string(KORVANE_CLI), "extract", file.string(), reference.string(),
                                               std::to_string(first), std::to_string(last), "--force"});
        EXPECT_EQ(cut.status, 0) << cut.err;
        return ReadFile(reference);
    }
};

TEST_F(OverviewTest, TheLevelsShowTheSilenceWhereItIs)
{
    for (const char* encoder : {"lame", "twolame"}) {
        SCOPED_TRACE(encoder);
        Overview& overview = OpenOverview(Encode(encoder));
        const LevelMap* levels = overview.Levels();
        ASSERT_NE(levels, nullptr);
        const std::int64_t second = overview.Rate();
        EXPECT_EQ(second, 44100);
        EXPECT_NEAR(static_cast<double>(overview.Length()), 3.0 * second, 1152.0);
        EXPECT_GT(levels->Peak(second / 10, second * 9 / 10), 0.25f);
        EXPECT_LT(levels->Peak(second * 11 / 10, second * 19 / 10), 0.01f);
        EXPECT_GT(levels->Peak(second * 21 / 10, second * 29 / 10), 0.25f);
        app.reset();
    }
}

// The status line under the overview tells the cursor, the band while it is dragged
// and the duration, to the millisecond; the caption names the source.
TEST_F(OverviewTest, TheStatusLineFollowsTheDragToTheMillisecond)
{
    const auto file = Encode("lame");
    Overview& overview = OpenOverview(file);
    EXPECT_EQ(rec.Caption(), "tst.mp3 - Korvane");
    // lame's delay and padding leave the 3 s of the WAV to play: 132300 samples.
    ASSERT_EQ(overview.Length(), 132300);
    EXPECT_EQ(rec.StatusText(), "Cursor 0:00.000   Selection none   Duration 0:03.000");

    auto ms = [](std::int64_t sample) { return ClockText((sample * 1000 + 22050) / 44100); };
    overview.PointerPressed(100, false);
    overview.PointerDragged(250);
    const std::int64_t begin = overview.SampleAt(100), end = overview.SampleAt(250);
    EXPECT_EQ(rec.StatusText(), "Cursor " + ms(end) + "   Selection " + ms(begin) + " - " + ms(end) + " (" +
                                    ms(end - begin) + ")   Duration 0:03.000");
    overview.PointerReleased(250);
    // A Layer III band keeps its samples: the line shows what the document holds.
    EXPECT_EQ(Doc().SelectedSamples, (SampleRange{begin, end}));
    EXPECT_EQ(rec.StatusText(), "Cursor " + ms(end) + "   Selection " + ms(begin) + " - " + ms(end) + " (" +
                                    ms(end - begin) + ")   Duration 0:03.000");
}

// The overview's keys are in the View menu: each item does what its key does.
TEST_F(OverviewTest, TheViewMenuDoesWhatTheKeysDo)
{
    const auto file = Encode("twolame");
    Overview& overview = OpenOverview(file);
    for (ViewKey key : {ViewKey::Home, ViewKey::Right, ViewKey::Right, ViewKey::Right})
        overview.KeyPressed(key, false);
    Window().HandleCommand(CM_SET_BEGIN);
    overview.KeyPressed(ViewKey::Right, false);
    overview.KeyPressed(ViewKey::Right, false);
    Window().HandleCommand(CM_SET_END);
    EXPECT_EQ(Doc().Selection, (FrameRange{4, 5}));
    const double whole = overview.SamplesPerColumn();
    Window().HandleCommand(CM_ZOOM_IN);
    EXPECT_DOUBLE_EQ(overview.SamplesPerColumn(), whole / 2);
    Window().HandleCommand(CM_ZOOM_OUT);
    EXPECT_DOUBLE_EQ(overview.SamplesPerColumn(), whole);
    EXPECT_EQ(Command(CM_PLAY_AT_CURSOR), (Lines{"sound start 44100 Hz 2 ch"}));
    EXPECT_EQ(Command(CM_PLAY_AT_CURSOR), (Lines{"sound stop"}));
}

// The edit list: Delete cuts the band out of the document, which the overview then
// shows; Save as writes the frames kept; Undo brings the whole back, and Save as
// then writes the source's frames; edits not saved are asked about.
TEST_F(OverviewTest, DeleteUndoRedoAndSaveAsOfTheEditedDocument)
{
    const auto file = Encode("twolame");
    Overview& overview = OpenOverview(file);
    const std::int64_t whole = overview.Length();
    overview.PointerPressed(100, false);
    overview.PointerDragged(200);
    overview.PointerReleased(300);
    const FrameRange cut = Doc().Selection;
    ASSERT_TRUE(cut.IsActive());
    const std::int32_t frames = Doc().FrameCount;

    EXPECT_EQ(Command(CM_DELETE),
              (Lines{"caption main \"tst.mp2 * - Korvane\"", "menu 314 enabled", "menu 301 grayed"}));
    EXPECT_FALSE(Doc().Selection.IsActive());
    EXPECT_EQ(overview.Length(), whole - std::int64_t{cut.last - cut.first + 1} * 1152);
    EXPECT_EQ(Command(CM_DELETE), (Lines{"beep"})) << "no selection to cut";

    const auto saved = root / "edited.mp2";
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile(saved.string());
    Command(CM_SAVE_AS);
    Bytes expected = FramesOf(file, 1, cut.first - 1);
    const Bytes after = FramesOf(file, cut.last + 1, frames);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(ReadFile(saved), expected);
    EXPECT_EQ(rec.Caption(), "tst.mp2 - Korvane");

    // Undo: the whole source again, which differs from what was saved.
    EXPECT_EQ(Command(CM_UNDO), (Lines{"caption main \"tst.mp2 * - Korvane\"", "menu 314 grayed", "menu 315 enabled",
                                       "menu 301 enabled"}));
    EXPECT_EQ(overview.Length(), whole);
    const auto again = root / "whole.mp2";
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile(again.string());
    Command(CM_SAVE_AS);
    EXPECT_EQ(ReadFile(again), ReadFile(file));

    // Redo, and another source is asked about first: Cancel keeps everything.
    Command(CM_REDO);
    EXPECT_EQ(overview.Length(), whole - std::int64_t{cut.last - cut.first + 1} * 1152);
    rec.AnswerBox(platform::IDCANCEL);
    const Lines asked = Command(CM_OPEN_SOURCE);
    EXPECT_EQ(asked, (Lines{"box owner=main \"The edits of " + file.string() +
                            " are not saved. Save them first ?\" \"Information\" 35"}));
    EXPECT_TRUE(Doc().edits.Edited());
    // No leaves them, and the source opens anew, whole.
    rec.AnswerBox(platform::IDNO);
    rec.AnswerFile(file.string());
    Command(CM_OPEN_SOURCE);
    EXPECT_FALSE(Doc().edits.Edited());
    EXPECT_EQ(overview.Length(), whole);
}

// Layer III: Delete of a drag, then Save as, writes what korvane-cli cut writes
// when it removes the same samples, byte for byte.
TEST_F(OverviewTest, SaveAsOfACutMp3WritesWhatTheCommandLinesCutWrites)
{
    const auto file = Encode("lame");
    Overview& overview = OpenOverview(file);
    overview.PointerPressed(250, false);
    overview.PointerDragged(400);
    overview.PointerReleased(500);
    const SampleRange removed = Doc().SelectedSamples;
    ASSERT_FALSE(removed.Empty());
    Command(CM_DELETE);
    const auto saved = root / "edited.mp3";
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile(saved.string());
    Command(CM_SAVE_AS);

    auto seconds = [](std::int64_t sample) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9f", static_cast<double>(sample) / 44100);
        return std::string(text);
    };
    const auto reference = root / "reference.mp3";
    const test::RunResult cut = test::Run({std::string(KORVANE_CLI), "cut", file.string(), "-o", reference.string(),
                                           "--remove", seconds(removed.begin) + "-" + seconds(removed.end)});
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_GT(ReadFile(saved).size(), 10000u);
    EXPECT_LT(ReadFile(saved).size(), ReadFile(file).size());
    EXPECT_EQ(ReadFile(saved), ReadFile(reference));
}

// A fade-out over a selection to the end is a step of the edit list: Save as then
// writes what korvane-cli cut writes with that fade-out, and Undo takes it back.
TEST_F(OverviewTest, AFadeOutIsAStepAndSavesAsTheCommandLinesFade)
{
    const auto file = Encode("lame");
    Overview& overview = OpenOverview(file);
    overview.PointerPressed(700, false);
    overview.PointerDragged(900);
    overview.PointerReleased(Width);
    const SampleRange faded = Doc().SelectedSamples;
    ASSERT_EQ(faded.end, overview.Length());
    EXPECT_EQ(Command(CM_FADE_IN), (Lines{"beep"})) << "the selection does not begin at the start";
    Command(CM_FADE_OUT);
    EXPECT_EQ(Doc().edits.FadeOut(), faded.end - faded.begin);
    EXPECT_EQ(rec.Caption(), "tst.mp3 * - Korvane");
    const auto saved = root / "faded.mp3";
    rec.AnswerBox(platform::IDYES);
    rec.AnswerFile(saved.string());
    Command(CM_SAVE_AS);

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.9f", static_cast<double>(faded.end - faded.begin) / 44100);
    const auto reference = root / "reference.mp3";
    const test::RunResult cut = test::Run({std::string(KORVANE_CLI), "cut", file.string(), "-o", reference.string(),
                                           "--keep", "0-", "--fade-out", seconds});
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(ReadFile(saved), ReadFile(file));
    EXPECT_EQ(ReadFile(saved), ReadFile(reference));

    Command(CM_UNDO);
    EXPECT_EQ(Doc().edits.FadeOut(), 0);
    EXPECT_FALSE(Doc().edits.Edited());
}

std::vector<float> DecodeWhole(const std::string& path);

// Gain ... without a selection changes the whole document by the dB typed, as a
// step of the edit list: Save as then writes what korvane-cli gain writes (its
// undo record too); a gain of a selection goes on top of it and is undone first;
// a loudness typed instead normalises as korvane-cli gain --normalize does.
TEST_F(OverviewTest, AGainIsAStepAndSavesAsTheCommandLinesGain)
{
    using R = platform::RecordingBackend;
    const auto file = Encode("lame");
    Overview& overview = OpenOverview(file);
    auto gain = [&](const char* decibels, const char* loudness) {
        rec.AnswerDialog(
            {R::Set(ID_GAIN_DECIBELS, decibels), R::Set(ID_GAIN_LOUDNESS, loudness), R::Press(platform::IDOK)});
        return Command(CM_GAIN);
    };
    auto saveAs = [&](const char* name) {
        const auto saved = root / name;
        rec.AnswerBox(platform::IDYES);
        rec.AnswerFile(saved.string());
        Command(CM_SAVE_AS);
        return ReadFile(saved);
    };
    auto cli = [&](std::vector<std::string> options, const char* name) {
        const auto reference = root / name;
        std::vector<std::string> argv{std::string(KORVANE_CLI), "gain", file.string(), "-o", reference.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        const test::RunResult made = test::Run(argv);
        EXPECT_EQ(made.status, 0) << made.err;
        return ReadFile(reference);
    };

    // The first second as Space plays it from the start.
    auto heardLevel = [&] {
        overview.KeyPressed(ViewKey::Home, false);
        overview.KeyPressed(ViewKey::Play, false);
        std::vector<float> heard;
        EXPECT_EQ(rec.PullSound(44100, &heard), 44100u);
        overview.KeyPressed(ViewKey::Play, false);
        double sum = 0;
        for (float sample : heard)
            sum += double(sample) * sample;
        return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(heard.size(), 1)));
    };
    const double level = heardLevel();
    ASSERT_GT(level, 0.1);

    // Both fields, or neither, or no number: the dialog says so and stays open.
    const std::string typeOne =
        "box owner=main \"Type a gain in dB or a loudness in LUFS to normalise to !\" \"Error\" 16";
    rec.AnswerDialog({R::Set(ID_GAIN_DECIBELS, "3"), R::Set(ID_GAIN_LOUDNESS, "-18"), R::Press(platform::IDOK),
                      R::Set(ID_GAIN_LOUDNESS, ""), R::Set(ID_GAIN_DECIBELS, "3 dB"), R::Press(platform::IDOK),
                      R::Press(platform::IDCANCEL)});
    const Lines refused = Command(CM_GAIN);
    EXPECT_EQ(std::count(refused.begin(), refused.end(), typeOne), 2);
    EXPECT_FALSE(Doc().edits.Edited());

    gain("3", "");
    EXPECT_EQ(Doc().edits.WholeGain(), 2) << "3 dB is two steps of 1.5 dB";
    EXPECT_EQ(rec.Caption(), "tst.mp3 * - Korvane");
    const Bytes whole = saveAs("gained.mp3");
    EXPECT_EQ(whole, cli({"--db", "3"}, "reference.mp3"));
    EXPECT_NE(whole, ReadFile(file));
    // Space plays the document as it is saved: two steps of 1.5 dB louder.
    EXPECT_NEAR(heardLevel() / level, std::pow(10.0, 3.0 / 20), 1e-3);
    // A selection of it holds its gain too: it decodes to the source's samples
    // there, two steps (2^(2/4) in amplitude) louder.
    overview.PointerPressed(100, false);
    overview.PointerDragged(200);
    overview.PointerReleased(300);
    const SampleRange band = Doc().SelectedSamples;
    ASSERT_FALSE(band.Empty());
    const std::vector<float> source = DecodeWhole(file.string()), held = DecodeWhole(Doc().SelectionWorkFile);
    ASSERT_EQ(held.size(), static_cast<std::size_t>(band.end - band.begin) * 2);
    double plain = 0, gained = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        plain += std::pow(source[static_cast<std::size_t>(band.begin) * 2 + i], 2.0);
        gained += std::pow(held[i], 2.0);
    }
    EXPECT_NEAR(std::sqrt(gained / plain), std::sqrt(2.0), 5e-3);

    // A selection made quieter lies on top of the whole's gain; Undo takes it away.
    overview.PointerPressed(250, false);
    overview.PointerDragged(400);
    overview.PointerReleased(500);
    const SampleRange selected = Doc().SelectedSamples;
    ASSERT_FALSE(selected.Empty());
    gain("-1.5", "");
    ASSERT_EQ(Doc().edits.Gains().size(), 2u);
    EXPECT_EQ(Doc().edits.Gains().back(), (GainSpan{selected.begin, selected.end, -1}));
    EXPECT_FALSE(Doc().edits.WholeGain());
    EXPECT_EQ(Doc().edits.GainStepsWithin(0, Doc().edits.Length()), (std::pair{1, 2}));
    const Bytes part = saveAs("part.mp3");
    EXPECT_NE(part, whole);
    EXPECT_GT(part.size(), 10000u);
    Command(CM_UNDO);
    EXPECT_EQ(Doc().edits.WholeGain(), 2);
    Command(CM_UNDO);
    EXPECT_FALSE(Doc().edits.Edited());

    // A loudness: the steps that bring the whole to it, as the command line finds them.
    gain("", "-24");
    ASSERT_TRUE(Doc().edits.WholeGain());
    EXPECT_LT(*Doc().edits.WholeGain(), 0) << "the tone is louder than -24 LUFS";
    EXPECT_EQ(saveAs("normalised.mp3"), cli({"--normalize", "--target", "-24"}, "normalised-reference.mp3"));
}

// Markers: M sets one at the cursor and removes it again, Ctrl+Left/Right jump to
// them, Find pauses sets one in the middle of each pause (where split --silence
// cuts), Save markers writes them as the cue sheet beside the file, and opening the
// file again takes them from it.
TEST_F(OverviewTest, MarkersAreSetJumpedToFoundInPausesAndKeptInACueSheet)
{
    const auto wav = root / "pauses.wav";
    const auto file = root / "pauses.mp2";
    ASSERT_EQ(
        test::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "aevalsrc=if(between(t\\,2\\,4)\\,0\\,0.5*sin(2*PI*440*t)):s=44100:d=6", "-ac", "2", wav.string()})
            .status,
        0);
    ASSERT_EQ(test::Run({"twolame", "--quiet", "-b", "192", wav.string(), file.string()}).status, 0);
    Overview& overview = OpenOverview(file);
    for (int i = 0; i < 10; ++i)
        overview.KeyPressed(ViewKey::Right, false);
    overview.KeyPressed(ViewKey::Marker, false);
    EXPECT_EQ(Doc().markers, (std::vector<std::int64_t>{10 * 1152}));
    overview.KeyPressed(ViewKey::Home, false);
    overview.KeyPressed(ViewKey::NextMarker, false);
    EXPECT_EQ(overview.Cursor(), 10 * 1152);
    overview.KeyPressed(ViewKey::Marker, false);
    EXPECT_TRUE(Doc().markers.empty()) << "M on a marker removes it";

    Command(CM_FIND_PAUSES);
    ASSERT_EQ(Doc().markers.size(), 1u);
    // The middle of the pause, as split --silence cuts there: about 3 s.
    EXPECT_NEAR(static_cast<double>(Doc().markers[0]) / 44100, 3.0, 0.05);
    overview.KeyPressed(ViewKey::End, false);
    overview.KeyPressed(ViewKey::PreviousMarker, false);
    EXPECT_EQ(overview.Cursor(), Doc().markers[0]);

    Command(CM_SAVE_MARKERS);
    const Bytes sheet = ReadFile(root / "pauses.cue");
    const std::string text(sheet.begin(), sheet.end());
    EXPECT_EQ(text.rfind("FILE \"pauses.mp2\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n", 0), 0u)
        << text;
    // Split at markers writes the parts split --silence writes, byte for byte, in
    // the folder of the name chosen.
    std::filesystem::create_directories(root / "parts");
    rec.AnswerFile((root / "parts" / "pauses-001.mp2").string());
    Command(CM_SPLIT_AT_MARKERS);
    const test::RunResult split =
        test::Run({std::string(KORVANE_CLI), "split", file.string(), "--silence", "--dir", (root / "cli").string()});
    ASSERT_EQ(split.status, 0) << split.err;
    for (const char* part : {"pauses-001.mp2", "pauses-002.mp2"}) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(std::filesystem::exists(root / "parts" / part));
        EXPECT_EQ(ReadFile(root / "parts" / part), ReadFile(root / "cli" / part));
    }
    EXPECT_FALSE(std::filesystem::exists(root / "parts" / "pauses-003.mp2"));

    const std::int64_t marker = Doc().markers[0];
    Open(file);
    ASSERT_EQ(Doc().markers.size(), 1u);
    // Kept to a 75th of a second, as a cue sheet counts.
    EXPECT_NEAR(static_cast<double>(Doc().markers[0]), static_cast<double>(marker), 44100.0 / 75);
}

// Layer II: the band snaps to whole frames, and the work file holds exactly them.
TEST_F(OverviewTest, PointingAndKeysSelectWholeFramesOfLayerTwo)
{
    const auto file = Encode("twolame");
    Overview& overview = OpenOverview(file);
    const double perColumn = overview.SamplesPerColumn();
    ASSERT_NEAR(perColumn, static_cast<double>(overview.Length()) / Width, 1.0);

    // A drag from column 100 to 300: frames from the one holding the start to the one
    // holding the end's last sample.
    overview.PointerPressed(100, false);
    overview.PointerDragged(200);
    overview.PointerReleased(300);
    const std::int64_t begin = overview.SampleAt(100), end = overview.SampleAt(300);
    const FrameRange frames{static_cast<std::int32_t>(begin / 1152 + 1),
                            static_cast<std::int32_t>((end + 1151) / 1152)};
    EXPECT_EQ(Doc().Selection, frames);
    EXPECT_EQ(overview.Selection(), (SampleRange{(frames.first - 1) * 1152LL, frames.last * 1152LL}));
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), FramesOf(file, frames.first, frames.last));

    // Shift+click extends the end that is nearer.
    overview.PointerPressed(400, true);
    EXPECT_EQ(Doc().Selection.first, frames.first);
    EXPECT_EQ(Doc().Selection.last, static_cast<std::int32_t>((overview.SampleAt(400) + 1151) / 1152));

    // Home, three frames right, B, two more, N: frames 4 and 5.
    for (ViewKey key : {ViewKey::Home, ViewKey::Right, ViewKey::Right, ViewKey::Right, ViewKey::SetBegin,
                        ViewKey::Right, ViewKey::Right, ViewKey::SetEnd})
        overview.KeyPressed(key, false);
    EXPECT_EQ(overview.Cursor(), 5 * 1152);
    EXPECT_EQ(Doc().Selection, (FrameRange{4, 5}));
    EXPECT_EQ(ReadFile(Doc().SelectionWorkFile), FramesOf(file, 4, 5));

    // The selection dialog shows it, and what it sets, the band shows.
    rec.AnswerDialog({platform::RecordingBackend::Set(ID_FIRST_FRAME, "10"),
                      platform::RecordingBackend::Set(ID_LAST_FRAME, "12"),
                      platform::RecordingBackend::Press(ID_SELECTION_OK)});
    const Lines log = Command(CM_SET_SELECTION);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], "dlgtext 401 \"4\"");
    EXPECT_EQ(log[2], "dlgtext 402 \"5\"");
    NoCanvas canvas;
    overview.DrawView(canvas, Width, 200);
    EXPECT_EQ(overview.Selection(), (SampleRange{9 * 1152, 12 * 1152}));

    // A click alone sets the cursor and leaves no selection.
    overview.PointerPressed(50, false);
    overview.PointerReleased(50);
    EXPECT_FALSE(Doc().Selection.IsActive());
    EXPECT_EQ(overview.Cursor(), overview.SampleAt(50));
}

// The gapless decode of the file `path`, interleaved.
std::vector<float> DecodeWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    korvane::Result<std::unique_ptr<korvane::Decoder>> opened = korvane::Decoder::Open(fd);
    std::vector<float> samples;
    if (opened) {
        korvane::Decoder* decoder = opened->get();
        const std::int64_t length = decoder->Length();
        samples.resize(static_cast<std::size_t>(length * decoder->Channels()));
        samples.resize(decoder->Read(samples.data(), static_cast<std::size_t>(length)) *
                       static_cast<std::size_t>(decoder->Channels()));
    }
    ::close(fd);
    EXPECT_TRUE(opened) << opened.Error().words;
    return samples;
}

// Layer III: the band keeps its samples; the frames that hold them, counted with
// the encoder's and the decoder's delay that the decoded timeline leaves out, are
// the selection, and the work file decodes to exactly the band's samples.
TEST_F(OverviewTest, ALayerThreeBandKeepsItsSamples)
{
    const auto file = Encode("lame");
    Overview& overview = OpenOverview(file);
    overview.PointerPressed(333, false);
    overview.PointerReleased(555);
    const std::int64_t begin = overview.SampleAt(333), end = overview.SampleAt(555);
    EXPECT_EQ(overview.Selection(), (SampleRange{begin, end}));
    const std::int64_t skip = Doc().sourceFacts.exact.infoFrame->lame->EncoderDelay() + 529;
    const FrameRange frames{static_cast<std::int32_t>((begin + skip) / 1152 + 1),
                            static_cast<std::int32_t>((end - 1 + skip) / 1152 + 1)};
    EXPECT_EQ(Doc().Selection, frames);
    EXPECT_EQ(overview.FrameOfSample(begin), frames.first);
    const std::vector<float> whole = DecodeWhole(file), part = DecodeWhole(Doc().SelectionWorkFile);
    ASSERT_EQ(part.size(), static_cast<std::size_t>(end - begin) * 2);
    double worst = 0;
    for (std::size_t i = 0; i < part.size(); ++i)
        worst = std::max(worst, std::fabs(double(part[i]) - whole[static_cast<std::size_t>(begin) * 2 + i]));
    EXPECT_LT(worst, 1e-5);
}

TEST_F(OverviewTest, SpacePlaysTheSelectionOrFromTheCursorAndNoOutputIsTold)
{
    Overview& overview = OpenOverview(Encode("twolame"));
    overview.PointerPressed(100, false);
    overview.PointerReleased(200);
    const SampleRange band = overview.Selection();

    // The cursor is in the band: the band plays, and the sound ends with it.
    std::size_t mark = rec.Mark();
    overview.KeyPressed(ViewKey::Play, false);
    std::size_t heard = 0;
    for (std::size_t got; (got = rec.PullSound(4096)) > 0;)
        heard += got;
    EXPECT_EQ(static_cast<std::int64_t>(heard), band.end - band.begin);
    EXPECT_EQ(rec.LogSince(mark), (Lines{"sound start 44100 Hz 2 ch", "sound end"}));

    // From a cursor before the band it plays on towards the end; Space while it
    // plays stops it, and the cursor stays where the sound was.
    overview.KeyPressed(ViewKey::Home, false);
    mark = rec.Mark();
    overview.KeyPressed(ViewKey::Play, false);
    EXPECT_EQ(rec.PullSound(1000), 1000u);
    overview.KeyPressed(ViewKey::Play, false);
    EXPECT_EQ(rec.LogSince(mark), (Lines{"sound start 44100 Hz 2 ch", "sound stop"}));
    EXPECT_EQ(overview.Cursor(), 1000);

    rec.FakeSound(false);
    mark = rec.Mark();
    overview.KeyPressed(ViewKey::Play, false);
    EXPECT_EQ(rec.LogSince(mark),
              (Lines{"sound start 44100 Hz 2 ch -> failed", "beep",
                     "box owner=main \"Cannot play the sound: no audio output device\" \"Error\" 16"}));
}

// The pattern rule's window has no overview.
TEST_F(OverviewTest, ThePatternRuleWindowHasNoOverview)
{
    WriteText(folder / "WIN.INI", "[Telvask]\nPlayer=true\n");
    const auto file = Encode("twolame");
    Start();
    Open(file);
    EXPECT_TRUE(Command(CM_OVERVIEW).empty());
    EXPECT_EQ(Window().OverviewWindow(), nullptr);
}

} // namespace
} // namespace korvane::testing
