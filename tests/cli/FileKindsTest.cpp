// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli on files that are not what they seem: files of other kinds that hold
// MPEG headers (a FLAC file, an MPEG program stream), damaged MPEG files that must
// still open, and tags in every place a tagger puts them, which must stay there.
// Every file is made at test time by ffmpeg, lame, twolame and python3-mutagen.

#include "CliRun.h"
#include "CountCheck.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace korvane {
namespace {

using test::Bytes;

using test::Cli;

std::int64_t JsonNumber(const std::string& json, const std::string& key)
{
    return std::atoll(test::JsonValue(json, key).c_str());
}

// Whether `bytes` holds `part` at `offset`.
bool HoldsAt(const Bytes& bytes, const Bytes& part, std::size_t offset)
{
    return offset + part.size() <= bytes.size() && std::equal(part.begin(), part.end(), bytes.begin() + offset);
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Noise that an encoder cannot predict, the same on every run.
Bytes Noise(std::size_t count, std::uint32_t seed)
{
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

void PutLittleEndian(Bytes& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A mono 16-bit WAV whose samples, as FLAC stores them (big-endian), are `bytes`.
Bytes WavOfBytes(Bytes bytes)
{
    if (bytes.size() % 2)
        bytes.push_back(0);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    Bytes header(44, 0);
    std::memcpy(header.data(), "RIFF", 4);
    PutLittleEndian(header, 4, static_cast<std::uint32_t>(36 + bytes.size()), 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    PutLittleEndian(header, 16, 16, 4);
    PutLittleEndian(header, 20, 1, 2);     // PCM
    PutLittleEndian(header, 22, 1, 2);     // mono
    PutLittleEndian(header, 24, 44100, 4); // sampling rate
    PutLittleEndian(header, 28, 88200, 4); // bytes a second
    PutLittleEndian(header, 32, 2, 2);
    PutLittleEndian(header, 34, 16, 2);
    std::memcpy(header.data() + 36, "data", 4);
    PutLittleEndian(header, 40, static_cast<std::uint32_t>(bytes.size()), 4);
    return test::Concat({header, bytes});
}

class FileKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"ffmpeg", "lame", "twolame"})
            if (!test::FindProgram(program))
                GTEST_SKIP() << program << " is not installed; the README's test command installs it";
        std::string why;
        std::optional<std::string> made = test::MakeWav(dir, why);
        ASSERT_TRUE(made) << why;
        wav = *made;
        mp3 = dir.File("x.mp3");
        ASSERT_EQ(test::Run({"lame", "--quiet", "-b", "128", wav, mp3}).status, 0);
        mp2 = dir.File("x.mp2");
        ASSERT_EQ(test::Run({"twolame", "--quiet", "-b", "128", "-m", "m", wav, mp2}).status, 0);
    }

    std::string Make(const std::string& name, const Bytes& bytes)
    {
        std::string path = dir.File(name);
        test::WriteFile(path, bytes);
        return path;
    }

    std::string Json(const std::string& file)
    {
        test::RunResult info = Cli({"info", "--json", file});
        EXPECT_EQ(info.status, 0) << file << ": " << info.err;
        return info.out;
    }

    test::TempDir dir;
    std::string wav, mp3, mp2;
};

TEST_F(FileKinds, FilesOfOtherKindsWithMpegHeadersAreNotMpegAudio)
{
    const Bytes frames = *test::ReadFile(mp2);
    // Three frames of the MP2 stream inside FLAC audio: FLAC keeps noise as it is, so
    // the file holds them byte for byte, as a file may hold a few headers by chance.
    const std::size_t frameStart = 418 * 20;
    const Bytes inside = test::Concat({Noise(60000, 1), Slice(frames, frameStart, 418 * 3 + 50), Noise(60000, 2)});
    const std::string wavOfFrames = Make("frames.wav", WavOfBytes(inside));
    struct Case {
        const char* name;
        std::vector<std::string> command; // IN stands for the input, OUT for the file
    } cases[] = {
        {"x.flac", {"ffmpeg", "-nostdin", "-v", "error", "-i", "IN", "-c:a", "flac", "OUT"}},
        {"frames.flac", {"ffmpeg", "-nostdin", "-v", "error", "-i", "FRAMES", "-c:a", "flac", "OUT"}},
        {"audio.mpg", {"ffmpeg", "-nostdin", "-v", "error", "-i", "IN", "-c:a", "mp2", "-f", "vob", "OUT"}},
        {"video.mpg",
         {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:duration=3", "-i", "IN",
          "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob", "OUT"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        for (std::string& word : c.command)
            word = word == "IN" ? wav : word == "FRAMES" ? wavOfFrames : word == "OUT" ? path : word;
        ASSERT_EQ(test::Run(c.command).status, 0);
        // The runs of frames are the same however many threads count them.
        test::ExpectSameCountOnThreads(path, {4096, 30000});
        test::RunResult info = Cli({"info", path});
        EXPECT_EQ(info.status, 1) << info.out;
        EXPECT_EQ(info.err.rfind("korvane-cli: " + path + ": not MPEG audio", 0), 0u) << info.err;
        if (std::string(c.name) != "x.flac") {
            EXPECT_NE(info.err.find(" frames found, in runs that cover 0.0% of its bytes after the tags"),
                      std::string::npos)
                << info.err;
        }
        EXPECT_EQ(Cli({"append", path, mp2}).status, 1);
        EXPECT_EQ(Cli({"extract", path, dir.File("out.mp2"), "1", "1"}).status, 1);
        EXPECT_FALSE(test::Exists(dir.File("out.mp2")));
    }
}

TEST_F(FileKinds, DamagedMpegFilesStillOpen)
{
    for (const std::string& source : {mp3, mp2}) {
        const Bytes bytes = *test::ReadFile(source);
        const std::int64_t frames = JsonNumber(Json(source), "frameCount");
        // A station's stream as a recorder saved it: a metadata block after every
        // 8192 bytes of audio, its length byte 0 mostly and now and then a title.
        Bytes icy;
        for (std::size_t at = 0, block = 0; at < bytes.size(); at += 8192, ++block) {
            Bytes part = Slice(bytes, at, std::min<std::size_t>(8192, bytes.size() - at));
            icy.insert(icy.end(), part.begin(), part.end());
            if (block % 3 == 1) {
                Bytes title(1 + 32, 0);
                title[0] = 2;
                std::memcpy(title.data() + 1, "StreamTitle='A song';", 21);
                icy.insert(icy.end(), title.begin(), title.end());
            } else {
                icy.push_back(0);
            }
        }
        Bytes flipped = bytes;
        for (std::size_t at = 3001; at < flipped.size(); at += 7919)
            flipped[at] ^= 0x5A;
        const std::size_t half = bytes.size() / 2;
        struct Case {
            const char* name;
            Bytes bytes;
        } cases[] = {
            {"junk between frames",
             test::Concat({Slice(bytes, 0, half), test::Repeat('j', 3000), Slice(bytes, half, bytes.size() - half)})},
            {"ICY metadata", icy},
            {"truncated last frame", Slice(bytes, 0, bytes.size() - 100)},
            {"bit flips", flipped},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(source + ": " + c.name);
            const std::string path = Make("damaged", c.bytes);
            test::ExpectSameCountOnThreads(path, {4096, 30000});
            const std::int64_t found = JsonNumber(Json(path), "frameCount");
            EXPECT_GE(found, frames * 9 / 10);
            EXPECT_EQ(Cli({"extract", path, dir.File("part"), "1", "5"}).status, 0);
            std::remove(dir.File("part").c_str());
        }
    }
}

TEST_F(FileKinds, FreeFormatIsNotJoinedToAFixedBitRate)
{
    const std::string free = dir.File("free.mp3");
    ASSERT_EQ(test::Run({"lame", "--quiet", "--freeformat", "-b", "200", wav, free}).status, 0);
    for (auto [addition, target] : {std::pair{free, mp3}, std::pair{mp3, free}}) {
        SCOPED_TRACE(addition + " to " + target);
        const Bytes before = *test::ReadFile(target);
        test::RunResult run = Cli({"append", addition, target});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot append: " + addition + " is " +
                               (addition == free ? "free format, " : "not free format, ") + target + " is " +
                               (target == free ? "free format" : "not free format")),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(*test::ReadFile(target), before);
    }
}

// A free-format stream's cut begins with a header frame of free format too, which is
// read back as the cut's header frame; and the cuts appended again are the stream
// cut in one piece, its warm-up frames and gapless figures as they were.
TEST_F(FileKinds, FreeFormatCutsKeepTheirHeaderFrame)
{
    if (!test::FindProgram("mpg123"))
        GTEST_SKIP() << "mpg123 is not installed; the README's test command installs it";
    const std::string free = dir.File("free.mp3");
    ASSERT_EQ(test::Run({"lame", "--quiet", "--freeformat", "-b", "200", wav, free}).status, 0);
    const std::string first = dir.File("first.mp3"), second = dir.File("second.mp3"), whole = dir.File("whole.mp3");
    ASSERT_EQ(Cli({"extract", free, first, "1", "40"}).status, 0);
    ASSERT_EQ(Cli({"extract", free, second, "41", "90"}).status, 0);
    ASSERT_EQ(Cli({"extract", free, whole, "1", "90"}).status, 0);
    for (const std::string& cut : {first, second}) {
        SCOPED_TRACE(cut);
        const std::string json = Json(cut);
        EXPECT_EQ(test::JsonText(json, "bitrateMode"), "free");
        EXPECT_EQ(test::JsonText(json, "infoFrame"), "Info");
        EXPECT_EQ(JsonNumber(json, "skippedBytes"), 0);
    }
    ASSERT_EQ(Cli({"append", second, first}).status, 0);
    EXPECT_EQ(*test::ReadFile(first), *test::ReadFile(whole));
    const test::RunResult decoded = test::Run({"mpg123", "-q", "-t", first});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");
}

// Two encodes one after the other, the second at another sampling rate: the
// duration is summed over both rates, and a cut in the second part gets a header
// frame of its rate, read back as the cut's header frame.
TEST_F(FileKinds, AStreamWhoseSamplingRateChanges)
{
    std::string why;
    const std::optional<std::string> wav48 = test::MakeWav(dir, why, 48000);
    ASSERT_TRUE(wav48) << why;
    const std::string second = dir.File("48k.mp3");
    ASSERT_EQ(test::Run({"lame", "--quiet", "-t", "-b", "128", *wav48, second}).status, 0);
    const std::string joined = Make("changes.mp3", test::Concat({*test::ReadFile(mp3), *test::ReadFile(second)}));
    test::ExpectSameCountOnThreads(joined, {4096, 30000});
    const std::string firstJson = Json(mp3), secondJson = Json(second), json = Json(joined);
    const std::int64_t firstFrames = JsonNumber(firstJson, "frameCount");
    EXPECT_EQ(JsonNumber(json, "frameCount"), firstFrames + JsonNumber(secondJson, "frameCount"));
    EXPECT_EQ(JsonNumber(json, "skippedBytes"), 0);
    const double seconds = std::atof(test::JsonValue(json, "durationSeconds").c_str());
    EXPECT_NEAR(seconds,
                std::atof(test::JsonValue(firstJson, "durationSeconds").c_str()) +
                    std::atof(test::JsonValue(secondJson, "durationSeconds").c_str()),
                0.002);

    const std::string cut = dir.File("cut.mp3");
    ASSERT_EQ(Cli({"extract", joined, cut, std::to_string(firstFrames + 20), std::to_string(firstFrames + 60)}).status,
              0);
    const std::string cutJson = Json(cut);
    // A Layer III cut's header frame is Info, or Xing when the silent frame made to
    // carry the reservoir has a bit rate of its own.
    EXPECT_THAT(test::JsonText(cutJson, "infoFrame"), testing::AnyOf("Info", "Xing"));
    EXPECT_EQ(JsonNumber(cutJson, "sampleRate"), 48000);
    EXPECT_EQ(JsonNumber(cutJson, "skippedBytes"), 0);
}

// Tags as taggers write them, each moved where another tagger puts it.
class Tags : public FileKinds {
protected:
    void SetUp() override
    {
        FileKinds::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // ID3v2.4 and ID3v1 by mutagen, and an APEv2 tag with header and footer.
        const std::string tagged = dir.File("tagged.mp3"), aped = dir.File("aped.mp3");
        test::WriteFile(tagged, *test::ReadFile(mp3));
        test::WriteFile(aped, *test::ReadFile(mp3));
        const std::string script = "import sys\nfrom mutagen.id3 import ID3, TIT2\nfrom mutagen.apev2 import APEv2\n"
                                   "t = ID3()\nt.add(TIT2(encoding=3, text='A title'))\n"
                                   "t.save(sys.argv[1], v1=2, v2_version=4)\n"
                                   "a = APEv2()\na['Title'] = 'A title'\na['Artist'] = 'Someone'\n"
                                   "a.save(sys.argv[2])\n";
        test::RunResult tagging = test::Run({"/usr/bin/python3", "-c", script, tagged, aped});
        ASSERT_EQ(tagging.status, 0) << "python3-mutagen could not tag: " << tagging.err;
        audio = *test::ReadFile(mp3);
        const Bytes withId3 = *test::ReadFile(tagged);
        const std::size_t id3Size = 10 + (withId3[6] << 21 | withId3[7] << 14 | withId3[8] << 7 | withId3[9]);
        id3v24 = Slice(withId3, 0, id3Size);
        id3v1 = Slice(withId3, withId3.size() - 128, 128);
        ASSERT_TRUE(HoldsAt(id3v1, {'T', 'A', 'G'}, 0));
        const Bytes withApe = *test::ReadFile(aped);
        ape = Slice(withApe, audio.size(), withApe.size() - audio.size());
        ASSERT_TRUE(HoldsAt(ape, {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'}, 0));
    }

    // The ID3v2.4 tag with the footer the version allows, which repeats its header.
    Bytes WithFooter() const
    {
        Bytes tag = id3v24;
        tag[5] |= 0x10;
        Bytes footer = Slice(tag, 0, 10);
        std::memcpy(footer.data(), "3DI", 3);
        return test::Concat({tag, footer});
    }

    Bytes audio, id3v24, id3v1, ape;
};

TEST_F(Tags, EveryTagStaysWhereItIs)
{
    const std::int64_t frames = JsonNumber(Json(mp3), "frameCount");
    struct Case {
        const char* name;
        Bytes leading, trailing;
    } cases[] = {
        {.name = "ID3v2.4 with a footer at the end, before ID3v1",
         .leading = {},
         .trailing = test::Concat({WithFooter(), id3v1})},
        {.name = "APEv2 at the start", .leading = ape, .trailing = {}},
        {.name = "ID3v2.4 and APEv2 at the start, APEv2 and ID3v1 at the end",
         .leading = test::Concat({WithFooter(), ape}),
         .trailing = test::Concat({ape, id3v1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(std::string("tags-") + std::to_string(&c - cases) + ".mp3",
                                      test::Concat({c.leading, audio, c.trailing}));
        const std::string json = Json(path);
        EXPECT_EQ(JsonNumber(json, "skippedBytes"), 0);
        EXPECT_EQ(JsonNumber(json, "frameCount"), frames);
        EXPECT_EQ(JsonNumber(json, "trailingTagBytes"), static_cast<std::int64_t>(c.trailing.size()));
        EXPECT_EQ(JsonNumber(json, "firstFrameOffset"),
                  static_cast<std::int64_t>(c.leading.size()) + JsonNumber(Json(mp3), "firstFrameOffset"));

        // An extraction keeps the tags before the stream; an append keeps the
        // target's tags on both sides and adds the addition's frames between.
        const std::string part = dir.File("part.mp3");
        ASSERT_EQ(Cli({"extract", path, part, "1", "10"}).status, 0);
        EXPECT_TRUE(HoldsAt(*test::ReadFile(part), c.leading, 0));
        std::remove(part.c_str());
        test::RunResult appended = Cli({"append", mp3, path});
        ASSERT_EQ(appended.status, 0) << appended.err;
        const Bytes joined = *test::ReadFile(path);
        EXPECT_TRUE(HoldsAt(joined, c.leading, 0));
        ASSERT_GE(joined.size(), c.trailing.size());
        EXPECT_TRUE(HoldsAt(joined, c.trailing, joined.size() - c.trailing.size()));
        EXPECT_EQ(JsonNumber(Json(path), "frameCount"), 2 * frames);
        EXPECT_EQ(JsonNumber(Json(path), "skippedBytes"), 0);
    }
}

TEST_F(Tags, FlagsAreTrustedOnlyWhenWhatTheySayIsThere)
{
    const std::string json = Json(mp3);
    const std::int64_t frames = JsonNumber(json, "frameCount");
    ASSERT_EQ(test::JsonText(json, "infoFrame"), "Info");
    // An ID3v2.4 tag whose footer flag is set but that has no footer, before the
    // Info frame; an APEv2 tag whose footer says it has a header, without one.
    Bytes flagged = id3v24;
    flagged[5] |= 0x10;
    const std::uint32_t apeSize = ape[ape.size() - 32 + 12] | ape[ape.size() - 32 + 13] << 8;
    const Bytes headless = Slice(ape, ape.size() - apeSize, apeSize);
    ASSERT_TRUE(headless[headless.size() - 32 + 23] & 0x80); // the footer says a header is there
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t trailing;
    } cases[] = {
        {.name = "footer flag without a footer", .bytes = test::Concat({flagged, audio}), .trailing = 0},
        {.name = "header flag without a header",
         .bytes = test::Concat({audio, headless}),
         .trailing = static_cast<std::int64_t>(apeSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string found = Json(Make("flags.mp3", c.bytes));
        EXPECT_EQ(test::JsonText(found, "infoFrame"), "Info");
        EXPECT_EQ(JsonNumber(found, "frameCount"), frames);
        EXPECT_EQ(JsonNumber(found, "skippedBytes"), 0);
        EXPECT_EQ(JsonNumber(found, "trailingTagBytes"), c.trailing);
    }
}

} // namespace
} // namespace korvane
