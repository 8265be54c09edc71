// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/StreamCount.h"

#include "engine/exact/StreamWalker.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace korvane {

namespace {

// Frames that follow each other without a byte between them.
struct FrameRun {
    std::int64_t start = -1; // where its first frame begins; -1 for no run
    std::int64_t end = 0;    // one past its last frame
    std::int64_t bytes = 0;
};

// A run long enough to be no chance: more bytes than the packs of a program stream
// hold, and fewer than a station puts between its metadata.
constexpr std::int64_t SteadyRunBytes = 4096;
bool SteadyRun(const FrameRun& run) { return run.end - run.start >= SteadyRunBytes; }

// The audio frames of a run of the walk, in order.
struct Tally {
    std::int64_t frames = 0;
    std::int64_t audioBytes = 0;
    std::int64_t skipped = 0;
    std::int64_t firstOffset = 0;
    FrameHeader firstHeader;
    int firstLength = 0;
    int lastBitrate = -1;
    bool bitrateChanged = false;
    std::vector<StreamFacts::RateFrames> rates;

    // Adds `count` frames at the rate to the run they go on, or begins a new one.
    void CountRate(int sampleRate, int samplesPerFrame, std::int64_t count)
    {
        if (!rates.empty() && rates.back().sampleRate == sampleRate &&
            rates.back().samplesPerFrame == samplesPerFrame) {
            rates.back().frames += count;
            return;
        }
        rates.push_back({sampleRate, samplesPerFrame, count});
    }
    // Where the walk stood before some of the frames, counted from the run's first:
    // one at least every `spacing` frames after the one before, at most `limit` of
    // them. When there would be more, the spacing doubles and the list is thinned to
    // it over its whole length, so that they stay spread evenly over the stream
    // however many stretches it was counted in.
    std::vector<StreamFacts::Checkpoint> checkpoints;
    std::int64_t spacing = 64;
    std::size_t limit = StreamFacts::MaxCheckpoints;
    std::int64_t lastMark = 0; // the frames counted when the last checkpoint was taken
    // The runs of frames: the first one (kept open for a walk before this one to go
    // on with), the one the walk is in, and the bytes of the runs between that are
    // steady (see SteadyRun).
    FrameRun firstRun, openRun;
    bool firstClosed = false;
    std::int64_t steadyBytes = 0;

    // Begins a run at a header frame, so that the first audio frame goes on with it.
    void StartRunAt(const WalkedFrame& frame)
    {
        CloseRun();
        openRun = {frame.offset, frame.offset + frame.length, frame.length};
    }

    void CloseRun()
    {
        if (openRun.start < 0)
            return;
        if (!firstClosed) {
            firstRun = openRun;
            firstClosed = true;
        } else if (SteadyRun(openRun)) {
            steadyBytes += openRun.bytes;
        }
        openRun = {};
    }

    // Adds the frame the walker returned last.
    void Add(const WalkedFrame& frame, const StreamWalker& walker)
    {
        if (openRun.start < 0 || frame.offset != openRun.end) {
            CloseRun();
            openRun = {frame.offset, frame.offset, 0};
        }
        openRun.end = frame.offset + frame.length;
        openRun.bytes += frame.length;
        if (frames == 0) {
            firstOffset = frame.offset;
            firstHeader = frame.header;
            firstLength = frame.length;
        } else if (frame.header.bitrateIndex != lastBitrate) {
            bitrateChanged = true;
        }
        lastBitrate = frame.header.bitrateIndex;
        CountRate(frame.header.sampleRate, frame.header.samplesPerFrame, 1);
        ++frames;
        audioBytes += frame.length;
        if (frames - lastMark >= spacing) {
            checkpoints.push_back({frames + 1, walker.Here(), audioBytes});
            lastMark = frames;
            KeepWithinLimit();
        }
    }

    // Adds the run that follows this one, whose first frame begins where the walk
    // stands `here`: a checkpoint there too when it is due, so that stretches too
    // short for one of their own still leave checkpoints at their joins.
    void Join(const Tally& next, const StreamWalker::Position& here)
    {
        skipped += next.skipped;
        if (next.frames == 0)
            return;
        if (frames > 0 && frames - lastMark >= spacing) {
            checkpoints.push_back({frames + 1, here, audioBytes});
            lastMark = frames;
        }
        // The next run's first run goes on with the one this run ends in when it
        // begins where that ends.
        FrameRun nextFirst = next.firstClosed ? next.firstRun : next.openRun;
        if (openRun.start >= 0 && nextFirst.start == openRun.end) {
            openRun.end = nextFirst.end;
            openRun.bytes += nextFirst.bytes;
        } else {
            CloseRun();
            openRun = nextFirst;
        }
        if (next.firstClosed) {
            CloseRun();
            steadyBytes += next.steadyBytes;
            openRun = next.openRun;
        }
        if (frames == 0) {
            firstOffset = next.firstOffset;
            firstHeader = next.firstHeader;
            firstLength = next.firstLength;
        } else if (next.firstHeader.bitrateIndex != lastBitrate) {
            bitrateChanged = true;
        }
        bitrateChanged = bitrateChanged || next.bitrateChanged;
        for (const StreamFacts::RateFrames& rate : next.rates)
            CountRate(rate.sampleRate, rate.samplesPerFrame, rate.frames);
        lastBitrate = next.lastBitrate;
        for (const StreamFacts::Checkpoint& checkpoint : next.checkpoints)
            checkpoints.push_back({frames + checkpoint.frame, checkpoint.position, audioBytes + checkpoint.audioBytes});
        if (!next.checkpoints.empty())
            lastMark = frames + next.lastMark;
        spacing = std::max(spacing, next.spacing);
        frames += next.frames;
        audioBytes += next.audioBytes;
        KeepWithinLimit();
    }

    // Doubles the spacing until the checkpoints thinned to it are within the limit.
    // Thinning keeps the first checkpoint at least `spacing` frames after the one
    // before it, from the stream's start on: on checkpoints every `spacing` frames
    // that is every other one, and on a list joined from stretches of different
    // spacings the gaps stay within the spacing and the widest of theirs.
    void KeepWithinLimit()
    {
        while (checkpoints.size() > limit) {
            spacing *= 2;
            std::size_t kept = 0;
            std::int64_t previous = 1;
            for (const StreamFacts::Checkpoint& checkpoint : checkpoints)
                if (checkpoint.frame - previous >= spacing) {
                    checkpoints[kept++] = checkpoint;
                    previous = checkpoint.frame;
                }
            checkpoints.resize(kept);
            lastMark = previous - 1;
        }
    }
};

// The bytes of the frames of the whole stream that lie in steady runs: runs that
// begin at the stream's start, end at its end, or are long. An MPEG audio file is
// one run, or a few long ones where junk, a station's metadata or a damaged byte
// broke it; the headers that a file of another kind holds by chance, and the frames
// of an MPEG program stream, which its packs of 2 KB cut apart, lie in short runs.
std::int64_t SteadyBytes(const Tally& tally, std::int64_t streamStart, std::int64_t streamEnd)
{
    auto edge = [&](const FrameRun& run, bool first, bool last) {
        return run.start >= 0 &&
               (SteadyRun(run) || (first && run.start <= streamStart) || (last && run.end >= streamEnd));
    };
    if (!tally.firstClosed)
        return edge(tally.openRun, true, true) ? tally.openRun.bytes : 0;
    return tally.steadyBytes + (edge(tally.firstRun, true, false) ? tally.firstRun.bytes : 0) +
           (edge(tally.openRun, false, true) ? tally.openRun.bytes : 0);
}

// Whether the stream's first frame is a Xing, Info or VBRI frame; its facts go into
// `facts` when it is.
bool IsHeaderFrame(StreamWalker& walker, const WalkedFrame& frame, StreamFacts& facts)
{
    facts.infoFrame = ReadHeaderFrame(walker.Reader(), frame);
    if (!facts.infoFrame)
        return false;
    facts.infoFrameHeader = frame.header;
    facts.infoFrameOffset = frame.offset;
    facts.infoFrameLength = frame.length;
    return true;
}

// Walks on from where the walker stands until it stands at or after `until`; false
// when the stream ended or a read failed or was cancelled before. The stream's first
// frame is looked at as a header frame first.
bool WalkOn(StreamWalker& walker, std::int64_t until, Tally& tally, StreamFacts& facts, bool& firstSeen)
{
    const std::int64_t skippedBefore = walker.SkippedBytes();
    WalkedFrame frame;
    bool more = true;
    while (walker.Offset() < until) {
        if (!walker.Next(frame)) {
            more = false;
            break;
        }
        if (!firstSeen) {
            firstSeen = true;
            if (IsHeaderFrame(walker, frame, facts)) {
                tally.StartRunAt(frame);
                continue;
            }
        }
        tally.Add(frame, walker);
    }
    tally.skipped += walker.SkippedBytes() - skippedBefore;
    return more;
}

// A stretch walked ahead: its frames from the first confirmed header at or after its
// first byte, until its walk stands at or after its end.
struct Ahead {
    Tally tally;
    StreamWalker::Position start; // where its first frame begins, and that frame's header
    StreamWalker::Position end;   // where its walk stopped
    bool whole = false;           // walked to its end with every read done
};

// The walk of a stretch ahead, made ready on the caller's thread: its buffer and its
// checkpoints are taken there, so that the thread that walks it does not map memory
// of its own, which would make every other thread of the program wait.
struct AheadWalk {
    static StreamLayout From(StreamLayout layout, std::int64_t from)
    {
        layout.audioStart = from;
        return layout;
    }

    StreamWalker walker;
    Ahead ahead;
    std::int64_t until;

    AheadWalk(int fd, const StreamLayout& layout, std::int64_t from, std::int64_t until, std::size_t checkpoints,
              const std::atomic<bool>* stop)
        : walker(fd, From(layout, from)), until(until)
    {
        walker.Reader().StopWhen(stop);
        ahead.tally.limit = checkpoints;
        ahead.tally.checkpoints.reserve(checkpoints + 1);
    }

    Ahead Walk()
    {
        WalkedFrame frame;
        std::int64_t skippedBefore = 0;
        while (walker.Offset() < until && walker.Next(frame)) {
            if (ahead.tally.frames == 0) {
                ahead.start = {frame.offset, frame.header, 0, true};
                // The bytes before its first frame belong to the stretch before.
                skippedBefore = walker.SkippedBytes();
            }
            ahead.tally.Add(frame, walker);
        }
        ahead.whole = walker.Error() == 0 && !walker.Cancelled();
        ahead.tally.skipped = walker.SkippedBytes() - skippedBefore;
        ahead.end = walker.Here();
        return std::move(ahead);
    }
};

// Whether the walk standing `here` goes on exactly as the stretch walked ahead. It
// does when it stands where the stretch's first frame begins: that header was found
// confirmed, so the walk takes it either as the next frame of its stream or, when
// its stream ended there, as the header it finds first when it searches on from
// there; in both cases it then stands in step at that frame, as the walk ahead did.
// Only a free-format walk carries more along (its frames' length).
bool Joins(const StreamWalker::Position& here, const Ahead& ahead)
{
    return ahead.whole && ahead.tally.frames > 0 && here.offset == ahead.start.offset && !here.reference.FreeFormat() &&
           !ahead.start.reference.FreeFormat();
}

// Whether nearly all of [offset, offset + length) of the file is in the page cache,
// told by a few pages spread evenly over it.
bool InPageCache(int fd, std::int64_t offset, std::int64_t length)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0 || length <= 0)
        return false;
    const std::int64_t start = offset / pageSize * pageSize;
    const std::int64_t mapped = offset + length - start;
    // Only mapped to ask the kernel about its pages, never read through.
    void* map = ::mmap(nullptr, static_cast<std::size_t>(mapped), PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (map == MAP_FAILED)
        return false;
    constexpr int Samples = 64;
    int inCache = 0;
    for (int i = 0; i < Samples; ++i) {
        const std::int64_t page = mapped / pageSize * i / Samples * pageSize;
        unsigned char resident = 0;
        if (::mincore(static_cast<char*>(map) + page, 1, &resident) == 0 && (resident & 1))
            ++inCache;
    }
    ::munmap(map, static_cast<std::size_t>(mapped));
    return inCache * 10 >= Samples * 9;
}

// Puts what the walk counted into the stream's facts.
void TakeTally(Tally& tally, StreamFacts& facts)
{
    facts.found = tally.frames > 0;
    const std::int64_t streamBytes = facts.layout.audioEnd - facts.layout.audioStart;
    facts.steadyBytes = SteadyBytes(tally, facts.layout.audioStart, facts.layout.audioEnd);
    facts.scattered = facts.found && facts.steadyBytes * 4 < streamBytes;
    facts.frameCount = tally.frames;
    facts.audioBytes = tally.audioBytes;
    facts.skippedBytes = tally.skipped;
    facts.checkpoints = std::move(tally.checkpoints);
    facts.rates = std::move(tally.rates);
    if (facts.found) {
        facts.first = tally.firstHeader;
        facts.firstFrameOffset = tally.firstOffset;
        if (tally.firstHeader.FreeFormat())
            facts.freeFrameBytes = tally.firstLength - (tally.firstHeader.padding ? tally.firstHeader.SlotBytes() : 0);
        facts.bitrateMode = tally.firstHeader.FreeFormat() ? BitrateMode::Free
                            : tally.bitrateChanged         ? BitrateMode::Variable
                                                           : BitrateMode::Constant;
    }
}

} // namespace

CountSplit ChooseCountSplit(int fd, const StreamLayout& layout)
{
    CountSplit split;
    const std::int64_t length = layout.audioEnd - layout.audioStart;
    // A short stream is walked by one thread: asking the system for its processors
    // costs more than the walk of a file of a few frames.
    if (length < 2 * split.stretchBytes)
        return split;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2 || !InPageCache(fd, layout.audioStart, length))
        return split;
    split.threads = static_cast<int>(std::min(cores, 16u));
    return split;
}

Done CountStream(int fd, StreamFacts& facts, WorkScope& scope, const CountSplit& split)
{
    const StreamLayout& layout = facts.layout;
    const std::int64_t length = layout.audioEnd - layout.audioStart;
    const int stretches =
        split.threads > 1 && split.stretchBytes > 0
            ? static_cast<int>(std::clamp<std::int64_t>(length / split.stretchBytes, 1, split.threads))
            : 1;
    std::vector<std::int64_t> bounds(static_cast<std::size_t>(stretches) + 1);
    for (int i = 0; i <= stretches; ++i)
        bounds[static_cast<std::size_t>(i)] = layout.audioStart + length * i / stretches;

    std::atomic<bool> stop{false};
    // The threads wait until all are made: making a thread changes the program's
    // memory map, which waits for every thread then busy reading into its memory.
    std::atomic<bool> go{false};
    std::vector<std::future<Ahead>> ahead(static_cast<std::size_t>(stretches));
    // Declared after the walks ahead, so that however this ends they are told to go
    // and to stop before they are waited for.
    struct StopAhead {
        std::atomic<bool>& go;
        std::atomic<bool>& stop;
        ~StopAhead()
        {
            stop = true;
            go = true;
            go.notify_all();
        }
    } stopAhead{go, stop};
    // Each stretch keeps its share of the checkpoints and twice as many again, so
    // that after the thinning of the whole list each part of the stream keeps about
    // the same number, and the memory of all of them together stays bounded.
    const std::size_t limit = std::max<std::size_t>(split.checkpoints, 2);
    const std::size_t share = std::max<std::size_t>(limit * 2 / static_cast<std::size_t>(stretches), 2);
    for (std::size_t i = 1; i < ahead.size(); ++i) {
        try {
            auto walk = std::make_shared<AheadWalk>(fd, layout, bounds[i], bounds[i + 1], share, &stop);
            ahead[i] = std::async(std::launch::async, [walk, &go] {
                go.wait(false);
                return walk->Walk();
            });
        } catch (const std::system_error&) {
            break; // no thread to be had: the rest is walked here
        }
    }
    go = true;
    go.notify_all();

    StreamWalker walker(fd, layout, &scope);
    Tally tally;
    tally.limit = limit;
    bool firstSeen = false;
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        if (i > 0 && ahead[i].valid()) {
            while (ahead[i].wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                if (!scope.Progress(bounds[i]))
                    return Fail(FailureKind::Cancelled);
            const Ahead walked = ahead[i].get();
            if (firstSeen && Joins(walker.Here(), walked)) {
                tally.Join(walked.tally, walker.Here());
                walker.Resume(walked.end);
                if (!scope.Progress(bounds[i + 1]))
                    return Fail(FailureKind::Cancelled);
                continue;
            }
        }
        if (!WalkOn(walker, bounds[i + 1], tally, facts, firstSeen))
            break;
        // A free-format stream is walked here to its end.
        if (walker.Here().synced && walker.Here().reference.FreeFormat())
            stop = true;
    }
    if (walker.Cancelled())
        return Fail(FailureKind::Cancelled);
    if (walker.Error() != 0)
        return Fail(FailureKind::ReadFailed, walker.Error());

    TakeTally(tally, facts);
    return {};
}

} // namespace korvane
