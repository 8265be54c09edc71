// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The loudness of MPEG audio files by EBU R 128 (libebur128), measured on what a
// gapless decoder plays of them (libmpg123): integrated loudness, loudness range,
// sample peak and true peak, and the ReplayGain 2.0 gain that brings a file to the
// reference loudness. Files, and stretches of a long file, are decoded and measured
// on several threads, each stretch in a measurement of its own; the gating then
// runs over the stretches of a file (or of every file, for an album) together, so
// that the result is that of one measurement over the whole, but for the few
// hundred milliseconds at each stretch's edge.

#include "engine/support/Failure.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace korvane {

// The loudness ReplayGain 2.0 brings every file to, in LUFS.
inline constexpr double ReplayGainReference = -18.0;

struct Loudness {
    // LUFS; minus infinity for silence (or less than a gating block of audio).
    double integrated = -std::numeric_limits<double>::infinity();
    double range = 0;      // LU
    double samplePeak = 0; // the largest sample, 1 being full scale
    double truePeak = 0;   // the largest value between the samples, 1 being full scale
    std::int64_t samples = 0;

    bool Silent() const { return !std::isfinite(integrated); }
    // The gain that brings the measured loudness to the reference; 0 for silence.
    double ReplayGain() const { return Silent() ? 0 : ReplayGainReference - integrated; }
};

// A peak (1 being full scale) in dB; minus infinity for 0.
double PeakDecibels(double peak);

// A file to measure: its open descriptor (the caller's, open until the measuring
// ends) and its name for a failure.
struct LoudnessInput {
    int fd = -1;
    std::string name;
};

struct LoudnessReport {
    std::vector<Loudness> files; // in the order of the inputs
    Loudness album;              // every file measured as one
};

// Measures each input on up to `threads` threads. A file that cannot be decoded
// fails the whole with ReadFailed (or NotMpeg, when libmpg123 finds no audio in
// it) naming it; the user's stop through the work hook is Cancelled.
Result<LoudnessReport> MeasureLoudness(const std::vector<LoudnessInput>& inputs, unsigned threads);

} // namespace korvane
