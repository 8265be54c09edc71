// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The level of a whole stream against time, for the overview: the peak of each
// block of BlockSamples samples (all channels), decoded in the background on
// several threads. A coarse picture comes first, from a short stretch decoded at
// evenly spaced points; the full decode then refines it block by block. Readers
// (the window) may read the map while the workers write it.

#include "engine/support/Failure.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvane {

class LevelMap {
public:
    static constexpr std::int64_t BlockSamples = 128;

    explicit LevelMap(std::int64_t samples);

    std::int64_t Samples() const { return samples_; }
    std::int64_t Blocks() const { return blocks_; }
    // The peak (0..1) of samples [begin, end): the decoded blocks where they are
    // known, the coarse picture elsewhere; 0 where neither has reached yet.
    float Peak(std::int64_t begin, std::int64_t end) const;

    // The workers' side. The coarse value of blocks [first, last), and a decoded
    // block's peak (the larger one wins where two stretches share a block).
    void SetCoarse(std::int64_t first, std::int64_t last, float peak);
    void RaiseFine(std::int64_t block, float peak);

private:
    std::int64_t samples_;
    std::int64_t blocks_;
    std::unique_ptr<std::atomic<float>[]> coarse_;
    std::unique_ptr<std::atomic<float>[]> fine_; // -1 until decoded
};

// How far the levels have come.
enum class LevelStage { Coarse, Refined, Stopped };

// Fills `map` from the MPEG audio file open as `fd` (the descriptor stays the
// caller's and must stay open until this returns): the coarse picture by decoders
// that do not walk the file first, then the full decode; each on `threads`
// threads. `reached` is called on a worker thread after the coarse picture, now and
// then while refining (with Refined only at the end), and at the end, with why the
// stream could not be decoded instead of a stage when it could not. `stop` ends the
// work early.
void BuildLevels(int fd, LevelMap& map, unsigned threads, const std::atomic<bool>& stop,
                 const std::function<void(const Result<LevelStage>&)>& reached);

} // namespace korvane
