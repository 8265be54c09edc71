// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/ParallelCopy.h"

#include "engine/exact/StreamWalker.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane {

namespace {

// A stretch holds about this many bytes of frames: long enough to be handed to the
// output as a piece of its own, short enough that the stretches in hand at once
// stay small beside the file.
constexpr std::int64_t LongestStretch = std::int64_t{1} << 20;
// A short stream is cut into about this many stretches, so that the threads share it.
constexpr std::int64_t StretchesOfAShortStream = 64;
constexpr std::int64_t ShortestStretch = std::int64_t{16} << 10;
// The threads that read and edit: the writing of the output, on a thread of its own,
// takes longer than reading and editing on these few, and more of them only make
// the writing wait for the page cache that they read from.
constexpr std::size_t EditingThreads = 3;

// Where a stretch begins: its first frame and where a walk that finds it stands.
struct StretchStart {
    std::int64_t frame = 1;
    std::optional<StreamWalker::Position> position; // none: the stream's own start
    std::int64_t offset = 0;                        // in the file, for the progress
    std::int64_t audioBytes = 0;                    // the bytes of the frames before it
};

std::vector<StretchStart> Stretches(const StreamFacts& facts)
{
    const std::int64_t wanted = std::clamp(facts.audioBytes / StretchesOfAShortStream, ShortestStretch, LongestStretch);
    std::vector<StretchStart> starts{{1, std::nullopt, facts.layout.audioStart, 0}};
    std::int64_t bytesAtStart = 0;
    for (const StreamFacts::Checkpoint& checkpoint : facts.checkpoints)
        if (checkpoint.frame > starts.back().frame && checkpoint.frame <= facts.frameCount &&
            checkpoint.audioBytes - bytesAtStart >= wanted) {
            starts.push_back(
                {checkpoint.frame, checkpoint.position, checkpoint.position.offset, checkpoint.audioBytes});
            bytesAtStart = checkpoint.audioBytes;
        }
    return starts;
}

// A stretch's frames as edited, and what the copy counts of them.
struct Stretch {
    std::vector<std::uint8_t> bytes;
    FrameHeader first;          // the header of its first frame
    int firstBitrateIndex = -1; // that frame's bit-rate index
    FrameCopy count;            // its frames alone
    // Each frame's first byte, from the stretch's first (kept for a seek table).
    std::vector<std::int64_t> starts;
    std::optional<Failure> failure;
    bool done = false;
    // The stretch's own edits where an edit gathers what it reads (ForStretch).
    std::vector<std::unique_ptr<FrameEdit>> own;
    std::vector<FrameEdit*> edits;
};

// Why a walk stopped: the user's stop, a failed read, or else the end of a file
// shortened after frame `reached`.
Failure Stopped(const StreamWalker& walker, std::int64_t reached)
{
    if (walker.Cancelled())
        return Fail(FailureKind::Cancelled);
    if (walker.Error() != 0)
        return ReadFailure(walker.Error());
    Failure failure = Fail(FailureKind::EndedEarly);
    failure.reached = reached;
    return failure;
}

// Reads and edits the frames of stretch `index` into `stretch` through `walker`.
void EditStretch(StreamWalker& walker, const StreamFacts& facts, std::span<FrameEdit* const> planEdits,
                 const std::vector<StretchStart>& starts, std::size_t index, bool keepStarts, Stretch& stretch)
{
    for (FrameEdit* edit : planEdits) {
        stretch.own.push_back(edit->ForStretch());
        stretch.edits.push_back(stretch.own.back() ? stretch.own.back().get() : edit);
    }
    const std::span<FrameEdit* const> edits(stretch.edits);
    walker.Resume(starts[index].position.value_or(StreamWalker::Position{facts.layout.audioStart, {}, 0, false}));
    const std::int64_t end = index + 1 < starts.size() ? starts[index + 1].frame : facts.frameCount + 1;
    std::int64_t number = starts[index].frame - 1;
    WalkedFrame frame;
    while (number + 1 < end && walker.Next(frame)) {
        if (frame.offset == facts.infoFrameOffset)
            continue;
        ++number;
        const std::size_t length = static_cast<std::size_t>(frame.length);
        const std::uint8_t* bytes = walker.Reader().At(frame.offset, length);
        if (!bytes) {
            stretch.failure = Stopped(walker, number - 1);
            return;
        }
        if (stretch.count.frames == 0) {
            stretch.first = frame.header;
            stretch.firstBitrateIndex = frame.header.bitrateIndex;
        }
        if (keepStarts)
            stretch.starts.push_back(static_cast<std::int64_t>(stretch.bytes.size()));
        const std::size_t at = stretch.bytes.size();
        stretch.bytes.insert(stretch.bytes.end(), bytes, bytes + length);
        FramePlace place;
        place.outputFrame = number;
        place.sourceFrame = number;
        place.samples = frame.header.samplesPerFrame;
        const std::span<std::uint8_t> copied(stretch.bytes.data() + at, length);
        for (FrameEdit* edit : edits)
            edit->Edit(copied, frame.header, place);
        stretch.count.Count(frame.header, frame.length);
    }
    // A stream that ends before the stretch's last frame is shorter than when it was
    // counted.
    if (walker.Cancelled() || walker.Error() != 0 || number + 1 < end)
        stretch.failure = Stopped(walker, number);
}

// Adds a stretch's counts to those of the frames written before it, as counting its
// frames one by one after them does.
void AddCount(FrameCopy& copy, const Stretch& stretch)
{
    if (stretch.count.frames == 0)
        return;
    if ((copy.bitrateIndex >= 0 && stretch.firstBitrateIndex != copy.bitrateIndex) || !stretch.count.constant)
        copy.constant = false;
    copy.bitrateIndex = stretch.count.bitrateIndex;
    copy.frames += stretch.count.frames;
    copy.bytes += stretch.count.bytes;
}

} // namespace

bool EditsTakeFramesAlone(std::span<FrameEdit* const> edits)
{
    return !edits.empty() &&
           std::all_of(edits.begin(), edits.end(), [](const FrameEdit* e) { return e->FrameAlone(); });
}

bool SplitsIntoStretches(const StreamFacts& facts) { return Stretches(facts).size() > 1; }

Done CopyFramesInParallel(int source, const StreamFacts& facts, std::span<FrameEdit* const> edits, OutputBuffer& out,
                          SeekTablePositions* table, FrameCopy& copy, BeforeFirstFrame* before, WorkScope& scope)
{
    const std::vector<StretchStart> starts = Stretches(facts);
    const std::size_t count = starts.size();
    // The caller's thread hands the stretches on to be written; a few others read
    // and edit them, at most a few stretches ahead of the writing so that few are
    // held at once.
    const std::size_t helpers =
        std::min<std::size_t>({EditingThreads, std::max(1u, std::thread::hardware_concurrency()), count});
    const std::size_t ahead = helpers + 4;

    std::size_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t after = i + 1 < count ? starts[i + 1].audioBytes : facts.audioBytes;
        largest = std::max(largest, static_cast<std::size_t>(std::max<std::int64_t>(0, after - starts[i].audioBytes)));
    }
    std::vector<Stretch> stretches(count);
    // The walkers' buffers and the stretches' storage are made here, before any
    // thread reads: a thread that maps memory makes every other thread then reading
    // into its memory wait. Storage given back by the output is used again.
    std::vector<std::vector<std::uint8_t>> spare(ahead);
    for (std::vector<std::uint8_t>& bytes : spare)
        bytes.reserve(largest);
    std::vector<std::unique_ptr<StreamWalker>> walkers;
    for (std::size_t t = 0; t < helpers; ++t)
        walkers.push_back(std::make_unique<StreamWalker>(source, facts.layout));
    std::mutex mutex;
    std::condition_variable edited, room;
    std::size_t next = 0;    // the next stretch to be taken up
    std::size_t written = 0; // the stretches written
    std::atomic<bool> stop{false};
    for (const std::unique_ptr<StreamWalker>& walker : walkers)
        walker->Reader().StopWhen(&stop);

    auto work = [&](StreamWalker& walker) {
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] { return stop || next >= count || next < written + ahead; });
            if (stop || next >= count)
                return;
            const std::size_t index = next++;
            Stretch& stretch = stretches[index];
            if (!spare.empty()) {
                stretch.bytes = std::move(spare.back());
                spare.pop_back();
            }
            lock.unlock();
            stretch.bytes.reserve(largest);
            EditStretch(walker, facts, edits, starts, index, table != nullptr, stretch);
            lock.lock();
            stretch.done = true;
            // Only the writing thread waits for a stretch.
            edited.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work, std::ref(*walkers[t]));
        } catch (const std::system_error&) {
            break;
        }
    }
    const bool alone = threads.empty();
    auto finish = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    };

    std::optional<Failure> failure;
    for (std::size_t index = 0; index < count && !failure; ++index) {
        Stretch& stretch = stretches[index];
        if (alone) {
            if (!spare.empty()) {
                stretch.bytes = std::move(spare.back());
                spare.pop_back();
            }
            EditStretch(*walkers.front(), facts, edits, starts, index, table != nullptr, stretch);
        } else {
            std::unique_lock lock(mutex);
            edited.wait(lock, [&] { return stretch.done; });
        }
        if (stretch.failure) {
            failure = *stretch.failure;
            break;
        }
        if (copy.frames == 0 && stretch.count.frames > 0 && before && !before->Place(stretch.first, out)) {
            failure = WriteFailure(out.Error());
            break;
        }
        if (table)
            for (std::size_t i = 0; i < stretch.starts.size(); ++i)
                table->Frame(static_cast<std::uint64_t>(copy.frames) + i, copy.bytes + stretch.starts[i]);
        AddCount(copy, stretch);
        for (std::size_t e = 0; e < edits.size(); ++e)
            if (stretch.own[e])
                edits[e]->Gather(*stretch.own[e]);
        if (!out.AppendTaking(stretch.bytes)) {
            failure = WriteFailure(out.Error());
            break;
        }
        const std::int64_t reached = index + 1 < count ? starts[index + 1].offset : facts.layout.audioEnd;
        if (!scope.Progress(reached)) {
            failure = Fail(FailureKind::Cancelled);
            break;
        }
        {
            const std::lock_guard lock(mutex);
            spare.push_back(std::move(stretch.bytes));
            stretch.starts = {};
            stretch.own.clear();
            stretch.edits.clear();
            ++written;
        }
        // One more stretch may be taken up.
        room.notify_one();
    }
    finish();
    if (failure)
        return *failure;
    return {};
}

} // namespace korvane
