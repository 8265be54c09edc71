// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/decode/Decoder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

using namespace korvane;
using namespace korvane::test;

// A file open for reading, closed at the end.
struct OpenFile {
    // The descriptor belongs to this object alone and is closed once, when the object goes out of
    // scope.
    explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
    ~OpenFile() { ::close(fd); }
    int fd;
};

// ffmpeg's gapless decode of `path` as interleaved floats.
std::vector<float> FfmpegDecode(const TempDir& dir, const std::string& path)
{
    const std::string raw = dir.File("decoded.f32");
    // The f32le output is bare 32-bit little-endian floats with no header, so its bytes can be
    // copied straight into floats. The -y lets a second call in the same directory replace the
    // file.
    RunResult run = Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", path, "-f", "f32le", raw});
    EXPECT_EQ(run.status, 0) << run.err;
    std::optional<Bytes> bytes = ReadFile(raw);
    // A file that can't be read gives an empty vector, which the caller's comparison of lengths
    // then reports.
    std::vector<float> samples(bytes ? bytes->size() / sizeof(float) : 0);
    if (bytes)
        std::memcpy(samples.data(), bytes->data(), samples.size() * sizeof(float));
    return samples;
}

// One second of a tone, one of digital silence and one of a tone, by lame with its
// Info frame, whose delay and padding the decoder drops.
std::optional<std::string> ToneSilenceTone(const TempDir& dir, std::string& why)
{
    if (!FindProgram("ffmpeg") || !FindProgram("lame")) {
        why = "ffmpeg and lame are needed (Debian packages ffmpeg and lame)";
        return std::nullopt;
    }
    const std::string wav = dir.File("tst.wav"), mp3 = dir.File("tst.mp3");
    RunResult made = Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=3:sample_rate=44100", "-af",
                          "volume=enable='between(t,1,2)':volume=0", "-ac", "2", wav});
    // The || runs lame only once ffmpeg has written the WAV it reads.
    if (made.status != 0 || Run({"lame", "--quiet", "-V", "4", wav, mp3}).status != 0) {
        why = "could not encode: " + made.err;
        return std::nullopt;
    }
    return mp3;
}

TEST(Decoder, DecodesTheGaplessTimelineAsFfmpegDoesOnOneThreadAndOnMany)
{
    TempDir dir;
    std::string why;
    std::optional<std::string> mp3 = ToneSilenceTone(dir, why);
    if (!mp3)
        GTEST_SKIP() << why;
    const std::vector<float> reference = FfmpegDecode(dir, *mp3);
    // Declared before the decoder, so it is destroyed after it and the descriptor stays open for
    // as long as the decoder lives.
    OpenFile file(*mp3);
    Result<std::unique_ptr<Decoder>> opened = Decoder::Open(file.fd);
    ASSERT_TRUE(opened) << opened.Error().words;
    Decoder* decoder = opened->get();
    ASSERT_EQ(decoder->Rate(), 44100);
    ASSERT_EQ(decoder->Channels(), 2);
    const std::int64_t length = decoder->Length();
    // Length counts samples per channel, while the reference counts floats of both channels, hence
    // the factor of 2.
    ASSERT_EQ(length * 2, static_cast<std::int64_t>(reference.size()));

    // The whole stream in one run, then in 13 pieces on 5 threads: the same samples
    // as ffmpeg's, within the rounding of the two synthesis routines.
    ASSERT_TRUE(decoder->Seek(0));
    std::vector<float> whole(reference.size());
    ASSERT_EQ(decoder->Read(whole.data(), static_cast<std::size_t>(length)), static_cast<std::size_t>(length));
    // The fill of 9 lies far outside the signal, so a sample that no piece delivers fails the
    // comparison below.
    std::vector<float> pieces(reference.size(), 9.0f);
    // Samples per channel received so far for each piece, because a piece may arrive in several
    // blocks.
    std::vector<std::size_t> filled(13, 0);
    // The callback may run on several threads at once, and they share both vectors.
    std::mutex lock;
    const Done decoded =
        DecodeInPieces(file.fd, 0, length, 13, 5, [&](std::size_t piece, const float* samples, std::size_t count) {
            std::lock_guard guard(lock);
            // This is length * piece / 13 rounded down, worked out from quotient and remainder so
            // that the full product is never formed. It must agree with how DecodeInPieces divides
            // the range. With a length of 132300, piece 5 starts at 10176 * 5 + 12 * 5 / 13 =
            // 50884.
            const std::int64_t start =
                length / 13 * static_cast<std::int64_t>(piece) + length % 13 * static_cast<std::int64_t>(piece) / 13;
            std::memcpy(pieces.data() + (start + static_cast<std::int64_t>(filled[piece])) * 2, samples,
                        count * 2 * sizeof(float));
            filled[piece] += count;
            return true;
        });
    ASSERT_TRUE(decoded) << decoded.Error().words;
    double worst = 0, worstPieces = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        worst = std::max(worst, std::fabs(double(whole[i]) - reference[i]));
        worstPieces = std::max(worstPieces, std::fabs(double(pieces[i]) - reference[i]));
    }
    // The bound is about a third of one 16-bit step, which is 1/32768.
    EXPECT_LT(worst, 1e-5);
    EXPECT_LT(worstPieces, 1e-5);

    // The silent second is silent, the tones (ffmpeg's sine, at 1/8 of full scale) are not.
    auto peak = [&](double from, double to) {
        float top = 0;
        // The time is cut to a whole sample before doubling, so the index starts on the first
        // channel: 0.2 s gives 8820 and then 17640.
        for (auto i = static_cast<std::size_t>(from * 44100) * 2; i < static_cast<std::size_t>(to * 44100) * 2; ++i)
            top = std::max(top, std::fabs(whole[i]));
        return top;
    };
    EXPECT_GT(peak(0.2, 0.8), 0.05f);
    // The encoding is lossy and can smear the tones into the silence, so the window keeps 0.1 s
    // from either edge and the peak is bounded rather than compared with zero.
    EXPECT_LT(peak(1.1, 1.9), 1e-3f);
    EXPECT_GT(peak(2.2, 2.8), 0.05f);
}

TEST(Decoder, RefusesBytesThatAreNotAudioAndStopsWhenAsked)
{
    TempDir dir;
    // Zero bytes can't contain an MPEG frame sync, which is a run of set bits.
    WriteFile(dir.File("noise.bin"), Repeat(0x00, 4096));
    OpenFile noise(dir.File("noise.bin"));
    Result<std::unique_ptr<Decoder>> refused = Decoder::Open(noise.fd);
    ASSERT_TRUE(refused.Failed(FailureKind::Refused));
    EXPECT_FALSE(refused.Error().words.empty());

    std::string why;
    std::optional<std::string> mp3 = ToneSilenceTone(dir, why);
    if (!mp3)
        GTEST_SKIP() << why;
    OpenFile file(*mp3);
    // A plain counter is enough here, since one thread is asked for.
    int calls = 0;
    EXPECT_TRUE(DecodeInPieces(file.fd, 0, 100000, 4, 1, [&](std::size_t, const float*, std::size_t) {
                    return ++calls < 3;
                }).Failed(FailureKind::Cancelled));
    // The third call returns false, and no block may be delivered after that.
    EXPECT_EQ(calls, 3);
}

} // namespace
