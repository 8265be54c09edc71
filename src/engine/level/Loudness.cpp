// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/level/Loudness.h"

#include "engine/decode/Decoder.h"
#include "engine/support/WorkHook.h"

#include <ebur128.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace korvane {

// Measures the loudness of several files in two rounds of parallel work. The first round opens
// each file to learn its rate, channels and length; the files are then cut into pieces, and the
// second round decodes each piece into a libebur128 state of its own. The states stay alive until
// the report, where they are combined per file and again across the album. Workers share a stop
// flag, a sample counter and one failure, while the calling thread polls for cancellation. A peak
// of 0.5 gives about -6.02 dB here, and zero skips the logarithm.
double PeakDecibels(double peak) { return peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity(); }

namespace {

// Every mode libebur128 measures that the report needs.
constexpr int Modes = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;

// A stretch shorter than this is not worth a thread of its own: each stretch's
// edges lose a gating block and restart the K-weighting filter.
constexpr double ShortestPieceSeconds = 60;

// ebur128_destroy takes the address of a pointer and nulls it, so it is given the address of the
// by-value parameter.
struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

// A half-open range of samples, from up to but not including to, in one file. The state is empty
// until Measure makes it, and must live until Report has read it.
struct Piece {
    std::size_t file = 0;
    std::int64_t from = 0, to = 0;
    State state;
};

// What the first look at a file found, and its decoders that are free to use.
struct FileStretch {
    long rate = 0;
    int channels = 0;
    std::int64_t length = 0;
    // The frames the first decoder's walk found, so that the others need not walk.
    std::optional<Decoder::FrameIndex> index;
    // Guarded by decodersLock_, unlike the other fields, which Look writes once and later workers
    // only read.
    std::vector<std::unique_ptr<Decoder>> idle;
};

// Serves one Run: the stop flag, the pieces and the counter are not reset between runs.
class Measurement {
public:
    Measurement(const std::vector<LoudnessInput>& inputs, unsigned threads)
        : inputs_(inputs), threads_(std::max(1u, threads)), files_(inputs.size())
    {}

    Result<LoudnessReport> Run()
    {
        WorkScope work("Measuring loudness", 0);
        // First every file is opened and walked, which tells its length; then the
        // stretches are cut and measured.
        if (!RunWorkers(
                inputs_.size(), [this](std::size_t i) { return Look(i); }, work))
            return failure_;
        Cut();
        if (!RunWorkers(
                pieces_.size(), [this](std::size_t i) { return Measure(i); }, work))
            return failure_;
        return Report();
    }

private:
    // Runs `task` over 0..count-1 on the worker threads while this thread asks the
    // work hook whether to go on. False when a task failed or the user stopped.
    template <typename Task>
    bool RunWorkers(std::size_t count, Task task, WorkScope& work)
    {
        // Workers claim indices by incrementing this counter, so no item is handled twice and a
        // slow item does not hold up the others.
        std::atomic<std::size_t> next{0};
        std::atomic<unsigned> running{0};
        std::mutex lock;
        std::condition_variable ended;
        auto worker = [&] {
            for (std::size_t i; !stop_ && (i = next++) < count;)
                if (!task(i))
                    stop_ = true;
            // The count falls under the lock that the waiting thread holds while testing it, so
            // the last worker's notification cannot slip in between the test and the wait.
            std::lock_guard guard(lock);
            --running;
            ended.notify_all();
        };
        const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(threads_, std::max<std::size_t>(count, 1)));
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < wanted; ++i) {
            // Counted before the thread starts, so that a worker finishing at once cannot take the
            // count below zero. A failed start takes it back, and the threads already running
            // share out the work.
            ++running;
            try {
                workers.emplace_back(worker);
            } catch (const std::system_error&) {
                --running;
                break;
            }
        }
        if (workers.empty()) {
            // No thread could be had: the work runs here.
            ++running;
            worker();
        }
        std::unique_lock wait(lock);
        while (running > 0 && !workers.empty()) {
            // The time limit keeps the work hook asked about every 100 ms even when no worker
            // ends.
            ended.wait_for(wait, std::chrono::milliseconds(100));
            // Released during the hook call, so that a slow hook does not block workers that want
            // to report their end.
            wait.unlock();
            if (!work.Progress(samplesDone_)) {
                std::lock_guard guard(failureLock_);
                // A failure recorded by a worker before the cancellation is kept.
                if (!stop_)
                    failure_ = Fail(FailureKind::Cancelled);
                stop_ = true;
            }
            wait.lock();
        }
        wait.unlock();
        // Workers refer to this function's local variables, so each must be joined before it
        // returns, also after a stop.
        for (std::thread& thread : workers)
            thread.join();
        return !stop_;
    }

    // Keeps the first failure: testing and setting stop_ under one lock makes later callers leave
    // it alone. The failure is stored before stop_ is raised.
    void SetFailure(Failure failure)
    {
        std::lock_guard guard(failureLock_);
        if (!stop_)
            failure_ = std::move(failure);
        stop_ = true;
    }

    Failure Undecodable(std::size_t file, const std::string& why) const
    {
        Failure failure = Fail(FailureKind::Refused, 0, inputs_[file].name, FileRole::Source);
        failure.words = "libmpg123 cannot decode it: " + why;
        return failure;
    }

    // Hands out an idle decoder or opens a new one outside the lock, so that opening does not hold
    // up other workers. The caller owns it until GiveBack; after an error it is simply destroyed.
    // Null means the failure is already recorded.
    std::unique_ptr<Decoder> TakeDecoder(std::size_t file)
    {
        {
            std::lock_guard guard(decodersLock_);
            auto& idle = files_[file].idle;
            if (!idle.empty()) {
                std::unique_ptr<Decoder> decoder = std::move(idle.back());
                idle.pop_back();
                return decoder;
            }
        }
        const int fd = inputs_[file].fd;
        const std::optional<Decoder::FrameIndex>& index = files_[file].index;
        Result<std::unique_ptr<Decoder>> decoder = index ? Decoder::OpenLike(fd, *index) : Decoder::Open(fd);
        if (!decoder) {
            Failure failure = decoder.Error();
            failure.file = inputs_[file].name;
            failure.role = FileRole::Source;
            SetFailure(std::move(failure));
            return nullptr;
        }
        return std::move(*decoder);
    }

    void GiveBack(std::size_t file, std::unique_ptr<Decoder> decoder)
    {
        std::lock_guard guard(decodersLock_);
        files_[file].idle.push_back(std::move(decoder));
    }

    bool Look(std::size_t file)
    {
        std::unique_ptr<Decoder> decoder = TakeDecoder(file);
        if (!decoder)
            return false;
        FileStretch& stretch = files_[file];
        stretch.rate = decoder->Rate();
        stretch.channels = decoder->Channels();
        stretch.length = std::max<std::int64_t>(0, decoder->Length());
        // From here on TakeDecoder opens further decoders of this file with OpenLike.
        stretch.index = decoder->Index();
        GiveBack(file, std::move(decoder));
        return true;
    }

    // Cuts every file into stretches of about the same duration, enough of them
    // for every thread, none shorter than ShortestPieceSeconds.
    void Cut()
    {
        double seconds = 0;
        for (const FileStretch& file : files_)
            seconds += file.rate > 0 ? static_cast<double>(file.length) / static_cast<double>(file.rate) : 0;
        // Aims at two pieces per thread over all files. With 4 threads, 600 s of audio gives
        // max(60, 600 / 8) = 75 s, so a single file becomes 8 pieces; 180 s gives max(60, 22.5) =
        // 60 s, so 3 pieces.
        const double pieceSeconds = std::max(ShortestPieceSeconds, seconds / (2.0 * threads_));
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const FileStretch& file = files_[i];
            const double fileSeconds = static_cast<double>(file.length) / static_cast<double>(std::max(1L, file.rate));
            // At least one, so that even a file of length zero has a piece and a place in the
            // report. Rounding makes the real piece length differ somewhat from pieceSeconds.
            const auto count = static_cast<std::int64_t>(std::max(1.0, std::round(fileSeconds / pieceSeconds)));
            for (std::int64_t p = 0; p < count; ++p) {
                Piece piece;
                piece.file = i;
                // Multiplying before dividing makes each piece start exactly where the one before
                // ends: length 1000 in 3 pieces starts at 0, 333 and 666.
                piece.from = file.length * p / count;
                // The last piece has no fixed end and reads until the decoder gives nothing more,
                // so audio beyond the reported length is measured too.
                piece.to = p + 1 == count ? std::numeric_limits<std::int64_t>::max() : file.length * (p + 1) / count;
                pieces_.push_back(std::move(piece));
            }
        }
    }

    bool Measure(std::size_t index)
    {
        Piece& piece = pieces_[index];
        const FileStretch& file = files_[piece.file];
        piece.state.reset(
            ebur128_init(static_cast<unsigned>(file.channels), static_cast<unsigned long>(file.rate), Modes));
        if (!piece.state) {
            SetFailure(Undecodable(piece.file, "no loudness measurement for its rate and channels"));
            return false;
        }
        std::unique_ptr<Decoder> decoder = TakeDecoder(piece.file);
        if (!decoder)
            return false;
        // A reused decoder stands wherever its last piece ended, so the position is set for each
        // piece.
        if (!decoder->Seek(piece.from)) {
            SetFailure(Undecodable(piece.file, "cannot go to sample " + std::to_string(piece.from)));
            return false;
        }
        const std::size_t channels = static_cast<std::size_t>(file.channels);
        // Room for 9216 interleaved samples per channel; want, got and at count samples per
        // channel, not single floats.
        std::vector<float> buffer(std::size_t{1152} * 8 * channels);
        const std::size_t chunk = buffer.size() / channels;
        for (std::int64_t at = piece.from; at < piece.to && !stop_;) {
            const auto want =
                static_cast<std::size_t>(std::min<std::int64_t>(piece.to - at, static_cast<std::int64_t>(chunk)));
            const std::size_t got = decoder->Read(buffer.data(), want);
            // Tested before the zero count, so that a decoding error is not taken for the end of
            // the audio.
            if (decoder->Failed()) {
                SetFailure(Undecodable(piece.file, decoder->ErrorText()));
                return false;
            }
            if (got == 0)
                break;
            ebur128_add_frames_float(piece.state.get(), buffer.data(), got);
            at += static_cast<std::int64_t>(got);
            samplesDone_ += static_cast<std::int64_t>(got);
        }
        GiveBack(piece.file, std::move(decoder));
        return true;
    }

    // Gates the states jointly instead of averaging their results, while the peaks are plain
    // maxima over states and channels. A value that is not finite, as for silence, leaves the
    // default in place: minus infinity for integrated, 0 for range.
    static Loudness Together(std::vector<ebur128_state*> states, std::int64_t samples)
    {
        Loudness loudness;
        loudness.samples = samples;
        if (states.empty())
            return loudness;
        double value = 0;
        if (ebur128_loudness_global_multiple(states.data(), states.size(), &value) == EBUR128_SUCCESS &&
            std::isfinite(value))
            loudness.integrated = value;
        if (ebur128_loudness_range_multiple(states.data(), states.size(), &value) == EBUR128_SUCCESS &&
            std::isfinite(value))
            loudness.range = value;
        for (ebur128_state* state : states)
            for (unsigned channel = 0; channel < state->channels; ++channel) {
                if (ebur128_sample_peak(state, channel, &value) == EBUR128_SUCCESS)
                    loudness.samplePeak = std::max(loudness.samplePeak, value);
                if (ebur128_true_peak(state, channel, &value) == EBUR128_SUCCESS)
                    loudness.truePeak = std::max(loudness.truePeak, value);
            }
        return loudness;
    }

    LoudnessReport Report() const
    {
        LoudnessReport report;
        std::vector<ebur128_state*> all;
        std::int64_t allSamples = 0;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            std::vector<ebur128_state*> states;
            for (const Piece& piece : pieces_)
                if (piece.file == i)
                    states.push_back(piece.state.get());
            // The album is gated over the pieces of all files, so longer files weigh more. The
            // states are borrowed from pieces_, which still owns them.
            all.insert(all.end(), states.begin(), states.end());
            allSamples += files_[i].length;
            report.files.push_back(Together(states, files_[i].length));
        }
        report.album = Together(all, allSamples);
        return report;
    }

    // A reference, so the caller's vector must outlive this object; MeasureLoudness finishes the
    // run before it returns.
    const std::vector<LoudnessInput>& inputs_;
    unsigned threads_;
    // Sized in the constructor and not resized after, so references to its elements stay valid
    // while workers run.
    std::vector<FileStretch> files_;
    std::vector<Piece> pieces_;
    std::mutex decodersLock_, failureLock_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> samplesDone_{0};
    Failure failure_{FailureKind::Cancelled}; // what ended the work, once stop_ is set
};

} // namespace

Result<LoudnessReport> MeasureLoudness(const std::vector<LoudnessInput>& inputs, unsigned threads)
{
    Measurement measurement(inputs, threads);
    return measurement.Run();
}

} // namespace korvane
