// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The exact engine's view of a file: its layout, its header frame and its audio
// frames. The operations that write whole frames (an extraction of frames
// FIRST..LAST and an append of one stream to another) are plans, edit/Plan.h.
//
// Frames are counted from 1 over the audio frames only (a Xing, Info or VBRI frame
// is not one). Frame k holds samples (k-1)*N .. k*N-1 of the stream, N the samples a
// frame. A file lasts the sum of its frames' N / sampling rate seconds. Times name
// samples of what a gapless decoder plays: sample 0 is the first after the Layer III
// encoder delay and the decoder's own delay (LeadingSkip).

#include "engine/exact/FrameHeader.h"
#include "engine/exact/InfoFrame.h"
#include "engine/exact/StreamLayout.h"
#include "engine/exact/StreamWalker.h"
#include "engine/support/Failure.h"
#include "engine/support/TypedTimes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace korvane {

// The samples a decoder adds in front of every Layer III stream by itself; the
// encoder delay field of the LAME extension counts the samples beyond them.
inline constexpr int DecoderDelaySamples = 529;

enum class BitrateMode { Constant, Variable, Free };

// "CBR", "VBR" or "free".
std::string BitrateModeText(BitrateMode mode);

struct StreamFacts {
    StreamLayout layout;
    bool found = false; // a confirmed stream of frames is there
    FrameHeader first;  // the header of the first audio frame
    std::int64_t firstFrameOffset = 0;
    std::int64_t frameCount = 0;
    std::int64_t audioBytes = 0;   // the audio frames' bytes together
    std::int64_t skippedBytes = 0; // bytes between the tags that lie in no frame
    // The bytes of the frames (and the header frame) that lie in runs of frames
    // which begin at the stream's start, end at its end or are long, and whether
    // they cover less than a quarter of the bytes between the tags: then the frames
    // found are headers that a file of another kind holds by chance, or the cut-up
    // frames of a container, and the file is no MPEG audio file.
    std::int64_t steadyBytes = 0;
    bool scattered = false;
    BitrateMode bitrateMode = BitrateMode::Constant;
    int freeFrameBytes = 0; // a free-format stream's frame length without padding
    std::optional<InfoFrame> infoFrame;
    FrameHeader infoFrameHeader;
    std::int64_t infoFrameOffset = -1;
    int infoFrameLength = 0;

    // Where the walk stood before some of the audio frames, in order, so that an
    // extraction starts its walk near its first frame rather than at the start. At
    // most MaxCheckpoints, spread over the stream.
    struct Checkpoint {
        std::int64_t frame = 0; // the audio frame (from 1) that a walk from there finds first
        StreamWalker::Position position;
        // The bytes of the audio frames before that frame: where two checkpoints lie
        // as far apart as the audio bytes between them, nothing but whole audio frames
        // lies between, and a copy may take those bytes as they are.
        std::int64_t audioBytes = 0;
    };
    static constexpr std::size_t MaxCheckpoints = 4096;
    std::vector<Checkpoint> checkpoints;

    // Whether an extraction writes the leading tags before its frames; a split that
    // gives each part a tag of its own clears it.
    bool copyLeadingTags = true;

    // A file the exact engine works on: a stream was found, not in a foreign RIFF,
    // and not scattered.
    bool IsMpeg() const { return found && !layout.foreignRiff && !scattered; }
    // The audio frames in runs of one sampling rate, in stream order: one entry for a
    // stream whose rate never changes.
    struct RateFrames {
        int sampleRate = 0;
        int samplesPerFrame = 0;
        std::int64_t frames = 0;
    };
    std::vector<RateFrames> rates;

    // The samples of the stream's frames, frameCount x N.
    std::int64_t StreamSamples() const { return found ? frameCount * first.samplesPerFrame : 0; }
    // The samples a gapless decoder drops at the start: a Layer III stream's encoder
    // delay and the decoder's own 529 samples, when a LAME extension states the delay;
    // none otherwise (Layer I and II play on the frame timeline).
    std::int64_t LeadingSkip() const;
    // The samples such a decoder plays: the stream's, but for the delay and the
    // padding beyond the decoder's own samples.
    std::int64_t PlayableSamples() const;
    // The frames' own duration, summed over their rates.
    double StreamSeconds() const
    {
        if (!found)
            return 0.0;
        if (rates.empty())
            return static_cast<double>(StreamSamples()) / first.sampleRate;
        double seconds = 0;
        for (const RateFrames& rate : rates)
            seconds += static_cast<double>(rate.frames) * rate.samplesPerFrame / rate.sampleRate;
        return seconds;
    }
    // The playable duration: the frames' own, less what a gapless decoder drops.
    double DurationSeconds() const
    {
        if (!found)
            return 0.0;
        if (rates.size() > 1)
            return PlayedSeconds(PlayableSamples());
        return StreamSeconds() - static_cast<double>(StreamSamples() - PlayableSamples()) / first.sampleRate;
    }

    // Times on a stream whose sampling rate changes: each run of frames lasts its
    // samples at its own rate. Samples are those a gapless decoder plays, from 0.
    //
    // The sample that `time` names: round(time x rate) at the first rate while that
    // lasts, as for a stream of one rate, and counted on at each later run's rate.
    std::int64_t PlayedSampleAt(const TypedTime& time) const;
    // The same for a time of `tick` ticks of TicksPerSecond.
    std::int64_t PlayedSampleAtTick(std::int64_t tick) const;
    // The time at which sample `played` is played.
    double PlayedSeconds(std::int64_t played) const;
    // Ticks a second in which a sample of every MPEG audio sampling rate, and a cue
    // sheet's frame of 1/75 s, last a whole number.
    static constexpr std::int64_t TicksPerSecond = 14112000;

private:
    // The ticks from the stream's first sample to its sample `sample`.
    std::int64_t TicksBefore(std::int64_t sample) const;
};

struct CountSplit;

// Reads the facts of the open regular file. Reports progress to the work hook. A
// large file in memory is walked by several threads (see StreamCount.h); `split`
// chooses how instead of the file. Fails with ReadFailed (and the system's reason)
// or Cancelled.
Done AnalyseStream(int fd, StreamFacts& facts);
Done AnalyseStream(int fd, StreamFacts& facts, const CountSplit* split);

// The Xing, Info or VBRI frame that `frame`, the first frame of a stream walked
// through `reader`, is; nothing when it is an audio frame or cannot be read.
std::optional<InfoFrame> ReadHeaderFrame(BlockReader& reader, const WalkedFrame& frame);

// What the first frames of a file tell of its stream, read in an instant: enough to
// guess how many bytes a range of frames takes before the stream is counted.
struct StreamGlance {
    bool found = false;
    FrameHeader first;             // the first audio frame's header
    std::int64_t leadingBytes = 0; // the leading tags and a header frame, written before an extraction's frames
    double frameBytes = 0;         // the mean length of a frame
    std::int64_t frames = 0;       // the frames the stream is guessed to hold

    // The bytes an extraction of frames first..last is guessed to take.
    std::int64_t RangeBytes(std::int64_t first, std::int64_t last) const;
};
bool GlanceAtStream(int fd, StreamGlance& glance);

// The last of the analysed audio frames (from 1) that the open file still holds
// whole when it now ends at `size` (it was cut short since): 0 when it ends before
// the first.
std::int64_t WholeFramesWithin(int fd, const StreamFacts& facts, std::int64_t size);

// The frame (from 1) that holds sample `sample` (from 0) of the stream, clamped to
// 1..frameCount.
std::int64_t FrameHoldingSample(const StreamFacts& facts, std::int64_t sample);

// The frames FIRST..LAST that hold samples [from, to) of what a gapless decoder plays.
std::pair<std::int64_t, std::int64_t> FramesHoldingSamples(const StreamFacts& facts, std::int64_t from,
                                                           std::int64_t to);

// Why two streams may not be joined, as "x.mp2 is 48 kHz, show.mp2 is 44.1 kHz";
// nothing when they agree on version, layer, sampling rate and mono or not.
std::optional<std::string> StreamMismatch(const StreamFacts& addition, const std::string& additionName,
                                          const StreamFacts& target, const std::string& targetName);

} // namespace korvane
