// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/tracks/Pauses.h"

#include "engine/decode/Decoder.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace korvane {

PauseFinding FindPauses(int fd, const PauseSearch& search)
{
    PauseFinding finding;
    std::unique_ptr<Decoder> probe = Decoder::Open(fd, finding.error);
    if (!probe)
        return finding;
    finding.rate = probe->Rate();
    const int channels = probe->Channels();
    finding.length = probe->Length();
    probe.reset();
    if (finding.length < 0 || finding.rate <= 0 || channels <= 0) {
        finding.error = "its length cannot be told";
        return finding;
    }
    const std::int64_t block = std::max<std::int64_t>(1, finding.rate / 100);
    const std::int64_t blocks = (finding.length + block - 1) / block;
    // A block is quiet when its mean square stays below the threshold's.
    const double limit = std::pow(10.0, search.thresholdDb / 10.0);
    std::vector<std::uint8_t> quiet(static_cast<std::size_t>(blocks), 0);

    // Pieces of whole blocks, several for each thread so that the threads stay busy;
    // each decoder seeks to its piece's first sample.
    const unsigned threads = std::max(1u, search.threads);
    const std::int64_t piecesWanted = threads == 1 ? 1 : std::int64_t{threads} * 4;
    const std::int64_t blocksPerPiece = std::max<std::int64_t>(1, blocks / piecesWanted);
    const std::int64_t pieces = std::max<std::int64_t>(1, std::min(piecesWanted, blocks / blocksPerPiece));
    const std::int64_t pieceSamples = blocksPerPiece * block;
    struct PieceState {
        std::int64_t at = 0; // samples taken so far
        double sum = 0;      // of the squares in the block being measured
    };
    auto measure = [&](std::int64_t firstSample, std::size_t count) {
        std::vector<PieceState> states(count);
        return [&, firstSample, states](std::size_t piece, const float* samples, std::size_t n) mutable {
            PieceState& state = states[piece];
            const std::int64_t base = firstSample + static_cast<std::int64_t>(piece) * pieceSamples;
            for (std::size_t i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const double v = samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
                    state.sum += v * v;
                }
                const std::int64_t sample = base + state.at++;
                const bool blockEnds = (sample + 1) % block == 0 || sample + 1 == finding.length;
                if (blockEnds) {
                    const std::int64_t inBlock = sample % block + 1;
                    quiet[static_cast<std::size_t>(sample / block)] =
                        state.sum / static_cast<double>(inBlock * channels) < limit;
                    state.sum = 0;
                }
            }
            return true;
        };
    };
    // The pieces span whole blocks; what is left after them is one piece more.
    const std::int64_t covered = pieces * pieceSamples;
    if (!DecodeInPieces(fd, 0, covered, static_cast<std::size_t>(pieces), threads,
                        measure(0, static_cast<std::size_t>(pieces)), finding.error))
        return finding;
    if (covered < finding.length &&
        !DecodeInPieces(fd, covered, finding.length, 1, 1, measure(covered, 1), finding.error))
        return finding;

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
    finding.ok = true;
    return finding;
}

} // namespace korvane
