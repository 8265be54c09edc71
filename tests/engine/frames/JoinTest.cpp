// SPDX-License-Identifier: GPL-2.0-or-later
// A join of real lame files through the frame engine: neighbours checked pairwise as
// an append checks its two files, and the parts of a split joined back, in one pass,
// to the frames of the file they were cut from.

#include "engine/frames/FrameEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace korvane {
namespace {

// Encodes short files with lame, keeps each one open beside the facts analysed from it, and passes
// chosen ones to CheckJoin and Join. Encode ends in Open, which adds one entry to each of three
// parallel lists, so the order of the calls in a test fixes the numbers that Inputs takes. The
// joined output goes back through Open as well, so that it is measured by the same analysis as its
// inputs. A test that gets false from Encode skips with the reason left in the fixture.
class JoinTest : public ::testing::Test {
protected:
    // A lame file of the test's tones at `rate` Hz, opened and analysed.
    bool Encode(const std::string& name, int rate)
    {
        if (!test::FindProgram("lame")) {
            why_ = "lame is not installed; the README's test command installs it";
            return false;
        }
        const std::optional<std::string> wav = test::MakeWav(dir_, why_, rate);
        if (!wav)
            return false;
        const std::string path = dir_.File(name);
        // lame takes the rate in kHz, so 22050 becomes "22.050000"; dividing by an integer 1000
        // would lose the fraction.
        const std::string rateKhz = std::to_string(rate / 1000.0);
        const test::RunResult encoded = test::Run({"lame", "--quiet", "-b", "64", "--resample", rateKhz, *wav, path});
        // The fatal ASSERT macros return void and cannot stand in a function that returns bool.
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        return Open(path);
    }

    bool Open(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        fds_.push_back(fd);
        // Only the part after the last slash is kept, and that is the name the expected messages
        // and errors carry. With no slash, npos + 1 wraps to 0 and the whole path stays.
        files_.push_back({fd, path.substr(path.rfind('/') + 1)});
        facts_.push_back(std::make_unique<FrameFacts>());
        return Analyse(FrameMode::Exact, files_.back(), *facts_.back()).Ok() && facts_.back()->isMpeg;
    }

    ~JoinTest() override
    {
        for (int fd : fds_)
            ::close(fd);
    }

    // The inputs numbered `which`, in that order.
    std::pair<std::vector<const FrameFacts*>, std::vector<OpenFileRef>> Inputs(std::initializer_list<int> which)
    {
        std::pair<std::vector<const FrameFacts*>, std::vector<OpenFileRef>> inputs;
        for (int i : which) {
            inputs.first.push_back(facts_[static_cast<std::size_t>(i)].get());
            inputs.second.push_back(files_[static_cast<std::size_t>(i)]);
        }
        return inputs;
    }

    test::TempDir dir_;
    std::string why_;
    std::vector<int> fds_;
    std::vector<OpenFileRef> files_;
    // Held by pointer so that the addresses Inputs hands out stay good when a later Open makes the
    // vector grow.
    std::vector<std::unique_ptr<FrameFacts>> facts_;
};

TEST_F(JoinTest, NeighboursAreCheckedPairwise)
{
    // These become inputs 0, 1 and 2; 22050 Hz is an MPEG-2 rate, 44100 Hz an MPEG-1 one.
    if (!Encode("a.mp3", 44100) || !Encode("b.mp3", 44100) || !Encode("low.mp3", 22050))
        GTEST_SKIP() << why_;
    struct Case {
        const char* name;
        std::initializer_list<int> inputs;
        // Empty when all neighbours agree. In {0, 2, 1} both pairs differ, and the text expected
        // is that of 2 against 0.
        std::optional<std::string> mismatch;
    } cases[] = {
        {"streams that agree", {0, 1, 0, 1}, std::nullopt},
        {"a differing last input, named with the one before it", {0, 1, 2}, "low.mp3 is MPEG-2, b.mp3 is MPEG-1"},
        {"the first pair that differs is told", {0, 2, 1}, "low.mp3 is MPEG-2, a.mp3 is MPEG-1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto [facts, files] = Inputs(k.inputs);
        const Result<std::optional<std::string>> checked = CheckJoin(facts, files);
        // A mismatch is a value of a successful check, not a failure of it.
        ASSERT_TRUE(checked.Ok());
        EXPECT_EQ(*checked, k.mismatch);
    }
}

TEST_F(JoinTest, TheInputsFramesFollowOneHeaderFrame)
{
    if (!Encode("a.mp3", 44100) || !Encode("b.mp3", 44100))
        GTEST_SKIP() << why_;
    // The first file comes twice, through the same descriptor, so its counts are doubled below:
    // with 40 and 50 frames the join must have 130, no input's header frame among them.
    const auto [facts, files] = Inputs({0, 1, 0});
    const std::string output = dir_.File("joined.mp3");
    {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(Join(facts, files, fd).Ok());
        ::close(fd);
    }
    ASSERT_TRUE(Open(output));
    // Open has just added the output as the last entry.
    const FrameFacts& joined = *facts_.back();
    EXPECT_EQ(joined.frameCount, 2 * facts[0]->frameCount + facts[1]->frameCount);
    ASSERT_TRUE(joined.exact.infoFrame.has_value());
    EXPECT_EQ(joined.exact.infoFrame->frames, static_cast<std::uint32_t>(joined.frameCount));
    EXPECT_EQ(joined.exact.audioBytes, 2 * facts[0]->exact.audioBytes + facts[1]->exact.audioBytes);
    // The first input's delay, and the last input's padding.
    ASSERT_TRUE(joined.exact.infoFrame->lame && facts[0]->exact.infoFrame->lame);
    EXPECT_EQ(joined.exact.infoFrame->lame->EncoderDelay(), facts[0]->exact.infoFrame->lame->EncoderDelay());
    EXPECT_EQ(joined.exact.infoFrame->lame->EncoderPadding(), facts[2]->exact.infoFrame->lame->EncoderPadding());
}

TEST_F(JoinTest, AReadThatFailsNamesItsInput)
{
    if (!Encode("a.mp3", 44100) || !Encode("b.mp3", 44100))
        GTEST_SKIP() << why_;
    // The second input shortened since it was analysed.
    ASSERT_EQ(::truncate(dir_.File("b.mp3").c_str(), facts_[1]->exact.layout.fileSize / 2), 0);
    const auto [facts, files] = Inputs({0, 1});
    const int fd = ::open(dir_.File("out.mp3").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The result is kept and the descriptor closed before the assertions, since a failed ASSERT
    // leaves the test at once.
    const Done joined = Join(facts, files, fd);
    ::close(fd);
    ASSERT_TRUE(joined.Failed(FailureKind::EndedEarly));
    EXPECT_EQ(joined.Error().file, "b.mp3");
    // The count wanted is that of the failing input alone, not of the whole join.
    EXPECT_EQ(joined.Error().wanted, facts[1]->frameCount);
}

} // namespace
} // namespace korvane
