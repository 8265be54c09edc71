// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/ExactStream.h"

#include "engine/exact/CountIndex.h"
#include "engine/exact/StreamCount.h"
#include "engine/exact/StreamWalker.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

// Measures an open MPEG audio stream and converts between its played samples, times and frames. A
// full analysis reads the stream's layout, then takes the frame count from the count index or
// walks the stream for it, while a glance estimates the same from the first frame or two. The
// conversions work on the facts an analysis filled in: a played sample plus the leading skip is a
// stream sample, and a stream sample gives a frame numbered from 1. Where the sample rate changes
// within a stream, times go through ticks, added up run by run.
std::string BitrateModeText(BitrateMode mode)
{
    switch (mode) {
    case BitrateMode::Constant: return "CBR";
    case BitrateMode::Variable: return "VBR";
    case BitrateMode::Free: return "free";
    }
    return "?";
}

namespace {

// An error of 0 becomes EIO, so that a failure never carries a code that means success.
Failure ReadFailure(int error) { return Fail(FailureKind::ReadFailed, error ? error : EIO); }

// Gives -1 with `error` set when the file cannot be described; `error` is left alone otherwise.
std::int64_t SizeOf(int fd, int& error)
{
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        error = errno;
        return -1;
    }
    return status.st_size;
}

} // namespace

Done AnalyseStream(int fd, StreamFacts& facts) { return AnalyseStream(fd, facts, nullptr); }

// A null `split` lets ChooseCountSplit pick one and keeps StreamFacts::MaxCheckpoints. A foreign
// RIFF file is a success with nothing found, so callers must look at the facts as well as the
// result.
Done AnalyseStream(int fd, StreamFacts& facts, const CountSplit* split)
{
    facts = StreamFacts{};
    struct stat status;
    // Taken before any byte is read: StoreCount compares this status with a later one, and so
    // notices a file that changed during the layout read or the count.
    if (::fstat(fd, &status) != 0)
        return ReadFailure(errno);
    const std::int64_t size = status.st_size;
    int error = 0;
    WorkScope scope("Counting frames", size);
    if (!ReadStreamLayout(fd, size, facts.layout, error))
        return ReadFailure(error);
    if (facts.layout.foreignRiff)
        return {};

    // The count of a large file at rest is kept in the count index, so that the next
    // command on it need not walk it again.
    const std::size_t checkpointLimit = split ? split->checkpoints : StreamFacts::MaxCheckpoints;
    // The limit is part of the entry's key, so a count kept with another number of checkpoints is
    // not used here.
    if (LookUpCount(fd, status, facts, checkpointLimit))
        return {};
    // Read before the walk begins, because the index measures the file's time at rest up to the
    // start of the count, not its end.
    struct timespec countStart {};
    ::clock_gettime(CLOCK_REALTIME, &countStart);
    Done counted = CountStream(fd, facts, scope, split ? *split : ChooseCountSplit(fd, facts.layout));
    if (counted.Ok())
        StoreCount(fd, status, countStart, facts, checkpointLimit);
    return counted;
}

// Nothing comes back for another layer, for bytes that cannot be read, or for a frame that
// ParseInfoFrame does not take as a header frame. GlanceAtStream then treats the frame as audio.
std::optional<InfoFrame> ReadHeaderFrame(BlockReader& reader, const WalkedFrame& frame)
{
    if (frame.header.layer != 3)
        return std::nullopt;
    const std::uint8_t* bytes = reader.At(frame.offset, static_cast<std::size_t>(frame.length));
    if (!bytes)
        return std::nullopt;
    return ParseInfoFrame(bytes, static_cast<std::size_t>(frame.length), frame.header);
}

bool GlanceAtStream(int fd, StreamGlance& glance)
{
    glance = StreamGlance{};
    int error = 0;
    const std::int64_t size = SizeOf(fd, error);
    StreamLayout layout;
    if (size < 0 || !ReadStreamLayout(fd, size, layout, error) || layout.foreignRiff)
        return false;
    StreamWalker walker(fd, layout, nullptr, std::size_t{64} << 10);
    WalkedFrame frame;
    if (!walker.Next(frame))
        return false;
    glance.leadingBytes = layout.riff ? 0 : layout.audioStart;
    const std::optional<InfoFrame> info = ReadHeaderFrame(walker.Reader(), frame);
    // The header frame holds no sound, so the estimate starts from the frame after it; a stream
    // with nothing after it has no glance.
    if (info && !walker.Next(frame))
        return false;
    const FrameHeader& header = frame.header;
    glance.found = true;
    glance.first = header;
    // A header frame, or the one a Layer III cut writes, about as long as an audio frame.
    glance.leadingBytes += header.layer == 3 || info ? frame.length : 0;
    // Counted from the first audio frame, so a header frame's own bytes are not taken for audio.
    const std::int64_t audioBytes = layout.audioEnd - frame.offset;
    // Best source first: the header frame's average, then the nominal length, then the measured
    // length of a free-format frame, whose header gives no bitrate. For example, 1152 samples at
    // 128 kbps and 44100 Hz give 144 * 128000 / 44100, about 418 bytes.
    if (info && info->frames && info->bytes && *info->frames > 0)
        glance.frameBytes = static_cast<double>(*info->bytes) / *info->frames;
    else if (!header.FreeFormat())
        glance.frameBytes = header.samplesPerFrame / 8.0 * header.bitrateKbps * 1000.0 / header.sampleRate;
    else
        glance.frameBytes = frame.length;
    glance.frames = static_cast<std::int64_t>(static_cast<double>(audioBytes) / std::max(1.0, glance.frameBytes));
    return true;
}

// Both ends are inclusive. With 418 bytes a frame and 418 leading bytes, Layer III frames 10 to 19
// are 10 frames and 4 of warm-up: 418 + 14 * 418 = 6270 bytes.
std::int64_t StreamGlance::RangeBytes(std::int64_t firstFrame, std::int64_t lastFrame) const
{
    lastFrame = std::min(lastFrame, frames);
    if (!found || lastFrame < firstFrame)
        return 0;
    // A Layer III cut begins with a few warm-up frames before FIRST.
    const std::int64_t warmUp = first.layer == 3 && firstFrame > 1 ? 4 : 0;
    return leadingBytes +
           static_cast<std::int64_t>(static_cast<double>(lastFrame - firstFrame + 1 + warmUp) * frameBytes);
}

// Walks the stream again with its end drawn in to `size`, and stops at the analysed count even if
// more frames follow. The header frame is passed over by its offset, as it is not among the
// counted frames.
std::int64_t WholeFramesWithin(int fd, const StreamFacts& facts, std::int64_t size)
{
    StreamLayout layout = facts.layout;
    layout.audioEnd = std::min(layout.audioEnd, size);
    StreamWalker walker(fd, layout);
    WalkedFrame frame;
    std::int64_t frames = 0;
    while (frames < facts.frameCount && walker.Next(frame))
        if (frame.offset != facts.infoFrameOffset)
            ++frames;
    return frames;
}

std::int64_t StreamFacts::LeadingSkip() const
{
    if (!found || first.layer != 3 || !infoFrame || !infoFrame->lame)
        return 0;
    // Capped at the stream's length, which keeps the upper bound of the clamp in PlayableSamples
    // from falling below 0.
    return std::min<std::int64_t>(infoFrame->lame->EncoderDelay() + DecoderDelaySamples, StreamSamples());
}

std::int64_t StreamFacts::PlayableSamples() const
{
    const std::int64_t skip = LeadingSkip();
    std::int64_t trailing = 0;
    // A skip above 0 also proves that the LAME facts are there to read. The decoder's delay
    // lengthens the skip and shortens the trailing part by the same amount: a delay of 576 and a
    // padding of 1000 remove 1576 samples in all, unless a bound is reached.
    if (skip > 0)
        trailing = std::clamp<std::int64_t>(infoFrame->lame->EncoderPadding() - DecoderDelaySamples, 0,
                                            StreamSamples() - skip);
    return StreamSamples() - skip - trailing;
}

// Takes a stream sample, leading skip included. With 11520 samples at 44100 Hz followed by 48000
// Hz, sample 12000 lies after 11520 ticks-per-sample steps of the first rate and 480 of the
// second.
std::int64_t StreamFacts::TicksBefore(std::int64_t sample) const
{
    std::int64_t ticks = 0, start = 0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const RateFrames& rate = rates[i];
        const std::int64_t samples = rate.frames * rate.samplesPerFrame, tick = TicksPerSecond / rate.sampleRate;
        // The last run also takes samples past the end, so time goes on at its rate.
        if (sample < start + samples || i + 1 == rates.size())
            return ticks + (sample - start) * tick;
        ticks += samples * tick;
        start += samples;
    }
    return sample * (TicksPerSecond / first.sampleRate);
}

std::int64_t StreamFacts::PlayedSampleAtTick(std::int64_t tick) const
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    if (!found || first.sampleRate <= 0)
        return 0;
    // Past the end of any recording: the time saturates as its sample does.
    if (tick >= largest / 4)
        return largest;
    const std::int64_t skip = LeadingSkip();
    // Played time 0 is the first sample after the skip, so the skip's own ticks are added here and
    // its samples taken off again below. A negative time counts as 0.
    const std::int64_t at = std::max<std::int64_t>(tick, 0) + TicksBefore(skip);
    std::int64_t ticks = 0, start = 0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const RateFrames& rate = rates[i];
        const std::int64_t samples = rate.frames * rate.samplesPerFrame, per = TicksPerSecond / rate.sampleRate;
        // Adding half a sample's ticks rounds to the nearest sample: at 10 ticks a sample, 26
        // ticks into a run give (26 + 5) / 10 = 3.
        if (at < ticks + samples * per || i + 1 == rates.size())
            return std::max<std::int64_t>(0, start + (at - ticks + per / 2) / per - skip);
        ticks += samples * per;
        start += samples;
    }
    const std::int64_t per = TicksPerSecond / first.sampleRate;
    return std::max<std::int64_t>(0, (at + per / 2) / per - skip);
}

std::int64_t StreamFacts::PlayedSampleAt(const TypedTime& time) const
{
    const std::int64_t sample = SampleAtTime(time, found ? first.sampleRate : 0);
    if (rates.size() <= 1)
        return sample;
    // Within the first run, exactly as at one rate.
    const std::int64_t firstRun = rates.front().frames * rates.front().samplesPerFrame - LeadingSkip();
    if (sample < firstRun)
        return sample;
    // Asking for the time at TicksPerSecond gives it in ticks, which hold for every run whatever
    // its rate.
    return PlayedSampleAtTick(SampleAtTime(time, TicksPerSecond));
}

double StreamFacts::PlayedSeconds(std::int64_t played) const
{
    if (!found || first.sampleRate <= 0)
        return 0.0;
    if (rates.size() <= 1)
        return static_cast<double>(played) / first.sampleRate;
    const std::int64_t skip = LeadingSkip();
    // The difference of two stream times, so that the skipped start adds nothing to the played
    // time.
    return static_cast<double>(TicksBefore(played + skip) - TicksBefore(skip)) / TicksPerSecond;
}

// The range is half-open in played samples, and the frames returned are inclusive. With a skip of
// 1105 and 1152 samples a frame, samples 0 to 1152 reach stream samples 1105 to 2256, so frames 1
// and 2, if more is playable after them. An empty range gives the frame of `from` twice.
std::pair<std::int64_t, std::int64_t> FramesHoldingSamples(const StreamFacts& facts, std::int64_t from, std::int64_t to)
{
    const std::int64_t skip = facts.LeadingSkip();
    // Samples to the end are held by the frames to the end: a padding longer than a
    // frame covers a last frame of no sample that is heard, and it stays the range's.
    if (to >= facts.PlayableSamples() && facts.found && facts.frameCount > 0)
        return {FrameHoldingSample(facts, from + skip), facts.frameCount};
    return {FrameHoldingSample(facts, from + skip), FrameHoldingSample(facts, std::max(to - 1, from) + skip)};
}

// Takes a stream sample counted from 0: with 1152 samples a frame, 1151 is in frame 1 and 1152 in
// frame 2. Samples outside the stream go to the nearest end, and a stream without frames gives 1.
std::int64_t FrameHoldingSample(const StreamFacts& facts, std::int64_t sample)
{
    if (!facts.found || facts.frameCount == 0)
        return 1;
    std::int64_t frame = sample < 0 ? 1 : sample / facts.first.samplesPerFrame + 1;
    return std::clamp<std::int64_t>(frame, 1, facts.frameCount);
}

// Compares the first headers only and reports the first difference found; nothing returned means
// none of these differ. Bitrates are not compared, and all two-channel modes count as alike.
std::optional<std::string> StreamMismatch(const StreamFacts& addition, const std::string& additionName,
                                          const StreamFacts& target, const std::string& targetName)
{
    const FrameHeader& a = addition.first;
    const FrameHeader& t = target.first;
    auto said = [&](const std::string& av, const std::string& tv) {
        return additionName + " is " + av + ", " + targetName + " is " + tv;
    };
    if (a.version != t.version)
        return said("MPEG-" + VersionText(a.version), "MPEG-" + VersionText(t.version));
    if (a.layer != t.layer)
        return said("Layer " + std::to_string(a.layer), "Layer " + std::to_string(t.layer));
    if (a.sampleRate != t.sampleRate)
        return said(SampleRateText(a.sampleRate), SampleRateText(t.sampleRate));
    if (a.Mono() != t.Mono())
        return said(a.Mono() ? "mono" : "two-channel", t.Mono() ? "mono" : "two-channel");
    // A free-format stream's frames have a length that only its own frames tell: a
    // reader of the joined file would measure it at the first frame and lose step
    // with the frames of the other stream.
    if (a.FreeFormat() != t.FreeFormat())
        return said(a.FreeFormat() ? "free format" : "not free format",
                    t.FreeFormat() ? "free format" : "not free format");
    return std::nullopt;
}

} // namespace korvane
