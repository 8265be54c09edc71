// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli's track work on real recordings made at test time: an album of three
// tones split by its cue sheet, a recording split at its pauses, the names and
// tags of the parts, join, info on several files and standard output as OUTPUT.

#include "CliRun.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace korvane {
namespace {

using test::Bytes;

using test::Cli;

test::RunResult Shell(const std::string& script) { return test::Run({"sh", "-c", script}); }

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// The samples ffmpeg decodes from a file, as 16-bit values (channels interleaved).
std::string Decoded(const std::string& path, int channels = 2)
{
    return Shell("ffmpeg -nostdin -loglevel error -i '" + path + "' -ac " + std::to_string(channels) + " -f s16le -")
        .out;
}

// The tone a mono decode holds in its middle second, from its zero crossings.
double ToneOf(const std::string& path, int rate)
{
    const std::string pcm = Decoded(path, 1);
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.data());
    const std::size_t count = pcm.size() / 2;
    if (count < static_cast<std::size_t>(rate) * 2)
        return 0;
    const std::size_t from = count / 2 - static_cast<std::size_t>(rate) / 2;
    int crossings = 0;
    for (std::size_t i = from + 1; i < from + static_cast<std::size_t>(rate); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings / 2.0;
}

// The tags ffprobe reads from a file, by their names ("title", "TSRC").
std::map<std::string, std::string> Tags(const std::string& path)
{
    const std::string out =
        Shell("ffprobe -loglevel error -show_entries format_tags -of default=noprint_wrappers=1 '" + path + "'").out;
    std::map<std::string, std::string> tags;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.rfind("TAG:", 0) == 0 && line.find('=') != std::string::npos)
            tags[line.substr(4, line.find('=') - 4)] = line.substr(line.find('=') + 1);
    }
    return tags;
}

// An album of three tones, 3 s each, and a cue sheet for it.
class TracksCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ffmpeg", "ffprobe", "lame", "twolame"})
            if (!test::FindProgram(tool))
                GTEST_SKIP() << tool << " is not installed; the README's test command installs it";
        test::RunResult made = Shell(
            "cd '" + dir.Path() +
            "' && ffmpeg -nostdin -loglevel error -f lavfi -i sine=f=440:d=3:r=44100 -f lavfi -i "
            "sine=f=660:d=3:r=44100 -f lavfi -i sine=f=880:d=3:r=44100 -filter_complex "
            "'[0][1][2]concat=n=3:v=0:a=1,volume=2' -ac 2 album.wav && ffmpeg -nostdin -loglevel error -f lavfi -i "
            "color=c=red:s=16x16 -frames:v 1 cover.png");
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // The album encoded by `encoder` as album.EXT; the path.
    std::string Album(const std::string& encoder)
    {
        const std::string wav = dir.File("album.wav");
        if (encoder == "lame") {
            // VBR, with an ID3v2 tag that holds a cover picture.
            test::RunResult run = test::Run({"lame", "--quiet", "-V", "0", "--tt", "Whole", "--ta", "Someone", "--ti",
                                             dir.File("cover.png"), wav, dir.File("album.mp3")});
            EXPECT_EQ(run.status, 0) << run.err;
            return dir.File("album.mp3");
        }
        test::RunResult run = test::Run({"twolame", "--quiet", wav, dir.File("album.mp2")});
        EXPECT_EQ(run.status, 0) << run.err;
        return dir.File("album.mp2");
    }

    std::string WriteCue(const std::string& file, const std::string& tracks = {})
    {
        const std::string cue = dir.File("album.cue");
        test::RunResult run =
            Shell("cat > '" + cue + "' <<'EOF'\n" + "REM GENRE \"Ambient Rock\"\nREM DATE 1999\n" +
                  "REM COMMENT \"made by a test\"\nPERFORMER \"The Band\"\nTITLE \"An Album\"\n" + "FILE \"" + file +
                  "\" MP3\n" +
                  (tracks.empty() ? "  TRACK 01 AUDIO\n    TITLE \"Low/High\"\n"
                                    "    PERFORMER \"Singer\"\n    COMPOSER \"Writer\"\n    ISRC USABC9900001\n"
                                    "    INDEX 01 00:00:00\n"
                                    "  TRACK 02 AUDIO\n    TITLE \"Middle\"\n"
                                    "    INDEX 00 00:02:50\n    INDEX 01 00:03:00\n"
                                    "  TRACK 03 AUDIO\n    TITLE \".hidden\"\n"
                                    "    INDEX 01 00:06:00\n"
                                  : tracks) +
                  "EOF\n");
        EXPECT_EQ(run.status, 0) << run.err;
        return cue;
    }

    test::TempDir dir;
};

TEST_F(TracksCli, ACueSplitGivesNamedTaggedTracksThatJoinBack)
{
    struct Case {
        const char* encoder;
        const char* ext;
        bool cover;
    } cases[] = {{.encoder = "lame", .ext = ".mp3", .cover = true},
                 {.encoder = "twolame", .ext = ".mp2", .cover = false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.encoder);
        const std::string album = Album(k.encoder);
        const std::string cue = WriteCue("album" + std::string(k.ext));
        const std::string out = dir.File(std::string(k.encoder) + "/tracks");
        test::RunResult split = Cli({"split", album, "--cue", cue, "--dir", out});
        ASSERT_EQ(split.status, 0) << split.err;
        const std::string names[] = {"01 - Low_High", "02 - Middle", "03 - .hidden"};
        std::set<std::string> expected;
        for (const std::string& name : names)
            expected.insert(name + k.ext);
        EXPECT_EQ(NamesIn(out), expected) << "--dir is made with its parents";
        // One line a part: name, start and length.
        EXPECT_EQ(std::count(split.out.begin(), split.out.end(), '\n'), 3) << split.out;
        EXPECT_EQ(split.out.rfind(out + "/01 - Low_High" + k.ext + "\t0:00:00.000\t0:00:0", 0), 0u) << split.out;

        const double tones[] = {440, 660, 880};
        const std::string titles[] = {"Low/High", "Middle", ".hidden"};
        std::string parts;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            const std::string part = out + "/" + names[i] + k.ext;
            EXPECT_NEAR(ToneOf(part, 44100), tones[i], tones[i] * 0.03);
            std::map<std::string, std::string> tags = Tags(part);
            EXPECT_EQ(tags["title"], titles[i]);
            EXPECT_EQ(tags["artist"], i == 0 ? "Singer" : "The Band");
            EXPECT_EQ(tags["album"], "An Album");
            EXPECT_EQ(tags["album_artist"], "The Band");
            EXPECT_EQ(tags["track"], std::to_string(i + 1) + "/3");
            EXPECT_EQ(tags["date"], "1999");
            EXPECT_EQ(tags["genre"], "Ambient Rock");
            EXPECT_EQ(tags["TSRC"], i == 0 ? "USABC9900001" : "");
            EXPECT_EQ(tags["composer"], i == 0 ? "Writer" : "");
            const std::string picture =
                Shell("ffprobe -loglevel error -select_streams v -show_entries stream=codec_name -of csv=p=0 '" + part +
                      "'")
                    .out;
            EXPECT_EQ(picture, k.cover ? "png\n" : "") << "the source tag's cover is kept";
            parts += Decoded(part);
        }
        // Layer III parts decode, one after the other, to the source sample for sample.
        if (std::string(k.encoder) == "lame") {
            EXPECT_TRUE(parts == Decoded(album)) << "the parts' decodes differ from the source's";
        }

        // Joined back, they are the source's frames.
        const std::string joined = dir.File(std::string("joined") + k.ext);
        test::RunResult join = Cli({"join", out + "/" + names[0] + k.ext, out + "/" + names[1] + k.ext,
                                    out + "/" + names[2] + k.ext, "-o", joined});
        ASSERT_EQ(join.status, 0) << join.err;
        test::RunResult a = Cli({"info", "--json", album, joined});
        ASSERT_EQ(a.status, 0) << a.err;
        const std::string first = a.out.substr(0, a.out.find('\n')), second = a.out.substr(a.out.find('\n') + 1);
        EXPECT_EQ(test::JsonValue(second, "frameCount"), test::JsonValue(first, "frameCount"));
        EXPECT_EQ(test::JsonText(second, "title"), "Low/High") << "the first input's tag";
        const auto skip = [](const std::string& json) {
            return static_cast<std::ptrdiff_t>(std::stoll(test::JsonValue(json, "firstFrameOffset")));
        };
        // The parts have no ID3v1 tag of their own, so the join ends without the source's.
        const Bytes original = *test::ReadFile(album), back = *test::ReadFile(joined);
        const auto trailing = static_cast<std::ptrdiff_t>(std::stoll(test::JsonValue(first, "trailingTagBytes")));
        ASSERT_EQ(static_cast<std::ptrdiff_t>(back.size()) - skip(second),
                  static_cast<std::ptrdiff_t>(original.size()) - skip(first) - trailing);
        EXPECT_TRUE(std::equal(original.begin() + skip(first), original.end() - trailing, back.begin() + skip(second)));
    }
}

TEST_F(TracksCli, ABrokenCueSheetIsRefusedWithItsLine)
{
    const std::string album = Album("lame");
    const std::string one = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    struct Case {
        const char* name;
        std::string file, tracks, err;
    } cases[] = {
        {.name = "a sheet for another file",
         .file = "other.mp3",
         .tracks = one,
         .err = ":6: the sheet is for FILE \"other.mp3\", not "},
        {.name = "two files",
         .file = "album.mp3",
         .tracks = one + "FILE \"album.mp3\" MP3\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
         .err = ":9: a second FILE"},
        {.name = "a track beyond the end",
         .file = "album.mp3",
         .tracks = one + "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n",
         .err = ":10: track 2 starts at 01:00:00, beyond the end of "},
        {.name = "61 seconds",
         .file = "album.mp3",
         .tracks = one + "  TRACK 02 AUDIO\n    INDEX 01 00:61:00\n",
         .err = ":10: '00:61:00' is no cue time"},
        {.name = "tracks out of order",
         .file = "album.mp3",
         .tracks = one + "  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n",
         .err = ":12: track 3 does not start after track 2"},
        // libcue's own count of lines names no line of the sheet, so none is named.
        {.name = "a word libcue does not know",
         .file = "album.mp3",
         .tracks = one + "  TRACK 02 AUDIO\n    FOO BAR\n    INDEX 01 00:01:00\n",
         .err = ": libcue finds a syntax error in it"},
        // Read by a backtracking regular expression, these digits overflowed the stack.
        {.name = "minutes of 50 000 digits",
         .file = "album.mp3",
         .tracks = one + "  TRACK 02 AUDIO\n    INDEX 01 " + std::string(50000, '7') + ":00:00\n",
         .err = ":10: '" + std::string(40, '7') + "...' is no cue time mm:ss:ff (minutes of up to five digits"},
        {.name = "more tracks than libcue reads",
         .file = "album.mp3",
         .tracks =
             [] {
                 std::string tracks;
                 for (int i = 1; i <= 100; ++i)
                     tracks +=
                         "  TRACK " + std::to_string(i) + " AUDIO\n    INDEX 01 " + std::to_string(i) + ":00:00\n";
                 return tracks;
             }(),
         .err = ":205: a 100th TRACK; libcue reads at most 99 tracks"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string cue = WriteCue(k.file, k.tracks);
        const std::set<std::string> before = NamesIn(dir.Path());
        test::RunResult split = Cli({"split", album, "--cue", cue});
        EXPECT_EQ(split.status, 1);
        EXPECT_NE(split.err.find(cue + k.err), std::string::npos) << split.err;
        EXPECT_NE(split.err.find("nothing was written"), std::string::npos) << split.err;
        EXPECT_EQ(NamesIn(dir.Path()), before);
    }
    test::WriteFile(dir.File("text.cue"), {'h', 'e', 'l', 'l', 'o', '\n'});
    test::RunResult text = Cli({"split", album, "--cue", dir.File("text.cue")});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("is not a cue sheet"), std::string::npos) << text.err;
}

// A sheet written in the Windows code page (Latin-1 letters, and the euro sign of
// 0x80) is read as such and said to be so: its titles reach the parts' tags, names
// and the listing as the letters they are.
TEST_F(TracksCli, ACueSheetInWindows1252IsReadAsSuch)
{
    const std::string album = Album("lame");
    const std::string cue = dir.File("latin.cue");
    const std::string text = "PERFORMER \"Bj\xf6rk\"\nTITLE \"Caf\xe9 del Mar\"\nFILE \"album.mp3\" MP3\n"
                             "  TRACK 01 AUDIO\n    TITLE \"Na\xefve \x80\"\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    TITLE \"\xc0 la plage\"\n    INDEX 01 00:03:00\n";
    test::WriteFile(cue, Bytes(text.begin(), text.end()));
    const std::string warning =
        "korvane-cli: warning: " + cue + ": this is not UTF-8 text; it was read as Windows-1252\n";
    test::RunResult listed = Cli({"split", album, "--cue", cue, "--dry-run", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, warning);
    EXPECT_NE(listed.out.find("\"title\": \"Na\u00efve \u20ac\"}"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"title\": \"\u00c0 la plage\"}"), std::string::npos) << listed.out;

    const std::string out = dir.File("latin");
    test::RunResult split = Cli({"split", album, "--cue", cue, "--dir", out});
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err, warning);
    EXPECT_EQ(NamesIn(out), (std::set<std::string>{"01 - Na\u00efve \u20ac.mp3", "02 - \u00c0 la plage.mp3"}));
    std::map<std::string, std::string> tags = Tags(out + "/02 - \u00c0 la plage.mp3");
    EXPECT_EQ(tags["title"], "\u00c0 la plage");
    EXPECT_EQ(tags["artist"], "Bj\u00f6rk");
    EXPECT_EQ(tags["album"], "Caf\u00e9 del Mar");

    // A sheet in UTF-8 is read as it is, without a word.
    const std::string utf8 = "TITLE \"Caf\u00e9\"\nFILE \"album.mp3\" MP3\n  TRACK 01 AUDIO\n    TITLE \"\u00c0\"\n"
                             "    INDEX 01 00:00:00\n";
    test::WriteFile(cue, Bytes(utf8.begin(), utf8.end()));
    test::RunResult plain = Cli({"split", album, "--cue", cue, "--dry-run"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.rfind("01 - \u00c0.mp3\t", 0), 0u) << plain.out;
}

TEST_F(TracksCli, ASilenceSplitCutsInsideThePausesAListenerHears)
{
    // Tones of 2 s with pauses of 1.5 s between them, of digital silence and of noise
    // at -60 dB; and the tones alone, without pauses.
    struct Case {
        const char* name;
        std::string pause;
        std::size_t parts;
        std::size_t under70; // the parts with a threshold of -70 dB
    } cases[] = {
        {.name = "digital silence", .pause = "anullsrc=r=44100:cl=mono,atrim=duration=1.5", .parts = 3, .under70 = 3},
        {.name = "noise at -60 dB", .pause = "anoisesrc=r=44100:a=0.001:d=1.5:seed=3", .parts = 3, .under70 = 1},
        {.name = "no pauses", .pause = "", .parts = 1, .under70 = 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string wav = dir.File("show.wav"), mp3 = dir.File("show.mp3");
        const std::string inputs = k.pause.empty() ? "-f lavfi -i sine=f=300:d=6:r=44100"
                                                   : "-f lavfi -i sine=f=300:d=2:r=44100 -f lavfi -i " + k.pause +
                                                         " -f lavfi -i sine=f=500:d=2:r=44100 -f lavfi -i " + k.pause +
                                                         " -f lavfi -i sine=f=700:d=2:r=44100";
        const std::string filter = k.pause.empty() ? "" : " -filter_complex concat=n=5:v=0:a=1";
        test::RunResult made = Shell("ffmpeg -nostdin -loglevel error -y " + inputs + filter + " '" + wav +
                                     "' && lame --quiet -b 128 '" + wav + "' '" + mp3 + "'");
        ASSERT_EQ(made.status, 0) << made.err;
        const std::set<std::string> before = NamesIn(dir.Path());
        test::RunResult listed = Cli({"split", mp3, "--silence", "--dry-run", "--json", "--dir", dir.File("new")});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(NamesIn(dir.Path()), before) << "--dry-run writes nothing";
        // The array holds one object a part; each part after the first starts inside
        // the pause before it, at 2..3.5 s and 5.5..7 s.
        std::vector<double> starts;
        for (std::size_t at = listed.out.find("\"start\": "); at != std::string::npos;
             at = listed.out.find("\"start\": ", at + 1))
            starts.push_back(std::stod(listed.out.substr(at + 9)));
        ASSERT_EQ(starts.size(), k.parts) << listed.out;
        EXPECT_EQ(listed.out.front(), '[');
        for (std::size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GT(starts[i], 2.0 + 3.5 * static_cast<double>(i - 1) + 0.3) << listed.out;
            EXPECT_LT(starts[i], 3.5 + 3.5 * static_cast<double>(i - 1) - 0.3) << listed.out;
        }
        if (k.parts == 3) {
            // A longer minimum than the pauses finds none; a threshold below the noise
            // finds none in the noise.
            test::RunResult longer = Cli({"split", mp3, "--silence", "--min-pause", "2", "--dry-run"});
            EXPECT_EQ(std::count(longer.out.begin(), longer.out.end(), '\n'), 1) << longer.out;
            test::RunResult lower = Cli({"split", mp3, "--silence", "--threshold", "-70", "--dry-run"});
            EXPECT_EQ(std::count(lower.out.begin(), lower.out.end(), '\n'), static_cast<std::ptrdiff_t>(k.under70))
                << lower.out;
            // Parts of a time or pause split carry the source's tag with their number.
            test::RunResult split = Cli({"split", mp3, "--silence", "--dir", dir.File(k.name)});
            ASSERT_EQ(split.status, 0) << split.err;
            std::map<std::string, std::string> tags = Tags(dir.File(k.name) + "/show-002.mp3");
            EXPECT_EQ(tags["title"], "show (2/3)");
            EXPECT_EQ(tags["track"], "2/3");
        }
        ::unlink(mp3.c_str());
    }
}

// The part starts a silence split lists, in seconds.
std::vector<double> PartStarts(const std::string& listing)
{
    std::vector<double> starts;
    for (std::size_t at = listing.find("\"start\": "); at != std::string::npos;
         at = listing.find("\"start\": ", at + 1))
        starts.push_back(std::stod(listing.substr(at + 9)));
    return starts;
}

TEST_F(TracksCli, ASilenceSplitReadsPastJunkAsFfmpegDoes)
{
    // A tone of 6 s with a pause at 3..4.5 s, and the same file with 5000 zero bytes
    // put in at about 2 s, inside a frame: ffmpeg's silencedetect finds the pause in
    // both, and the split cuts both at the same time inside it.
    const std::string wav = dir.File("tone.wav"), clean = dir.File("clean.mp3"), damaged = dir.File("damaged.mp3");
    test::RunResult made = Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=f=440:d=6:r=44100 -af "
                                 "\"volume=enable='between(t,3,4.5)':volume=0\" -ac 2 '" +
                                 wav + "' && lame --quiet -b 128 '" + wav + "' '" + clean + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    Bytes bytes = test::ReadFile(clean).value_or(Bytes{});
    ASSERT_GT(bytes.size(), 40000u);
    bytes.insert(bytes.begin() + 32000, 5000, 0);
    test::WriteFile(damaged, bytes);

    test::RunResult detected =
        Shell("ffmpeg -nostdin -i '" + damaged + "' -af silencedetect=n=-48dB:d=1 -f null - 2>&1 | grep silence_");
    const std::size_t startAt = detected.out.find("silence_start: "), endAt = detected.out.find("silence_end: ");
    ASSERT_NE(startAt, std::string::npos) << detected.out;
    ASSERT_NE(endAt, std::string::npos) << detected.out;
    const double pauseStart = std::stod(detected.out.substr(startAt + 15)),
                 pauseEnd = std::stod(detected.out.substr(endAt + 13));

    test::RunResult cleanSplit = Cli({"split", clean, "--silence", "--dry-run", "--json"});
    test::RunResult damagedSplit = Cli({"split", damaged, "--silence", "--dry-run", "--json"});
    ASSERT_EQ(cleanSplit.status, 0) << cleanSplit.err;
    ASSERT_EQ(damagedSplit.status, 0) << damagedSplit.err;
    const std::vector<double> cleanStarts = PartStarts(cleanSplit.out), damagedStarts = PartStarts(damagedSplit.out);
    ASSERT_EQ(damagedStarts.size(), 2u) << damagedSplit.out;
    EXPECT_GT(damagedStarts[1], pauseStart) << damagedSplit.out;
    EXPECT_LT(damagedStarts[1], pauseEnd) << damagedSplit.out;
    EXPECT_EQ(damagedStarts, cleanStarts) << damagedSplit.out << cleanSplit.out;
}

TEST_F(TracksCli, TheDecoderSaysNothingOfItsOwnOnStandardError)
{
    // A stream whose sampling rate changes from 44.1 to 48 kHz: whatever the pause
    // finder makes of it, standard error holds korvane-cli's own lines alone.
    for (const char* rate : {"44100", "48000"}) {
        test::RunResult made = Shell(std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=f=440:d=2:r=") +
                                     rate + " -ac 2 '" + dir.File("part.wav") + "' && lame --quiet -t -b 128 '" +
                                     dir.File("part.wav") + "' - >> '" + dir.File("changes.mp3") + "'");
        ASSERT_EQ(made.status, 0) << made.err;
    }
    test::RunResult split = Cli({"split", dir.File("changes.mp3"), "--silence", "--dry-run"});
    std::istringstream lines(split.err);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("korvane-cli: ", 0), 0u) << line;
    EXPECT_EQ(count > 0, split.status != 0) << split.err;
}

TEST_F(TracksCli, NamesAreMadeFromTheTemplateAndNeverClash)
{
    const std::string album = Album("twolame");
    const std::string cue = WriteCue("album.mp2");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int status;
        std::string out; // the names, one a line, or the start of the error
    } cases[] = {
        {.name = "numbers with a width",
         .options = {"--name", "{album} {n:03} {artist}"},
         .status = 0,
         .out = "An Album 001 Singer.mp2\nAn Album 002 The Band.mp2\nAn Album 003 The Band.mp2\n"},
        {.name = "a name that would be hidden",
         .options = {"--name", "{title}"},
         .status = 0,
         .out = "Low_High.mp2\nMiddle.mp2\n_.hidden.mp2\n"},
        {.name = "the extension in the template",
         .options = {"--name", "{n} {title}.MP2"},
         .status = 0,
         .out = "1 Low_High.MP2\n2 Middle.MP2\n3 .hidden.MP2\n"},
        {.name = "what FAT refuses in the template",
         .options = {"--name", "{n:02}: {title}?"},
         .status = 0,
         .out = "01_ Low_High_.mp2\n02_ Middle_.mp2\n03_ .hidden_.mp2\n"},
        {.name = "two parts of one name",
         .options = {"--name", "{album}"},
         .status = 1,
         .out = "korvane-cli: two parts would be named An Album.mp2"},
        {.name = "an unknown field",
         .options = {"--name", "{year}"},
         .status = 2,
         .out = "korvane-cli: --name: {year} is no field"},
        {.name = "a folder in the template",
         .options = {"--name", "x/{n}"},
         .status = 2,
         .out = "korvane-cli: --name: a template makes names in one"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> arguments = {"split", album, "--cue", cue, "--dry-run"};
        arguments.insert(arguments.end(), k.options.begin(), k.options.end());
        test::RunResult run = Cli(arguments);
        EXPECT_EQ(run.status, k.status) << run.err;
        if (k.status != 0) {
            EXPECT_EQ(run.err.rfind(k.out, 0), 0u) << run.err;
            continue;
        }
        std::string names;
        for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1)
            names += run.out.substr(at, run.out.find('\t', at) - at) + "\n";
        EXPECT_EQ(names, k.out);
    }
}

// Twenty thousand parts of one frame each, with far fewer files open at once than
// parts; and a split that runs out of room leaves nothing.
TEST_F(TracksCli, AnyNumberOfPartsWithBoundedFiles)
{
    // MPEG-2 Layer II at 16 kHz and 8 kbit/s: 72-byte frames of 72 ms.
    const std::string source = dir.File("tiny.mp2");
    test::RunResult made = Shell("ffmpeg -nostdin -loglevel error -f lavfi -i anullsrc=r=16000:cl=mono -t 1440.1 "
                                 "-c:a mp2 -b:a 8k '" +
                                 source + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    // The parts go to a file system in memory where one can be had, which makes and
    // removes twenty thousand files far quicker than a disk.
    const bool ownMounts = test::AllowOwnMounts().empty();
    std::optional<test::SmallDisk> roomy;
    if (ownMounts)
        roomy.emplace(dir.File("roomy"), "160m");
    const std::string parts = (roomy && roomy->Mounted() ? dir.File("roomy") : dir.Path()) + "/parts";
    test::RunResult split =
        Shell("ulimit -n 40 && '" KORVANE_CLI "' split '" + source + "' --every 0.072 --no-tags --dir '" + parts + "'");
    ASSERT_EQ(split.status, 0) << split.err;
    const std::set<std::string> names = NamesIn(parts);
    ASSERT_GE(names.size(), 20000u);
    EXPECT_EQ(static_cast<std::size_t>(std::count(split.out.begin(), split.out.end(), '\n')), names.size());
    // The numbers are widened so that the names sort in their order.
    EXPECT_EQ(*names.begin(), "tiny-00001.mp2");
    EXPECT_EQ(*names.rbegin(), "tiny-" + std::to_string(names.size()) + ".mp2");
    const std::optional<Bytes> part = test::ReadFile(parts + "/tiny-12345.mp2");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), 72u);

    // Interrupted while the parts are written, a split leaves none of them, nor the
    // folder they waited in.
    const std::string again = parts + "/again";
    const pid_t pid = test::Spawn(
        {"sh", "-c",
         "ulimit -n 40 && exec '" KORVANE_CLI "' split '" + source + "' --every 0.072 --no-tags --dir '" + again + "'"},
        dir.File("out.txt"), dir.File("err.txt"));
    ASSERT_GT(pid, 0);
    // Up to 30 s, for a sanitizer build on a busy machine; the wait ends as soon as
    // the folder is there.
    for (int i = 0; i < 30000 && NamesIn(again).size() == 0; ++i)
        ::usleep(1000);
    const std::set<std::string> seen = NamesIn(again);
    ASSERT_EQ(seen.size(), 1u) << "the staging folder";
    EXPECT_EQ(seen.begin()->rfind(".korvane-", 0), 0u) << *seen.begin();
    ::usleep(50000);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(NamesIn(again), std::set<std::string>{});

    if (!ownMounts)
        GTEST_SKIP() << test::AllowOwnMounts();
    test::SmallDisk disk(dir.File("small"), "256k");
    ASSERT_TRUE(disk.Mounted()) << disk.Why();
    test::RunResult full = Cli({"split", source, "--every", "0.072", "--dir", dir.File("small")});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_NE(full.err.find("no part was written"), std::string::npos) << full.err;
    EXPECT_EQ(NamesIn(dir.File("small")), std::set<std::string>{});
}

// Parts written again with --force over parts of their names keep what those files
// had: their permission bits and extended attributes, for a few parts held open at
// once and for more than can be, which wait in a hidden folder.
TEST_F(TracksCli, ReplacedPartsKeepTheirAttributes)
{
    // MPEG-2 Layer II at 16 kHz: frames of 72 ms, one a part.
    const std::string source = dir.File("short.mp2");
    test::RunResult made = Shell("ffmpeg -nostdin -loglevel error -f lavfi -i anullsrc=r=16000:cl=mono -t 21.7 "
                                 "-c:a mp2 -b:a 8k '" +
                                 source + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    struct Case {
        const char* name;
        const char* every; // the step that makes the parts
        std::size_t parts; // at least
    } cases[] = {{.name = "held open", .every = "0.216", .parts = 100},
                 {.name = "in a hidden folder", .every = "0.072", .parts = 300}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string parts = dir.File(k.name);
        test::RunResult first = Cli({"split", source, "--every", k.every, "--no-tags", "--dir", parts});
        ASSERT_EQ(first.status, 0) << first.err;
        const std::set<std::string> names = NamesIn(parts);
        ASSERT_GE(names.size(), k.parts);
        const std::string kept[] = {parts + "/" + *names.begin(), parts + "/" + *names.rbegin()};
        bool attributes = true;
        for (const std::string& part : kept) {
            ASSERT_EQ(::chmod(part.c_str(), 0600), 0);
            attributes = attributes && ::setxattr(part.c_str(), "user.x", "kept", 4, 0) == 0;
        }
        test::RunResult again = Cli({"split", source, "--every", k.every, "--no-tags", "--dir", parts, "--force"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(NamesIn(parts), names) << "nothing is left beside the parts";
        for (const std::string& part : kept) {
            SCOPED_TRACE(part);
            struct stat status {};
            ASSERT_EQ(::stat(part.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            char value[16] = {};
            if (attributes) {
                const ssize_t got = ::getxattr(part.c_str(), "user.x", value, sizeof value);
                EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(0, got))), "kept");
            }
        }
        EXPECT_EQ(again.err, "") << "every attribute was kept, so no loss is told";
        if (!attributes)
            GTEST_SKIP() << "the file system keeps no user attributes: only the permission bits were checked";
    }
}

// A split that cannot go on leaves nothing behind: with hardly a file to open, none
// of the parts nor the hidden folder they would wait in.
TEST_F(TracksCli, ASplitWithoutFilesToOpenLeavesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime probes memory through a pipe of its own when it checks
    // a type, and with hardly a descriptor left that probe fails and stops the program.
    GTEST_SKIP() << "a sanitized program needs descriptors of its own";
#endif
    const std::string album = Album("twolame");
    const std::string parts = dir.File("parts");
    ASSERT_EQ(::mkdir(parts.c_str(), 0777), 0);
    test::RunResult split =
        Shell("ulimit -n 5 && '" KORVANE_CLI "' split '" + album + "' --every 1 --dir '" + parts + "'");
    EXPECT_EQ(split.status, 1);
    EXPECT_NE(split.err.find("Too many open files"), std::string::npos) << split.err;
    EXPECT_EQ(NamesIn(parts), std::set<std::string>{});
}

// Twenty minutes of Layer III at 8 kHz, whose cuts fall on any sample.
std::string TwentyMinutesAtEightKilohertz(const test::TempDir& dir)
{
    const std::string source = dir.File("long.mp3");
    test::RunResult made = Shell("ffmpeg -nostdin -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t 1200 "
                                 "-c:a libmp3lame -b:a 8k '" +
                                 source + "'");
    EXPECT_EQ(made.status, 0) << made.err;
    return source;
}

// A step far shorter than meant (1ms for 1m) would plan more parts than anyone
// wants files: it is refused, with the number, unless --force asks for them all.
TEST_F(TracksCli, AStepThatMakesTooManyPartsIsRefused)
{
    const std::string source = TwentyMinutesAtEightKilohertz(dir);
    test::RunResult refused = Cli({"split", source, "--every", "1ms", "--dir", dir.File("parts")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "korvane-cli: --every 1ms would make 1200000 parts of " + source +
                               ", more than 100000; give --force to make them all\n");
    EXPECT_FALSE(test::Exists(dir.File("parts")));
    // Below the limit the same source splits as asked.
    test::RunResult listed = Cli({"split", source, "--every", "0.1", "--dry-run", "--no-tags"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 12000);
}

// --force lets such a plan be made; in too little memory it fails as a refusal
// does, never with an exception nobody catches.
TEST_F(TracksCli, APlanThatDoesNotFitInMemoryIsTold)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-sanitized program cannot run within a limit of memory";
#endif
    const std::string source = TwentyMinutesAtEightKilohertz(dir);
    test::RunResult starved =
        Shell("ulimit -v 300000 && '" KORVANE_CLI "' split '" + source + "' --every 1ms --force --dry-run > /dev/null");
    EXPECT_EQ(starved.status, 1);
    EXPECT_EQ(starved.err, "korvane-cli: out of memory; nothing was written\n");
}

TEST_F(TracksCli, JoinInfoAndStandardOutput)
{
    const std::string mp3 = Album("lame"), mp2 = Album("twolame");
    // Standard output may be a pipe: what it gets is what a file gets.
    ASSERT_EQ(Cli({"extract", mp3, dir.File("cut.mp3"), "10", "90"}).status, 0);
    test::RunResult piped =
        Shell("'" KORVANE_CLI "' extract '" + mp3 + "' - 10 90 | cat > '" + dir.File("piped.mp3") + "'");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(test::ReadFile(dir.File("piped.mp3")), test::ReadFile(dir.File("cut.mp3")));
    ASSERT_EQ(Cli({"join", dir.File("cut.mp3"), mp3, "-o", dir.File("joined.mp3")}).status, 0);
    piped = Shell("'" KORVANE_CLI "' join '" + dir.File("cut.mp3") + "' '" + mp3 + "' -o - | cat > '" +
                  dir.File("piped.mp3") + "'");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(test::ReadFile(dir.File("piped.mp3")), test::ReadFile(dir.File("joined.mp3")));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {.name = "an existing output of MPEG audio",
         .arguments = {"join", mp3, mp3, "-o", dir.File("cut.mp3")},
         .status = 1,
         .err =
             "korvane-cli: " + dir.File("cut.mp3") + " exists and is 0:02 of MPEG audio; give --force to replace it\n"},
        {.name = "an existing output of other bytes",
         .arguments = {"extract", mp3, dir.File("cover.png"), "1", "2"},
         .status = 1,
         .err = "korvane-cli: " + dir.File("cover.png") + " exists; give --force to replace it\n"},
        {.name = "streams that differ",
         .arguments = {"join", mp3, mp2, "-o", dir.File("mixed.mp3")},
         .status = 1,
         .err = "korvane-cli: cannot join: "},
        {.name = "join without an output",
         .arguments = {"join", mp3, mp3},
         .status = 2,
         .err = "korvane-cli: join needs -o OUTPUT\n"},
        {.name = "the output is an input",
         .arguments = {"join", mp3, dir.File("cut.mp3"), "-o", dir.File("cut.mp3"), "--force"},
         .status = 1,
         .err = "korvane-cli: " + dir.File("cut.mp3") + ": Cannot overwrite source file !\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::optional<Bytes> cut = test::ReadFile(dir.File("cut.mp3"));
        test::RunResult run = Cli(k.arguments);
        EXPECT_EQ(run.status, k.status);
        EXPECT_EQ(run.err.substr(0, k.err.size()), k.err);
        EXPECT_EQ(test::ReadFile(dir.File("cut.mp3")), cut);
        EXPECT_FALSE(test::Exists(dir.File("mixed.mp3")));
    }
    test::RunResult forced = Cli({"join", mp3, mp2, "-o", dir.File("mixed.mp3"), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;

    // info on several files: one block each, or one JSON object a line; a file that
    // cannot be read is told and the others are still shown.
    test::RunResult text = Cli({"info", mp3, dir.File("missing.mp3"), mp2});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("missing.mp3"), std::string::npos);
    EXPECT_NE(text.out.find("Title: Whole\nArtist: Someone\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n\nSource: " + mp2 + "\n"), std::string::npos) << text.out;
    test::RunResult json = Cli({"info", "--json", mp3, mp2});
    ASSERT_EQ(json.status, 0);
    ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
    EXPECT_EQ(test::JsonText(json.out, "title"), "Whole");
    EXPECT_EQ(test::JsonText(json.out.substr(json.out.find('\n') + 1), "title"), "(missing)");
}

} // namespace
} // namespace korvane
