// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli on the exact frames, on real files made at test time by Debian's
// encoders and taggers: the counts against ffprobe's, and every extraction, split and
// append decoded by ffmpeg and mpg123 with no complaint.

#include "engine/exact/ExactStream.h"
#include "engine/layer3/LayerThreeJoin.h"

#include "CliRun.h"
#include "CountCheck.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

using test::Bytes;

using test::Cli;

// Asks ffprobe to read the whole file and count its audio packets, the count the engine is
// measured against. The csv writer with p=0 prints the bare number. Text that is not a number
// gives 0 from atoll, so a failed probe shows up as a failed status here and a wrong count in the
// caller.
std::int64_t PacketCount(const std::string& path)
{
    test::RunResult probed = test::Run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a",
                                        "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
    EXPECT_EQ(probed.status, 0) << probed.err;
    return std::atoll(probed.out.c_str());
}

// Both decoders read the file from end to end without a word of complaint.
void ExpectCleanDecode(const std::string& path)
{
    // The demuxer is forced to mp3, so the file name and ffmpeg's own guess play no part, and 0:a
    // leaves out an attached picture. ffmpeg can meet bad frames and still exit with 0, which is
    // why its error output has to be empty as well.
    test::RunResult ffmpeg =
        test::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "mp3", "-i", path, "-map", "0:a", "-f", "null", "-"});
    EXPECT_EQ(ffmpeg.status, 0);
    EXPECT_EQ(ffmpeg.err, "") << path;
    // -t decodes without playing anything and -q drops the usual banner, so whatever is left on
    // stderr is a complaint.
    test::RunResult mpg123 = test::Run({"mpg123", "-q", "-t", path});
    EXPECT_EQ(mpg123.status, 0);
    EXPECT_EQ(mpg123.err, "") << path;
}

// Runs the engine's analysis inside the test process, not through the command line. The checks
// here are EXPECTs because the function returns a value: after a failure the caller still gets
// whatever facts were filled in.
StreamFacts FactsOf(const std::string& path)
{
    StreamFacts facts;
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    EXPECT_TRUE(AnalyseStream(fd, facts).Ok());
    ::close(fd);
    return facts;
}

// The header frame of an output states the output's own frame count.
void ExpectTrueInfoFrame(const std::string& path, bool expected)
{
    StreamFacts facts = FactsOf(path);
    // This ASSERT leaves only this helper, and the calling test goes on. It also keeps the lines
    // below from reading a header frame that is not there.
    ASSERT_EQ(facts.infoFrame.has_value(), expected) << path;
    if (expected) {
        EXPECT_EQ(facts.infoFrame->frames, static_cast<std::uint32_t>(facts.frameCount)) << path;
        EXPECT_NE(facts.infoFrame->kind, InfoFrameKind::Vbri);
    }
}

// One row of the table: how to make a file and what the engine must report about it. version and
// infoFrame are text because they are compared with the text taken from the JSON, where a missing
// header frame reads as null.
struct Encoding {
    const char* name;
    const char* program;
    int sampleRate, channels;
    std::vector<std::string> command; // WAV and OUT stand for the two files
    const char* extension;
    const char* version;
    int samplesPerFrame;
    const char* infoFrame; // "null", "Xing" or "Info"
};

// Puts the codec options after the input, where ffmpeg applies them to the output. WAV and OUT
// stay as placeholders until SetUp puts the real paths in.
std::vector<std::string> Ffmpeg(std::vector<std::string> codec)
{
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "WAV"};
    command.insert(command.end(), codec.begin(), codec.end());
    command.push_back("OUT");
    return command;
}

// The rows mix Layer II and Layer III, constant and variable bit rates, mono and stereo, with and
// without a header frame, over MPEG versions 1, 2 and 2.5. Layer II keeps 1152 samples a frame at
// the lower rates, while Layer III drops to 576 below version 1. A new row needs its own name,
// made of letters, digits and underscores, since it becomes part of the test name.
const Encoding Encodings[] = {
    {.name = "twolame_stereo",
     .program = "twolame",
     .sampleRate = 44100,
     .channels = 2,
     .command = {"twolame", "--quiet", "-b", "192", "WAV", "OUT"},
     .extension = "mp2",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "null"},
    {.name = "twolame_mono_48k",
     .program = "twolame",
     .sampleRate = 48000,
     .channels = 1,
     .command = {"twolame", "--quiet", "-b", "96", "-m", "m", "WAV", "OUT"},
     .extension = "mp2",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "null"},
    {.name = "ffmpeg_mp2_32k",
     .program = "ffmpeg",
     .sampleRate = 32000,
     .channels = 2,
     .command = Ffmpeg({"-c:a", "mp2", "-b:a", "128k"}),
     .extension = "mp2",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "null"},
    {.name = "ffmpeg_mp2_mpeg2_22k",
     .program = "ffmpeg",
     .sampleRate = 22050,
     .channels = 2,
     .command = Ffmpeg({"-c:a", "mp2", "-b:a", "64k"}),
     .extension = "mp2",
     .version = "2",
     .samplesPerFrame = 1152,
     .infoFrame = "null"},
    {.name = "ffmpeg_libmp3lame",
     .program = "ffmpeg",
     .sampleRate = 44100,
     .channels = 2,
     .command = Ffmpeg({"-c:a", "libmp3lame", "-b:a", "128k"}),
     .extension = "mp3",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "Info"},
    {.name = "ffmpeg_libshine",
     .program = "ffmpeg",
     .sampleRate = 44100,
     .channels = 2,
     .command = Ffmpeg({"-c:a", "libshine", "-b:a", "128k"}),
     .extension = "mp3",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "Info"},
    {.name = "lame_cbr",
     .program = "lame",
     .sampleRate = 44100,
     .channels = 2,
     .command = {"lame", "--quiet", "-b", "128", "WAV", "OUT"},
     .extension = "mp3",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "Info"},
    {.name = "lame_cbr_no_info_frame",
     .program = "lame",
     .sampleRate = 48000,
     .channels = 2,
     .command = {"lame", "--quiet", "-t", "-b", "160", "WAV", "OUT"},
     .extension = "mp3",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "null"},
    {.name = "lame_vbr",
     .program = "lame",
     .sampleRate = 44100,
     .channels = 2,
     .command = {"lame", "--quiet", "-V", "2", "WAV", "OUT"},
     .extension = "mp3",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "Xing"},
    {.name = "lame_vbr_mono_no_info_frame",
     .program = "lame",
     .sampleRate = 32000,
     .channels = 1,
     .command = {"lame", "--quiet", "-t", "-V", "5", "WAV", "OUT"},
     .extension = "mp3",
     .version = "1",
     .samplesPerFrame = 1152,
     .infoFrame = "null"},
    {.name = "lame_mpeg2_22k",
     .program = "lame",
     .sampleRate = 22050,
     .channels = 2,
     .command = {"lame", "--quiet", "-b", "64", "WAV", "OUT"},
     .extension = "mp3",
     .version = "2",
     .samplesPerFrame = 576,
     .infoFrame = "Info"},
    {.name = "lame_mpeg2_16k_vbr",
     .program = "lame",
     .sampleRate = 16000,
     .channels = 1,
     .command = {"lame", "--quiet", "-V", "4", "WAV", "OUT"},
     .extension = "mp3",
     .version = "2",
     .samplesPerFrame = 576,
     .infoFrame = "Xing"},
    {.name = "lame_mpeg25_8k",
     .program = "lame",
     .sampleRate = 8000,
     .channels = 1,
     .command = {"lame", "--quiet", "-b", "16", "WAV", "OUT"},
     .extension = "mp3",
     .version = "2.5",
     .samplesPerFrame = 576,
     .infoFrame = "null"},
    {.name = "lame_mpeg25_11k",
     .program = "lame",
     .sampleRate = 11025,
     .channels = 2,
     .command = {"lame", "--quiet", "-V", "6", "WAV", "OUT"},
     .extension = "mp3",
     .version = "2.5",
     .samplesPerFrame = 576,
     .infoFrame = "Xing"},
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Encoding.
// Without it a failure message would print the parameter as raw bytes.
void PrintTo(const Encoding& e, std::ostream* out) { *out << e.name; }

// Makes one encoded file for each test and each row, in a directory of its own, so a test may
// write beside it or change it without touching another. The tests compare against path and
// packets, which SetUp fills in.
class ExactFile : public ::testing::TestWithParam<Encoding> {
protected:
    void SetUp() override
    {
        const Encoding& e = GetParam();
        // A skip in SetUp also keeps the test body from running, so no test sees an empty path
        // because a program is absent.
        for (const char* program : {e.program, "ffmpeg", "ffprobe", "mpg123"})
            if (!test::FindProgram(program))
                GTEST_SKIP() << program << " is not installed; the README's test command installs it";
        std::string why;
        std::optional<std::string> wav = test::MakeWav(dir, why, e.sampleRate, e.channels);
        if (!wav)
            GTEST_SKIP() << why;
        // The stem "plain" matters: the split test looks for parts named plain-001, plain-002 and
        // so on.
        path = dir.File(std::string("plain.") + e.extension);
        // A copy, because the row is const and serves every test of the suite. Only a word that is
        // exactly WAV or OUT is replaced, never part of a longer one.
        std::vector<std::string> command = e.command;
        for (std::string& word : command)
            word = word == "WAV" ? *wav : word == "OUT" ? path : word;
        test::RunResult encoded = test::Run(command);
        ASSERT_EQ(encoded.status, 0) << e.program << " failed: " << encoded.err;
        packets = PacketCount(path);
        // The extraction test reads the 20 frames from packets - 20 to packets - 1. With 21
        // packets that is frames 1 to 20, the shortest file for which the first number is still a
        // valid frame.
        ASSERT_GT(packets, 20);
    }

    std::string Json(const std::string& file)
    {
        test::RunResult info = Cli({"info", "--json", file});
        EXPECT_EQ(info.status, 0) << info.err;
        return info.out;
    }

    // The same stream in the file kinds the engine must see through.
    std::vector<std::pair<std::string, std::string>> Variants()
    {
        // Each entry is a label and a path. The tests compare the labels to choose extra checks,
        // so a label changed here has to be changed there too.
        const Encoding& e = GetParam();
        std::vector<std::pair<std::string, std::string>> variants = {{"plain", path}};
        Bytes bytes = *test::ReadFile(path);
        std::string junk = dir.File(std::string("junk.") + e.extension);
        // Twelve bytes, a number the info test adds to the skipped bytes it expects; change the
        // two together.
        Bytes lead = {'j', 'u', 'n', 'k', 0xFF, 0xFB, 0x90, 0x00, 0xFF, 0xFF, 0xF3, 0x00};
        test::WriteFile(junk, test::Concat({lead, bytes}));
        variants.push_back({"leading junk", junk});

        // A tagger's tag: ID3v2.3 text in UTF-16 (its byte-order mark FF FE), a real
        // JPEG picture (full of 0xFF bytes), and an ID3v1 tag at the end.
        std::string tagged = dir.File(std::string("tagged.") + e.extension), cover = dir.File("cover.jpg");
        // The tagger writes into the file it is given, so it gets a copy and the plain file keeps
        // its bytes for the comparisons.
        test::WriteFile(tagged, bytes);
        // The exit status is not looked at here: if no picture was written, the script fails on
        // opening it and the tagging check reports that.
        test::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1",
                   cover});
        // The title is five characters repeated 600 times, about 6000 bytes in UTF-16, so the tag
        // is large even before the picture. v1=2 makes mutagen create the ID3v1 tag where there is
        // none, and v2_version=3 saves as ID3v2.3 instead of its default 2.4.
        std::string script =
            "import sys\nfrom mutagen.id3 import ID3, TIT2, COMM, APIC\n"
            "t = ID3()\nt.add(TIT2(encoding=1, text='T\\u00ebst ' * 600))\n"
            "t.add(COMM(encoding=1, lang='eng', desc='', text='note'))\n"
            "t.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=open(sys.argv[2], 'rb').read()))\n"
            "t.save(sys.argv[1], v1=2, v2_version=3)\n";
        // python3-mutagen is one of the test command's packages: a tagger that cannot
        // tag is a failure, not a case quietly left out.
        const test::RunResult tagging = test::Run({"/usr/bin/python3", "-c", script, tagged, cover});
        EXPECT_EQ(tagging.status, 0) << "python3-mutagen could not tag " << tagged << ": " << tagging.err;
        if (tagging.status == 0)
            variants.push_back({"mutagen ID3v2.3 and ID3v1", tagged});

        if (std::string(e.extension) == "mp3") {
            std::string picture = dir.File("cover.png"), withPicture = dir.File("picture.mp3");
            test::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1",
                       picture});
            // The audio is copied, not encoded again, so the frames and their count stay those of
            // the plain file. -write_xing 0 keeps the muxer from adding a header frame, which
            // makes this a tagged stream without one.
            test::RunResult made = test::Run(
                {"ffmpeg",         "-nostdin", "-v",          "error", "-i",       path,   "-i",        picture,
                 "-map",           "0",        "-map",        "1",     "-c",       "copy", "-metadata", "title=A title",
                 "-id3v2_version", "4",        "-write_xing", "0",     withPicture});
            if (made.status == 0)
                variants.push_back({"ffmpeg ID3v2.4 with a picture", withPicture});
        } else {
            // Layer II files get a WAVE wrapper instead, again with the stream copied, so the
            // frames sit inside a RIFF chunk.
            std::string wrapped = dir.File("wrapped.wav");
            if (test::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-c", "copy", "-f", "wav", wrapped})
                    .status == 0)
                variants.push_back({"RIFF/WAVE", wrapped});
        }
        return variants;
    }

    test::TempDir dir;
    std::string path;
    // ffprobe's count for the plain file. ffprobe does not count a Xing or Info header frame as a
    // packet, so this is the number of audio frames alone.
    std::int64_t packets = 0;
};

TEST_P(ExactFile, InfoCountsWhatFfprobeCounts)
{
    const Encoding& e = GetParam();
    // Junk before the file's own tag hides the tag too: its bytes are skipped as well.
    const std::int64_t tagBytes = std::atoll(test::JsonText(Json(path), "id3v2Bytes").c_str());
    for (const auto& [kind, file] : Variants()) {
        SCOPED_TRACE(kind);
        std::string json = Json(file);
        // Each variant holds the same audio frames, so each must give the plain file's count,
        // whatever surrounds them.
        EXPECT_EQ(test::JsonText(json, "frameCount"), std::to_string(packets)) << json;
        EXPECT_EQ(test::JsonText(json, "mpegVersion"), e.version);
        EXPECT_EQ(test::JsonText(json, "sampleRate"), std::to_string(e.sampleRate));
        EXPECT_EQ(test::JsonText(json, "samplesPerFrame"), std::to_string(e.samplesPerFrame));
        // The duration is what a gapless decoder plays, without the encoder delay and
        // padding a LAME extension states; the stream's own is all its frames.
        EXPECT_NEAR(std::atof(test::JsonText(json, "streamSeconds").c_str()),
                    static_cast<double>(packets) * e.samplesPerFrame / e.sampleRate, 0.001);
        const std::string delay = test::JsonText(json, "encoderDelay"),
                          padding = test::JsonText(json, "encoderPadding");
        // The 529 added at the front is taken off the padding, so the sum is delay plus padding
        // while the padding is at least 529. Delay 576 and padding 1000 give 576 + 529 + 471 =
        // 1576; padding 200 gives 576 + 529 + 0 = 1105. A null delay means there is nothing to
        // drop, and testing for it first keeps stoll from throwing on that word.
        const std::int64_t dropped =
            delay == "null" ? 0 : std::stoll(delay) + 529 + std::max(0LL, std::stoll(padding) - 529);
        // For example, 100 frames of 1152 samples with 1576 dropped leave 113624 samples, about
        // 2.577 s at 44100 Hz.
        EXPECT_NEAR(std::atof(test::JsonText(json, "durationSeconds").c_str()),
                    static_cast<double>(packets * e.samplesPerFrame - dropped) / e.sampleRate, 0.001);
        if (kind == std::string("plain")) {
            // Checked on the plain file only, since a variant may have lost the header frame or
            // gained bytes to skip. A tag at the very start is counted as id3v2Bytes and not as
            // skipped, hence the 0 below.
            EXPECT_EQ(test::JsonText(json, "infoFrame"), e.infoFrame);
            EXPECT_EQ(test::JsonText(json, "skippedBytes"), "0");
        }
        if (kind == std::string("leading junk")) {
            // With a 45-byte tag in the plain file, the junk variant has to report 12 + 45 = 57
            // skipped bytes.
            EXPECT_EQ(test::JsonText(json, "skippedBytes"), std::to_string(12 + tagBytes));
        }
        // Real frame bodies hold false syncs where stretches walked ahead begin.
        test::ExpectSameCountOnThreads(file, {1500, 20000});
    }
}

TEST_P(ExactFile, ExtractionsAreWholeFramesThatDecode)
{
    // Byte offsets of the packets, counted from 0, while the command line counts frames from 1:
    // frame n starts at positions[n - 1] and ends where the next one starts, at positions[n].
    std::optional<std::vector<std::size_t>> positions = test::ProbePacketPositions(path);
    ASSERT_TRUE(positions);
    Bytes bytes = *test::ReadFile(path);
    StreamFacts source = FactsOf(path);
    for (const auto& [kind, file] : Variants()) {
        SCOPED_TRACE(kind);
        std::string out = dir.File("out.mp3");
        // Every variant writes to the same out.mp3, so from the second round on the command needs
        // --force.
        test::RunResult run = Cli({"extract", file, out, "5", "17", "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        // A Layer III cut begins with the warm-up frames its first frame needs, and
        // always has a header frame that tells decoders to drop them.
        const bool layerThree = source.first.layer == 3;
        // Frames 5 to 17 inclusive are 13. The warm-up frames are added as the output itself
        // declares them, because their number depends on the cut.
        EXPECT_EQ(PacketCount(out), 13 + DeclaredWarmUpFrames(FactsOf(out)));
        ExpectCleanDecode(out);
        // A Layer III output must have a header frame whatever the source had. A Layer II output
        // has one only if its source did.
        ExpectTrueInfoFrame(
            out, layerThree || (source.infoFrame.has_value() && kind != std::string("ffmpeg ID3v2.4 with a picture")));
        if (kind == std::string("plain")) {
            // The frames byte for byte after the header frame, nothing after them.
            Bytes written = *test::ReadFile(out);
            // Frame 5 starts at index 4 and frame 17 ends where frame 18 starts, at index 17.
            Bytes frames(bytes.begin() + static_cast<std::ptrdiff_t>((*positions)[4]),
                         bytes.begin() + static_cast<std::ptrdiff_t>((*positions)[17]));
            ASSERT_GE(written.size(), frames.size());
            // Compared from the end backwards, since a header frame and warm-up frames of unknown
            // size may come first. This also shows that nothing follows the last frame. The size
            // check above keeps the iterator from starting before the buffer.
            EXPECT_TRUE(
                std::equal(frames.begin(), frames.end(), written.end() - static_cast<std::ptrdiff_t>(frames.size())));
        }
    }
    // Near the end, where the walk starts from a point the count passed: still the
    // frames byte for byte.
    std::string tail = dir.File("tail.mp3");
    // Stops one frame short of the end so that positions[last] exists and marks where the last
    // frame stops. With 100 packets this is frames 80 to 99, from positions[79] up to
    // positions[99].
    const std::int64_t first = packets - 20, last = packets - 1;
    test::RunResult run = Cli({"extract", path, tail, std::to_string(first), std::to_string(last)});
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes written = *test::ReadFile(tail);
    Bytes frames(bytes.begin() + static_cast<std::ptrdiff_t>((*positions)[static_cast<std::size_t>(first - 1)]),
                 bytes.begin() + static_cast<std::ptrdiff_t>((*positions)[static_cast<std::size_t>(last)]));
    ASSERT_GE(written.size(), frames.size());
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), written.end() - static_cast<std::ptrdiff_t>(frames.size())));
    ExpectCleanDecode(tail);

    // By times: from 1 s to 2 s is the frames holding those samples of what a gapless
    // decoder plays, after the stream's delay.
    const Encoding& e = GetParam();
    std::string out = dir.File("timed.mp3");
    run = Cli({"extract", path, out, "--from", "0:01", "--to", "2.0"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::int64_t skip = source.LeadingSkip();
    // Frame numbers from 1, the end time being exclusive, hence the - 1. At 44100 Hz with 1152
    // samples a frame and a skip of 1105, from is 45205 / 1152 + 1 = 40 and to is 89304 / 1152 + 1
    // = 78, so 39 frames are expected before any warm-up.
    std::int64_t from = (e.sampleRate + skip) / e.samplesPerFrame + 1,
                 to = (2 * e.sampleRate - 1 + skip) / e.samplesPerFrame + 1;
    EXPECT_EQ(PacketCount(out), to - from + 1 + DeclaredWarmUpFrames(FactsOf(out)));
    ExpectCleanDecode(out);
}

TEST_P(ExactFile, SplitPartsHoldEveryFrameOnce)
{
    test::RunResult run = Cli({"split", path, "--every", "1.25", "--dir", dir.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string ext = std::string(".") + GetParam().extension;
    const StreamFacts source = FactsOf(path);
    // Whether the source states a delay of its own. If it does, the first part's warm-up frames
    // are real source frames and have to be counted.
    const bool sourceDelay = source.infoFrame && source.infoFrame->lame;
    std::int64_t total = 0;
    int parts = 0;
    // Stops at the first number with no file. The fixed "00" fits part numbers of one digit only.
    for (int part = 1; test::Exists(dir.File("plain-00" + std::to_string(part) + ext)); ++part, ++parts) {
        std::string name = dir.File("plain-00" + std::to_string(part) + ext);
        // Each part but the first of a Layer III file begins with warm-up frames, and
        // with the frame the cut went through, which the part before ends with. The
        // first part's warm-up frames are the source's first, or, where the source has
        // no delay to keep, a silent frame made for the part.
        const StreamFacts facts = FactsOf(name);
        // Adds up the frames each part holds of the source, leaving out those put there only to
        // warm up the decoder, so that the sum can be compared with the source's count.
        total += PacketCount(name) - (part > 1 || !sourceDelay ? DeclaredWarmUpFrames(facts) : 0);
        // A remainder means the cut fell inside a frame, which both neighbouring parts then hold,
        // so one is taken off. With 1152 samples a frame, a delay of 576 gives 1105 and a shared
        // frame, while 623 gives exactly 1152: the cut is on a frame border and nothing is shared.
        // The layer test comes first because only Layer III parts are sure to have the header read
        // here.
        if (part > 1 && facts.first.layer == 3 &&
            (facts.infoFrame->lame->EncoderDelay() + 529) % facts.first.samplesPerFrame != 0)
            --total;
        ExpectCleanDecode(name);
    }
    // Depends on the length of the sound MakeWav makes and on the 1.25 s above; a change to either
    // can change this number.
    EXPECT_EQ(parts, 3);
    EXPECT_EQ(total, packets);
    // Again, without --force: refused, and nothing written.
    struct stat before, after;
    ASSERT_EQ(::stat(dir.File("plain-001" + ext).c_str(), &before), 0);
    // Cutting at 0.5 s instead of 1.25 s would make a first part of another size, so an
    // overwritten file would show in the size comparison below.
    run = Cli({"split", path, "--at", "0.5", "--dir", dir.Path()});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(::stat(dir.File("plain-001" + ext).c_str(), &after), 0);
    EXPECT_EQ(before.st_size, after.st_size);
}

TEST_P(ExactFile, AppendJoinsFramesAndUpdatesTheHeaderFrame)
{
    const Encoding& e = GetParam();
    // Append changes its target in place, so it works on a copy and the plain file stays as the
    // source.
    std::string target = dir.File(std::string("target.") + e.extension);
    test::WriteFile(target, *test::ReadFile(path));
    test::RunResult run = Cli({"append", path, target});
    ASSERT_EQ(run.status, 0) << run.err;
    // Exactly twice the count: a header frame of the appended file must not end up in the middle
    // as one more frame.
    EXPECT_EQ(PacketCount(target), 2 * packets);
    ExpectCleanDecode(target);
    ExpectTrueInfoFrame(target, std::string(e.infoFrame) != "null");

    // Another sampling rate is refused, naming both, and the target stays as it was.
    std::string why;
    // Picks a rate that differs from the row's own in every case: 48000 for the 44100 Hz rows and
    // 44100 for the rest.
    int otherRate = e.sampleRate == 44100 ? 48000 : 44100;
    std::optional<std::string> wav = test::MakeWav(dir, why, otherRate, 2);
    ASSERT_TRUE(wav) << why;
    std::string other = dir.File("other.mp3");
    ASSERT_EQ(test::Run({"lame", "--quiet", "-b", "128", *wav, other}).status, 0);
    Bytes before = *test::ReadFile(target);
    run = Cli({"append", other, target});
    EXPECT_EQ(run.status, 1);
    // The message is checked in two pieces, so the wording that describes each file in between is
    // left open while both paths must appear.
    EXPECT_NE(run.err.find("cannot append: " + other + " is "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", " + target + " is "), std::string::npos) << run.err;
    EXPECT_EQ(*test::ReadFile(target), before);

    // With --force the frames are joined all the same.
    run = Cli({"append", other, target, "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The target already holds the stream twice from the first append, and the refused one added
    // nothing, so only the frames of the other file come on top.
    EXPECT_EQ(test::JsonText(Json(target), "frameCount"), std::to_string(2 * packets + PacketCount(other)));
}

// The last argument names each case after its row, so a failure reads as lame_vbr and not as an
// index.
INSTANTIATE_TEST_SUITE_P(Encoders, ExactFile, ::testing::ValuesIn(Encodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

// Runs info and extract on files with no MPEG audio in them: PCM, three other codecs, a picture
// and plain text. Compressed data can hold bytes that look like the start of a frame, and these
// must not be enough for the file to be accepted.
TEST(ExactRefusals, FilesWithoutAnMpegStreamAreRefused)
{
    if (!test::FindProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
    test::TempDir dir;
    std::string why;
    std::optional<std::string> wav = test::MakeWav(dir, why);
    ASSERT_TRUE(wav) << why;
    std::vector<std::string> files = {*wav};
    // Only the first entry spells out std::pair; the others take their type from it.
    for (auto [name, codec] : {std::pair{"x.ogg", "libvorbis"}, {"x.flac", "flac"}, {"x.m4a", "aac"}}) {
        std::string file = dir.File(name);
        ASSERT_EQ(test::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", *wav, "-c:a", codec, file}).status, 0) << name;
        files.push_back(file);
    }
    std::string jpeg = dir.File("x.jpg");
    ASSERT_EQ(test::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v",
                         "1", jpeg})
                  .status,
              0);
    files.push_back(jpeg);
    std::string text = dir.File("notes.txt");
    // 3000 bytes of one letter: no byte is 0xFF, so there is not even a false start of a frame to
    // find.
    test::WriteFile(text, test::Repeat('n', 3000));
    files.push_back(text);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        test::RunResult run = Cli({"info", file});
        EXPECT_EQ(run.status, 1);
        // The whole error output is compared, so an extra warning fails the test as well.
        EXPECT_EQ(run.err, "korvane-cli: " + file + ": not MPEG audio\n");
        // Frame 1 to 1 is the smallest range there is, so the refusal has to come from the input
        // and not from the numbers. The output must not appear either; the name is shared by all
        // rounds, so one left behind would fail the later ones too.
        EXPECT_EQ(Cli({"extract", file, dir.File("out.mp3"), "1", "1"}).status, 1);
        EXPECT_FALSE(test::Exists(dir.File("out.mp3")));
    }
}

} // namespace
} // namespace korvane
