// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/tracks/Pauses.h"

#include "engine/decode/Decoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

namespace korvane {

namespace {

// The sum of the squares of `count` values, in four running sums so that the
// additions need not wait for each other.
double SumOfSquares(const float* values, std::size_t count)
{
    double sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t k = 0; k < 4; ++k)
            sums[k] += static_cast<double>(values[i + k]) * static_cast<double>(values[i + k]);
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; i < count; ++i)
        sum += static_cast<double>(values[i]) * static_cast<double>(values[i]);
    return sum;
}

// The level of every block of a stream, measured as the decoders hand over their
// samples: each piece of whole blocks is taken in order by one thread, so the block
// it is in and the sum so far are the piece's own, and the block's end is found
// once a block rather than by a division every sample.
class BlockLevels {
public:
    BlockLevels(std::int64_t block, std::int64_t length, int channels, double limit, std::int64_t pieceSamples,
                std::int64_t firstSample, std::size_t pieces, std::vector<std::uint8_t>& quiet)
        : block_(block), length_(length), channels_(static_cast<std::size_t>(channels)), limit_(limit),
          pieceSamples_(pieceSamples), firstSample_(firstSample), states_(pieces), quiet_(quiet)
    {
        for (std::size_t piece = 0; piece < pieces; ++piece)
            states_[piece].next = firstSample_ + static_cast<std::int64_t>(piece) * pieceSamples_;
    }

    void Take(std::size_t piece, const float* samples, std::size_t count)
    {
        PieceState& state = states_[piece];
        std::size_t i = 0;
        while (i < count) {
            const std::int64_t index = state.next / block_;
            const std::int64_t blockStart = index * block_;
            const std::int64_t blockEnd = std::min(blockStart + block_, length_);
            if (blockEnd <= state.next)
                return; // past the timeline's end: nothing of it is measured
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::int64_t>(blockEnd - state.next, static_cast<std::int64_t>(count - i)));
            state.sum += SumOfSquares(samples + i * channels_, take * channels_);
            i += take;
            state.next += static_cast<std::int64_t>(take);
            if (state.next == blockEnd) {
                const auto values = static_cast<double>(blockEnd - blockStart) * static_cast<double>(channels_);
                quiet_[static_cast<std::size_t>(index)] = state.sum / values < limit_;
                state.sum = 0;
            }
        }
    }

private:
    struct PieceState {
        std::int64_t next = 0; // the sample the piece takes next
        double sum = 0;        // of the squares in the block being measured
    };
    std::int64_t block_, length_;
    std::size_t channels_;
    double limit_;
    std::int64_t pieceSamples_, firstSample_;
    std::vector<PieceState> states_;
    std::vector<std::uint8_t>& quiet_;
};

} // namespace

Result<PauseFinding> FindPauses(int fd, const PauseSearch& search)
{
    PauseFinding finding;
    // The one walk of the file; the decoders of the pieces take its index.
    Result<std::unique_ptr<Decoder>> probe = Decoder::Open(fd);
    KORVANE_TRY(probe);
    Decoder& walked = **probe;
    finding.rate = walked.Rate();
    const int channels = walked.Channels();
    finding.length = walked.Length();
    if (finding.length < 0 || finding.rate <= 0 || channels <= 0)
        return RefusedBecause("its length cannot be told");
    const std::int64_t block = std::max<std::int64_t>(1, finding.rate / 100);
    const std::int64_t blocks = (finding.length + block - 1) / block;
    // A block is quiet when its mean square stays below the threshold's. A block
    // the decoders give no samples for (a stream that ends early) is not loud.
    const double limit = std::pow(10.0, search.thresholdDb / 10.0);
    std::vector<std::uint8_t> quiet(static_cast<std::size_t>(blocks), 1);

    // Pieces of whole blocks, several for each thread so that the threads stay busy;
    // each decoder seeks to its piece's first sample.
    const unsigned threads = std::max(1u, search.threads != 0 ? search.threads : std::thread::hardware_concurrency());
    const std::int64_t piecesWanted = threads == 1 ? 1 : std::int64_t{threads} * 4;
    const std::int64_t blocksPerPiece = std::max<std::int64_t>(1, blocks / piecesWanted);
    const std::int64_t pieces = std::max<std::int64_t>(1, std::min(piecesWanted, blocks / blocksPerPiece));
    const std::int64_t pieceSamples = blocksPerPiece * block;
    auto measure = [&](BlockLevels& levels) {
        return [&levels](std::size_t piece, const float* samples, std::size_t count) {
            levels.Take(piece, samples, count);
            return true;
        };
    };
    // The pieces span whole blocks; what is left after them is one piece more.
    const std::int64_t covered = pieces * pieceSamples;
    BlockLevels spread(block, finding.length, channels, limit, pieceSamples, 0, static_cast<std::size_t>(pieces),
                       quiet);
    KORVANE_TRY(DecodeInPieces(fd, 0, covered, static_cast<std::size_t>(pieces), threads, measure(spread), &walked));
    if (covered < finding.length) {
        BlockLevels rest(block, finding.length, channels, limit, finding.length - covered, covered, 1, quiet);
        KORVANE_TRY(DecodeInPieces(fd, covered, finding.length, 1, 1, measure(rest), &walked));
    }

    finding.leading = {0, 0};
    finding.trailing = {finding.length, finding.length};
    const std::int64_t minimum = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::llround(search.minimumSeconds * static_cast<double>(finding.rate))));
    for (std::int64_t b = 0; b < blocks;) {
        if (!quiet[static_cast<std::size_t>(b)]) {
            ++b;
            continue;
        }
        std::int64_t e = b;
        while (e < blocks && quiet[static_cast<std::size_t>(e)])
            ++e;
        Pause pause{b * block, std::min(e * block, finding.length)};
        const bool longEnough = pause.end - pause.begin >= minimum;
        if (pause.begin > 0 && pause.end < finding.length && longEnough)
            finding.pauses.push_back(pause);
        if (longEnough && pause.begin == 0)
            finding.leading = pause;
        if (longEnough && pause.end == finding.length)
            finding.trailing = pause;
        b = e;
    }
    return finding;
}

} // namespace korvane
