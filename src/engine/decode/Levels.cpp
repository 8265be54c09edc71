// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/decode/Levels.h"

#include "engine/decode/Decoder.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvane {

namespace {

// The coarse picture decodes this many samples at each of its points: one Layer
// III frame, long enough to tell sound from silence.
constexpr std::int64_t ProbeSamples = 1152;
// Points of the coarse picture: more than a wide window has columns.
constexpr std::int64_t ProbePoints = 1024;

float PeakOf(const float* samples, std::size_t count)
{
    float peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return std::min(peak, 1.0f);
}

} // namespace

LevelMap::LevelMap(std::int64_t samples)
    : samples_(std::max<std::int64_t>(samples, 0)), blocks_((samples_ + BlockSamples - 1) / BlockSamples),
      coarse_(new std::atomic<float>[static_cast<std::size_t>(blocks_)]),
      fine_(new std::atomic<float>[static_cast<std::size_t>(blocks_)])
{
    for (std::int64_t i = 0; i < blocks_; ++i) {
        coarse_[i].store(0, std::memory_order_relaxed);
        fine_[i].store(-1, std::memory_order_relaxed);
    }
}

float LevelMap::Peak(std::int64_t begin, std::int64_t end) const
{
    const std::int64_t first = std::clamp<std::int64_t>(begin / BlockSamples, 0, blocks_);
    const std::int64_t last = std::clamp<std::int64_t>((end + BlockSamples - 1) / BlockSamples, first, blocks_);
    float peak = 0;
    for (std::int64_t i = first; i < last; ++i) {
        const float fine = fine_[i].load(std::memory_order_relaxed);
        peak = std::max(peak, fine >= 0 ? fine : coarse_[i].load(std::memory_order_relaxed));
    }
    return peak;
}

void LevelMap::SetCoarse(std::int64_t first, std::int64_t last, float peak)
{
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i < std::min(last, blocks_); ++i)
        coarse_[i].store(peak, std::memory_order_relaxed);
}

void LevelMap::RaiseFine(std::int64_t block, float peak)
{
    if (block < 0 || block >= blocks_)
        return;
    float now = fine_[block].load(std::memory_order_relaxed);
    while (now < peak && !fine_[block].compare_exchange_weak(now, peak, std::memory_order_relaxed)) {
    }
}

namespace {

// The coarse picture: a short stretch at each point, its peak standing for the
// blocks up to the next point. Its decoders do not walk the file first; each takes
// one part of the points in order, so that its seeks only go forward. Gives the
// stream's channels, or why its decoders could not open it.
Result<int> BuildCoarseLevels(int fd, LevelMap& map, unsigned threads, const std::atomic<bool>& stop)
{
    const std::int64_t samples = map.Samples();
    const std::int64_t points = std::min(ProbePoints, std::max<std::int64_t>(map.Blocks(), 1));
    std::atomic<unsigned> nextPart{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::optional<Failure> failure;
    std::atomic<int> channelCount{1};
    auto probe = [&] {
        const unsigned part = nextPart++;
        Result<std::unique_ptr<Decoder>> opened = Decoder::Open(fd, Walk::None);
        if (!opened) {
            std::lock_guard lock(failureLock);
            failure = std::move(opened.Error());
            failed = true;
            return;
        }
        Decoder& decoder = **opened;
        channelCount = decoder.Channels();
        const auto channels = static_cast<std::size_t>(decoder.Channels());
        std::vector<float> buffer(static_cast<std::size_t>(ProbeSamples) * channels);
        const std::int64_t last = points * (part + 1) / threads;
        for (std::int64_t point = points * part / threads; point < last && !stop && !failed; ++point) {
            const std::int64_t at = samples * point / points;
            const std::int64_t next = samples * (point + 1) / points;
            if (!decoder.Seek(at))
                continue;
            const std::size_t got = decoder.Read(buffer.data(), static_cast<std::size_t>(ProbeSamples));
            map.SetCoarse(at / LevelMap::BlockSamples, (next + LevelMap::BlockSamples - 1) / LevelMap::BlockSamples,
                          PeakOf(buffer.data(), got * channels));
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i)
        workers.emplace_back(probe);
    probe();
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        return std::move(*failure);
    return channelCount.load();
}

// The full decode, in many pieces so that the picture fills in all over at once.
// Why it could not decode the whole stream, when it could not.
Done BuildFineLevels(int fd, LevelMap& map, unsigned threads, std::size_t channels, const std::atomic<bool>& stop,
                     const std::function<void(const Result<LevelStage>&)>& reached)
{
    const std::int64_t samples = map.Samples();
    const std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::int64_t>(static_cast<std::int64_t>(threads) * 16, map.Blocks()));
    std::vector<std::int64_t> pieceAt(pieces);
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const auto n = static_cast<std::int64_t>(pieces), k = static_cast<std::int64_t>(piece);
        pieceAt[piece] = samples / n * k + samples % n * k / n;
    }
    std::atomic<std::int64_t> decoded{0};
    std::atomic<std::int64_t> reported{0};
    return DecodeInPieces(fd, 0, samples, pieces, threads,
                          [&](std::size_t piece, const float* floats, std::size_t count) {
                              // Each piece is decoded by one thread, in order, so its place is its own.
                              std::int64_t at = pieceAt[piece];
                              std::size_t i = 0;
                              while (i < count) {
                                  const std::int64_t block = at / LevelMap::BlockSamples;
                                  const std::size_t inBlock = static_cast<std::size_t>(std::min<std::int64_t>(
                                      (block + 1) * LevelMap::BlockSamples - at, static_cast<std::int64_t>(count - i)));
                                  map.RaiseFine(block, PeakOf(floats + i * channels, inBlock * channels));
                                  i += inBlock;
                                  at += static_cast<std::int64_t>(inBlock);
                              }
                              pieceAt[piece] = at;
                              // Now and then the window is told to draw what has come.
                              const std::int64_t done = decoded += static_cast<std::int64_t>(count);
                              const std::int64_t step = std::max<std::int64_t>(samples / 20, 1);
                              std::int64_t last = reported.load();
                              if (done - last >= step && reported.compare_exchange_strong(last, done))
                                  reached(LevelStage::Coarse);
                              return !stop.load();
                          });
}

} // namespace

void BuildLevels(int fd, LevelMap& map, unsigned threads, const std::atomic<bool>& stop,
                 const std::function<void(const Result<LevelStage>&)>& reached)
{
    threads = std::max(1u, threads);
    const Result<int> coarse = BuildCoarseLevels(fd, map, threads, stop);
    if (stop) {
        reached(LevelStage::Stopped);
        return;
    }
    if (!coarse) {
        reached(coarse.Error());
        return;
    }
    reached(LevelStage::Coarse);

    const Done whole = BuildFineLevels(fd, map, threads, static_cast<std::size_t>(*coarse), stop, reached);
    if (stop)
        reached(LevelStage::Stopped);
    else if (!whole)
        reached(whole.Error());
    else
        reached(LevelStage::Refined);
}

} // namespace korvane
