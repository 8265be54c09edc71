// SPDX-License-Identifier: GPL-2.0-or-later
// The count index on files of real encoders: a second analysis of an unchanged file
// takes its count from the index and has every fact of a fresh count, and anything
// that makes an entry doubtful (a rewritten file, a damaged or cut-short entry, a
// file still being written, a folder that cannot be written) leaves the count to a
// fresh walk, with the same facts as if there were no index.

#include "engine/exact/CountIndex.h"
#include "engine/exact/ExactStream.h"
#include "engine/exact/StreamCount.h"

#include "CountCheck.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Limits that keep every count: no wait for the file to be at rest, no least size.
CountIndexLimits KeepAll()
{
    CountIndexLimits limits;
    limits.restNanoseconds = 0;
    limits.minimumStreamBytes = 0;
    return limits;
}

// Coarser than the ticks of the file system's time stamps, so that a file changed
// after this much time has other times than before.
constexpr auto Tick = std::chrono::milliseconds(30);

class CountIndexTest : public ::testing::Test {
protected:
    ~CountIndexTest() override { UseCountIndex(""); }

    // A minute of tones, long enough for a few dozen checkpoints, encoded by the
    // command (its input and output are appended); empty with a reason in why_ when
    // a program is missing.
    std::string Encode(std::vector<std::string> encoder, const std::string& name)
    {
        for (const char* program : {"ffmpeg", encoder.front().c_str()})
            if (!test::FindProgram(program)) {
                why_ = std::string(program) + " is not installed; the README's test command installs it";
                return {};
            }
        const std::string wav = dir_.File("minute.wav");
        if (!test::Exists(wav)) {
            const test::RunResult made =
                test::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=60:sample_rate=44100", "-ac", "2", wav});
            EXPECT_EQ(made.status, 0) << made.err;
        }
        const std::string path = dir_.File(name);
        encoder.push_back(wav);
        encoder.push_back(path);
        const test::RunResult encoded = test::Run(encoder);
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        return path;
    }

    void UseIndex(const CountIndexLimits& limits = KeepAll())
    {
        limits_ = limits;
        UseCountIndex(folder_, limits_);
    }

    static StreamFacts Analyse(const std::string& path, const CountSplit* split = nullptr)
    {
        StreamFacts facts;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        EXPECT_TRUE(AnalyseStream(fd, facts, split).Ok()) << path;
        ::close(fd);
        return facts;
    }

    // The facts of a count with no index at all.
    StreamFacts Fresh(const std::string& path)
    {
        UseCountIndex("");
        StreamFacts facts = Analyse(path);
        UseCountIndex(folder_, limits_);
        return facts;
    }

    // Whether the analysis of the file took its count from the index, and its facts.
    bool ServedByIndex(const std::string& path, StreamFacts& facts)
    {
        const std::int64_t before = CountIndexHits();
        facts = Analyse(path);
        return CountIndexHits() == before + 1;
    }

    // The files in the index's folder, the temporary ones of writes among them.
    std::vector<fs::path> Files() const
    {
        std::vector<fs::path> files;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    test::TempDir dir_;
    std::string folder_ = dir_.File("cache/korvane/counts");
    CountIndexLimits limits_;
    std::string why_;
};

TEST_F(CountIndexTest, ASecondAnalysisTakesTheCountOfTheFirst)
{
    const struct {
        const char* name;
        std::vector<std::string> encoder;
    } encoders[] = {
        {"vbr.mp3", {"lame", "--quiet", "-V", "4"}},
        {"cbr.mp3", {"lame", "--quiet", "-b", "128"}},
        {"layer2.mp2", {"twolame", "--quiet", "-b", "192"}},
    };
    for (const auto& encoded : encoders) {
        SCOPED_TRACE(encoded.name);
        const std::string path = Encode(encoded.encoder, encoded.name);
        if (path.empty())
            GTEST_SKIP() << why_;
        std::this_thread::sleep_for(Tick);
        UseIndex();
        const StreamFacts fresh = Fresh(path);
        ASSERT_TRUE(fresh.IsMpeg());
        // More checkpoints than the look at a hit reads, so that it reads a spread.
        EXPECT_GT(fresh.checkpoints.size(), std::size_t{16});

        StreamFacts first, second;
        EXPECT_FALSE(ServedByIndex(path, first));
        test::ExpectSameFacts(first, fresh);
        EXPECT_TRUE(ServedByIndex(path, second));
        test::ExpectSameFacts(second, fresh);

        // A count that keeps fewer checkpoints is another count: it is not the
        // entry's, and it is made afresh.
        const CountSplit few{std::int64_t{8} << 20, 1, 16};
        const std::int64_t hits = CountIndexHits();
        const StreamFacts sparse = Analyse(path, &few);
        EXPECT_EQ(CountIndexHits(), hits);
        EXPECT_LE(sparse.checkpoints.size(), std::size_t{16});
        EXPECT_EQ(sparse.frameCount, fresh.frameCount);
    }
    // One entry a file.
    EXPECT_EQ(Files().size(), std::size_t{3});
}

// A file written anew in place keeps its inode and size but not its change time: its
// entry no longer fits, even when the writer set its modification time back.
TEST_F(CountIndexTest, AFileRewrittenWithTheSameSizeIsCountedAfresh)
{
    const std::string path = Encode({"lame", "--quiet", "-b", "128"}, "show.mp3");
    if (path.empty())
        GTEST_SKIP() << why_;
    std::this_thread::sleep_for(Tick);
    UseIndex();
    StreamFacts before;
    ASSERT_FALSE(ServedByIndex(path, before));
    ASSERT_TRUE(ServedByIndex(path, before));
    ASSERT_GT(before.checkpoints.size(), std::size_t{20});

    for (const bool keepTimes : {false, true}) {
        SCOPED_TRACE(keepTimes ? "modification time set back" : "times as written");
        struct stat old;
        ASSERT_EQ(::stat(path.c_str(), &old), 0);
        std::this_thread::sleep_for(Tick);
        // One frame's header wiped: the frame right after a checkpoint, so that every
        // header the look at a hit reads is still there, and only the file's times
        // tell the change.
        const StreamFacts::Checkpoint& checkpoint = before.checkpoints[keepTimes ? 15 : 5];
        const auto wiped = static_cast<std::size_t>(checkpoint.position.offset) +
                           static_cast<std::size_t>(checkpoint.position.reference.Length());
        test::Bytes bytes = *test::ReadFile(path);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(wiped), 4, 0);
        test::WriteFile(path, bytes);
        if (keepTimes) {
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        struct stat now;
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        ASSERT_EQ(now.st_ino, old.st_ino);
        ASSERT_EQ(now.st_size, old.st_size);
        if (keepTimes) {
            ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
            ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
        }

        const StreamFacts fresh = Fresh(path);
        EXPECT_EQ(fresh.frameCount, before.frameCount - 1);
        StreamFacts after;
        EXPECT_FALSE(ServedByIndex(path, after));
        test::ExpectSameFacts(after, fresh);
        before = fresh;
    }
}

// File times are coarse: on a file system that stamps them by a clock tick, a file
// written again right after its count, within the same tick, keeps its times. Its
// entry then fits it, and only the look at the headers the entry names can tell that
// the frames moved. The file's status from before the rewrite stands for such times.
TEST_F(CountIndexTest, AFileChangedWithItsTimesKeptIsToldByItsHeaders)
{
    const std::string path = Encode({"lame", "--quiet", "-b", "128"}, "quick.mp3");
    if (path.empty())
        GTEST_SKIP() << why_;
    std::this_thread::sleep_for(Tick);
    const test::Bytes original = *test::ReadFile(path);
    UseIndex();
    StreamFacts facts;
    ASSERT_FALSE(ServedByIndex(path, facts));
    struct stat counted;
    ASSERT_EQ(::stat(path.c_str(), &counted), 0);
    // The look spreads its reads over the checkpoints, from the first to the last.
    // The entry's facts from a look-up on the file as it is: what the wiped file must
    // not be given.
    auto lookUp = [&](StreamFacts& found) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        int error = 0;
        found = StreamFacts{};
        EXPECT_TRUE(ReadStreamLayout(fd, counted.st_size, found.layout, error));
        const bool hit = LookUpCount(fd, counted, found, StreamFacts::MaxCheckpoints);
        ::close(fd);
        return hit;
    };
    StreamFacts found;
    ASSERT_TRUE(lookUp(found));
    test::ExpectSameFacts(found, facts);

    const struct {
        const char* name;
        std::int64_t offset; // the header wiped
    } cases[] = {
        {"the first frame's header wiped", facts.firstFrameOffset},
        {"the header frame's header wiped", facts.infoFrameOffset},
        {"the header at the first checkpoint wiped", facts.checkpoints.front().position.offset},
        {"the header at the last checkpoint wiped", facts.checkpoints.back().position.offset},
    };
    ASSERT_GE(facts.infoFrameOffset, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Bytes changed = original;
        std::fill_n(changed.begin() + c.offset, 4, 0);
        test::WriteFile(path, changed);
        EXPECT_FALSE(lookUp(found));
        test::WriteFile(path, original);
        EXPECT_TRUE(lookUp(found));
    }
}

// An entry damaged on the disk or cut short is not read; the count is made afresh and
// its entry written again.
TEST_F(CountIndexTest, ADamagedEntryIsIgnored)
{
    const std::string path = Encode({"lame", "--quiet", "-V", "2"}, "damaged.mp3");
    if (path.empty())
        GTEST_SKIP() << why_;
    std::this_thread::sleep_for(Tick);
    UseIndex();
    const StreamFacts fresh = Fresh(path);
    StreamFacts facts;
    ASSERT_FALSE(ServedByIndex(path, facts));
    ASSERT_EQ(Files().size(), std::size_t{1});
    const fs::path entry = Files().front();
    const test::Bytes sound = *test::ReadFile(entry);

    enum class Damage { Flip, Cut };
    const struct {
        const char* name;
        Damage damage;
        std::size_t at; // the byte flipped, or the length cut to
    } cases[] = {
        {"first byte flipped", Damage::Flip, 0},
        {"version flipped", Damage::Flip, 8},
        {"key flipped", Damage::Flip, 24},
        {"middle byte flipped", Damage::Flip, sound.size() / 2},
        {"checksum flipped", Damage::Flip, sound.size() - 1},
        {"cut to half", Damage::Cut, sound.size() / 2},
        {"last byte cut off", Damage::Cut, sound.size() - 1},
        {"empty", Damage::Cut, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Bytes damaged = sound;
        if (c.damage == Damage::Flip)
            damaged[c.at] ^= 0x10;
        else
            damaged.resize(c.at);
        test::WriteFile(entry, damaged);
        EXPECT_FALSE(ServedByIndex(path, facts));
        test::ExpectSameFacts(facts, fresh);
        EXPECT_EQ(*test::ReadFile(entry), sound);
        EXPECT_TRUE(ServedByIndex(path, facts));
        test::ExpectSameFacts(facts, fresh);
    }
}

// A file changed less than the rest time before its count could be changed again
// within the same tick of its time stamps, unseen: its count is not kept. Nor is the
// count of a stream too short for the index to save anything.
TEST_F(CountIndexTest, OnlyLongFilesAtRestAreKept)
{
    const std::string path = Encode({"lame", "--quiet", "-b", "128"}, "racy.mp3");
    if (path.empty())
        GTEST_SKIP() << why_;
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    CountIndexLimits racy = KeepAll(), shortStream = KeepAll();
    racy.restNanoseconds = std::int64_t{3600} * 1'000'000'000;
    shortStream.minimumStreamBytes = status.st_size + 1;
    for (const CountIndexLimits& limits : {racy, shortStream}) {
        UseIndex(limits);
        StreamFacts facts;
        EXPECT_FALSE(ServedByIndex(path, facts));
        EXPECT_FALSE(ServedByIndex(path, facts));
        EXPECT_TRUE(facts.IsMpeg());
        EXPECT_TRUE(Files().empty());
    }
    // At rest long enough, it is kept.
    std::this_thread::sleep_for(Tick);
    CountIndexLimits atRest = KeepAll();
    atRest.restNanoseconds = std::chrono::nanoseconds(Tick).count() / 2;
    UseIndex(atRest);
    StreamFacts facts;
    EXPECT_FALSE(ServedByIndex(path, facts));
    EXPECT_TRUE(ServedByIndex(path, facts));
}

// A folder that cannot be made or written changes nothing: the count is made, the
// same as without an index, and nothing is left behind.
TEST_F(CountIndexTest, AnIndexThatCannotBeWrittenChangesNothing)
{
    const std::string path = Encode({"twolame", "--quiet", "-b", "160"}, "unwritable.mp2");
    if (path.empty())
        GTEST_SKIP() << why_;
    std::this_thread::sleep_for(Tick);
    const StreamFacts fresh = Analyse(path);

    // Under a plain file, where no folder can be made.
    test::WriteFile(dir_.File("plain"), test::Bytes{1, 2, 3});
    folder_ = dir_.File("plain/korvane/counts");
    UseIndex();
    StreamFacts facts;
    EXPECT_FALSE(ServedByIndex(path, facts));
    test::ExpectSameFacts(facts, fresh);
    EXPECT_FALSE(ServedByIndex(path, facts));
    EXPECT_EQ(*test::ReadFile(dir_.File("plain")), (test::Bytes{1, 2, 3}));

    // On a full disk, where the entry's bytes find no room.
    const std::string& why = test::AllowOwnMounts();
    if (!why.empty())
        GTEST_SKIP() << why;
    test::SmallDisk disk(dir_.File("disk"), "16k");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    folder_ = (disk.Path() / "counts").string();
    ASSERT_TRUE(fs::create_directory(folder_));
    test::WriteFile((disk.Path() / "filler").string(), test::Repeat(0, 64 << 10));
    UseIndex();
    EXPECT_FALSE(ServedByIndex(path, facts));
    test::ExpectSameFacts(facts, fresh);
    EXPECT_FALSE(ServedByIndex(path, facts));
    EXPECT_TRUE(Files().empty()) << "a temporary file was left behind";
}

// At most the limit of entries are kept: those of the files used least lately go.
TEST_F(CountIndexTest, TheEntriesUsedLeastLatelyAreRemoved)
{
    const std::string source = Encode({"lame", "--quiet", "-b", "96"}, "source.mp3");
    if (source.empty())
        GTEST_SKIP() << why_;
    // Copies are files of their own, with inodes of their own.
    std::vector<std::string> copies;
    for (int i = 0; i < 4; ++i) {
        copies.push_back(dir_.File("copy" + std::to_string(i) + ".mp3"));
        fs::copy_file(source, copies.back());
    }
    std::this_thread::sleep_for(Tick);
    CountIndexLimits three = KeepAll();
    three.entries = 3;
    UseIndex(three);
    StreamFacts facts;
    for (int i : {0, 1, 2}) {
        EXPECT_FALSE(ServedByIndex(copies[static_cast<std::size_t>(i)], facts));
        std::this_thread::sleep_for(Tick);
    }
    // A hit makes copy 0 the one used last; copy 1 is then the one to go.
    EXPECT_TRUE(ServedByIndex(copies[0], facts));
    std::this_thread::sleep_for(Tick);
    EXPECT_FALSE(ServedByIndex(copies[3], facts));
    EXPECT_EQ(Files().size(), std::size_t{3});
    EXPECT_TRUE(ServedByIndex(copies[0], facts));
    EXPECT_TRUE(ServedByIndex(copies[2], facts));
    EXPECT_TRUE(ServedByIndex(copies[3], facts));
    EXPECT_FALSE(ServedByIndex(copies[1], facts));
}

TEST(CountIndexFolder, FromTheEnvironment)
{
    const struct {
        const char *xdg, *home, *indexSwitch;
        std::string folder;
    } cases[] = {
        {"/x/cache", "/home/u", nullptr, "/x/cache/korvane/counts"},
        {"/x/cache/", "/home/u", nullptr, "/x/cache/korvane/counts"},
        {nullptr, "/home/u", nullptr, "/home/u/.cache/korvane/counts"},
        {"relative", "/home/u", nullptr, "/home/u/.cache/korvane/counts"},
        {"", "/home/u", "on", "/home/u/.cache/korvane/counts"},
        {nullptr, "relative", nullptr, ""},
        {nullptr, nullptr, nullptr, ""},
        {"/x/cache", "/home/u", "off", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountIndexFolderFrom(c.xdg, c.home, c.indexSwitch), c.folder)
            << (c.xdg ? c.xdg : "(none)") << " " << (c.home ? c.home : "(none)");
}

} // namespace
} // namespace korvane
