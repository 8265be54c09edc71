// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The frame edits of a level change: the same gain steps in every frame, and fades
// that lower the gain part by part (granule by granule in Layer III) along a curve,
// from silence to the unchanged level. Both are edits every audio frame of a plan
// passes through (Plan.h), so an extraction, a cut or a gain writes them alike.

#include "engine/edit/Plan.h"
#include "engine/exact/ExactStream.h"
#include "engine/level/FrameGain.h"
#include "engine/support/Failure.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace korvane {

// Every frame louder by the same steps (negative: quieter).
class GainEdit final : public FrameEdit {
public:
    explicit GainEdit(int steps) : steps_(steps) {}
    void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place) override;
    bool FrameAlone() const override { return true; }

private:
    int steps_;
};

// Every frame louder by the same steps, as GainEdit does, while it gathers the gain
// fields every frame had before the change: what ScanGainFields reads, read in the
// pass that writes the change, for steps that are known to fit every frame only once
// the last one is read.
class GatheringGainEdit final : public FrameEdit {
public:
    explicit GatheringGainEdit(int steps) : steps_(steps) {}
    void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place) override;
    bool FrameAlone() const override { return true; }
    std::unique_ptr<FrameEdit> ForStretch() const override { return std::make_unique<GatheringGainEdit>(steps_); }
    void Gather(const FrameEdit& stretch) override;

    // The fields of the frames edited so far, as they were before the change.
    const GainFields& Fields() const { return fields_; }
    // Whether a frame's fields could not be read: ScanGainFields refuses that stream
    // (UnreadableGainFields).
    bool Unreadable() const { return unreadable_; }

private:
    int steps_;
    GainFields fields_;
    bool unreadable_ = false;
};

// How the level rises over a fade-in (and falls, mirrored, over a fade-out).
enum class FadeCurve {
    Amplitude, // the amplitude rises in a straight line from 0
    Decibels,  // the level rises in a straight line in dB, from FadeFloorDecibels
};
inline constexpr double FadeFloorDecibels = -60;

// The change in dB (0 or less; minus infinity for silence) that the curve asks for
// at `at` samples into a fade of `length` samples, counted from the silent end.
double FadeDecibels(FadeCurve curve, double at, double length);

// A fade-in over the first `inSamples` and a fade-out over the last `outSamples` of
// the output's audible timeline (either may be 0).
class FadeEdit final : public FrameEdit {
public:
    FadeEdit(std::int64_t inSamples, std::int64_t outSamples, FadeCurve curve = FadeCurve::Amplitude)
        : in_(inSamples), out_(outSamples), curve_(curve)
    {}
    void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place) override;

private:
    // The change in dB the fades ask for at sample `at` of an output of `audible`.
    double DecibelsAt(double at, std::int64_t audible) const;

    std::int64_t in_, out_;
    FadeCurve curve_;
};

// Gain steps over stretches of the output's audible timeline: each part of a frame
// (granule by granule in Layer III) gets the sum of the steps of the stretches its
// samples' middle lies in, as a fade places its parts.
struct GainStretch {
    std::int64_t from = 0, to = 0; // samples [from, to) of the audible timeline
    int steps = 0;
};
class StretchGainEdit final : public FrameEdit {
public:
    explicit StretchGainEdit(std::vector<GainStretch> stretches) : stretches_(std::move(stretches)) {}
    void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place) override;

private:
    std::vector<GainStretch> stretches_;
};

// The gain fields of every audio frame of a stream together, read on several
// threads from the checkpoints of its facts. Refused, naming no file, when a frame's
// fields cannot be read (a Layer II stream in free format); a failed read is
// ReadFailed, the user's stop Cancelled.
Result<GainFields> ScanGainFields(int fd, const StreamFacts& facts, unsigned threads);

// The refusal of a stream with a frame whose gain fields cannot be read, naming no file.
Failure UnreadableGainFields();

} // namespace korvane
