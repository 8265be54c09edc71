// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/level/GainEdits.h"

#include "engine/exact/StreamWalker.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane {

void GainEdit::Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace&)
{
    if (steps_ != 0)
        ShiftGain(frame, header, steps_);
}

void GatheringGainEdit::Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace&)
{
    if (const std::optional<GainFields> fields = ReadGainFields(frame, header))
        fields_.Take(*fields);
    else
        unreadable_ = true;
    if (steps_ != 0)
        ShiftGain(frame, header, steps_);
}

void GatheringGainEdit::Gather(const FrameEdit& stretch)
{
    const auto& part = static_cast<const GatheringGainEdit&>(stretch);
    fields_.Take(part.fields_);
    unreadable_ = unreadable_ || part.unreadable_;
}

double FadeDecibels(FadeCurve curve, double at, double length)
{
    if (length <= 0 || at >= length)
        return 0;
    if (at <= 0)
        return -std::numeric_limits<double>::infinity();
    if (curve == FadeCurve::Decibels)
        return FadeFloorDecibels * (1 - at / length);
    return 20 * std::log10(at / length);
}

double FadeEdit::DecibelsAt(double at, std::int64_t audible) const
{
    double decibels = 0;
    if (in_ > 0)
        decibels += FadeDecibels(curve_, at, static_cast<double>(in_));
    if (out_ > 0)
        decibels += FadeDecibels(curve_, static_cast<double>(audible) - at, static_cast<double>(out_));
    return decibels;
}

namespace {

// Where the samples of a frame's part come out of a decoder, from the frame's first
// sample: a Layer III granule's window reaches half a granule into the next, and
// the decoder's own delay (which the timeline of a Layer III output takes off) is
// that of the synthesis filter bank in every layer.
constexpr double SynthesisDelay = 240;

// Where on the output's audible timeline the samples of the frame's first part come
// out: the timeline of a Layer III output starts after the decoder's delay of 529
// samples, which FramePlace counts in `firstSample`.
double PartsStart(const FrameHeader& header, const FramePlace& place)
{
    return static_cast<double>(place.firstSample) + (header.layer == 3 ? 529.0 : SynthesisDelay);
}

} // namespace

void StretchGainEdit::Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place)
{
    const int parts = GainParts(header);
    const double partSamples = static_cast<double>(header.samplesPerFrame) / parts;
    const double start = PartsStart(header, place);
    int steps[3] = {0, 0, 0};
    bool any = false;
    for (int part = 0; part < parts; ++part) {
        const double middle = start + (part + 0.5) * partSamples;
        for (const GainStretch& stretch : stretches_)
            if (static_cast<double>(stretch.from) <= middle && middle < static_cast<double>(stretch.to))
                steps[part] += stretch.steps;
        any = any || steps[part] != 0;
    }
    if (any)
        ShiftGain(frame, header, std::span<const int>(steps, static_cast<std::size_t>(parts)));
}

void FadeEdit::Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place)
{
    const int parts = GainParts(header);
    const double partSamples = static_cast<double>(header.samplesPerFrame) / parts;
    const double start = PartsStart(header, place);
    const double stepDecibels = GainStepDecibels(header.layer);
    int steps[3] = {0, 0, 0};
    bool any = false;
    for (int part = 0; part < parts; ++part) {
        const double middle = start + (part + 0.5) * partSamples;
        const double decibels = DecibelsAt(middle, place.audibleSamples);
        // Silence is the quietest a field goes; ShiftGain holds every field in range.
        steps[part] = std::isfinite(decibels) ? static_cast<int>(std::lround(decibels / stepDecibels)) : -1000;
        any = any || steps[part] != 0;
    }
    if (any)
        ShiftGain(frame, header, std::span<const int>(steps, static_cast<std::size_t>(parts)));
}

Result<GainFields> ScanGainFields(int fd, const StreamFacts& facts, unsigned threads)
{
    // Stretches between checkpoints, each walked on its own: a few for each thread,
    // each many of the reader's blocks long. A stretch much shorter than a block
    // would read a whole block for a part of it, and the next stretch that block
    // again.
    const unsigned helpers = std::max(1u, threads);
    const std::int64_t wanted = std::max<std::int64_t>(facts.audioBytes / (std::int64_t{4} * helpers),
                                                       std::int64_t{4} * BlockReader::DefaultBlockSize);
    std::vector<StreamWalker::Position> starts;
    std::vector<std::int64_t> firstFrames;
    starts.push_back({facts.layout.audioStart, {}, 0, false});
    firstFrames.push_back(1);
    std::int64_t bytesAtStart = 0;
    for (const StreamFacts::Checkpoint& checkpoint : facts.checkpoints)
        if (checkpoint.frame > firstFrames.back() && checkpoint.audioBytes - bytesAtStart >= wanted) {
            starts.push_back(checkpoint.position);
            firstFrames.push_back(checkpoint.frame);
            bytesAtStart = checkpoint.audioBytes;
        }
    const std::size_t stretches = starts.size();
    std::vector<GainFields> found(stretches);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<int> error{0};
    std::atomic<bool> unreadable{false};
    WorkScope scope("Reading the gain", 0);
    // Every thread's walker (its buffer) is made here, and the threads wait until all
    // are made: a thread that maps memory of its own, as making a thread or a buffer
    // does, makes every other thread then reading into its memory wait.
    const std::size_t threadCount = std::min<std::size_t>(helpers, stretches);
    std::vector<std::unique_ptr<StreamWalker>> walkers;
    walkers.reserve(threadCount);
    for (std::size_t t = 0; t < threadCount; ++t) {
        walkers.push_back(std::make_unique<StreamWalker>(fd, facts.layout));
        walkers.back()->Reader().StopWhen(&stop);
    }
    std::atomic<bool> go{false};
    auto work = [&](StreamWalker& walker) {
        go.wait(false);
        for (std::size_t i; !stop && (i = next++) < stretches;) {
            walker.Resume(starts[i]);
            const std::int64_t end = i + 1 < stretches ? firstFrames[i + 1] : facts.frameCount + 1;
            std::int64_t number = firstFrames[i] - 1;
            WalkedFrame frame;
            while (number + 1 < end && walker.Next(frame)) {
                if (frame.offset == facts.infoFrameOffset)
                    continue;
                ++number;
                const std::uint8_t* bytes = walker.Reader().At(frame.offset, static_cast<std::size_t>(frame.length));
                std::optional<GainFields> fields;
                if (bytes)
                    fields = ReadGainFields({bytes, static_cast<std::size_t>(frame.length)}, frame.header);
                if (!fields) {
                    unreadable = true;
                    stop = true;
                    break;
                }
                found[i].Take(*fields);
            }
            if (walker.Error() != 0) {
                error = walker.Error();
                stop = true;
            }
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threadCount; ++t) {
        try {
            workers.emplace_back(work, std::ref(*walkers[t]));
        } catch (const std::system_error&) {
            break;
        }
    }
    go = true;
    go.notify_all();
    work(*walkers.front());
    for (std::thread& worker : workers)
        worker.join();
    if (scope.Cancelled() || !scope.Progress(-1))
        return Fail(FailureKind::Cancelled);
    if (error != 0)
        return Fail(FailureKind::ReadFailed, error);
    if (unreadable)
        return UnreadableGainFields();
    GainFields all;
    for (const GainFields& fields : found)
        all.Take(fields);
    return all;
}

Failure UnreadableGainFields()
{
    Failure failure = Fail(FailureKind::Refused);
    failure.words = "the gain of its frames cannot be read (a Layer II stream in free format, or a damaged frame)";
    return failure;
}

} // namespace korvane
