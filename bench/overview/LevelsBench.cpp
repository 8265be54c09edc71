// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-bench-levels FILE [THREADS]: how soon the overview of FILE shows its first
// full picture (the coarse levels of the whole file, counted from the moment the
// overview opens the file) and how soon it is refined by the full decode. A
// measurement, not a test: bench/overview/run.sh sets it against a peer.

#include "engine/decode/Decoder.h"
#include "engine/decode/Levels.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane-bench-levels FILE [THREADS]\n");
        return 2;
    }
    const unsigned threads =
        argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    const Clock::time_point start = Clock::now();
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    // As the overview opens a file: its format only, the length from the frame count
    // (here the decoder's estimate, which for a file without a header frame is the
    // bit rate's and exact for constant bit rates).
    korvane::Result<std::unique_ptr<korvane::Decoder>> decoding =
        fd >= 0 ? korvane::Decoder::Open(fd, korvane::Walk::None) : korvane::RefusedBecause("cannot open it");
    if (!decoding) {
        std::fprintf(stderr, "korvane-bench-levels: %s: %s\n", argv[1], decoding.Error().words.c_str());
        return 1;
    }
    const std::unique_ptr<korvane::Decoder>& decoder = *decoding;
    korvane::LevelMap map(decoder->Length());
    const double opened = std::chrono::duration<double>(Clock::now() - start).count();
    double coarse = -1, refined = -1;
    std::atomic<bool> stop{false};
    korvane::BuildLevels(fd, map, threads, stop, [&](const korvane::Result<korvane::LevelStage>& stage) {
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        if (!stage) {
            std::fprintf(stderr, "korvane-bench-levels: %s\n", stage.Error().words.c_str());
            return;
        }
        if (*stage == korvane::LevelStage::Coarse && coarse < 0)
            coarse = now;
        if (*stage == korvane::LevelStage::Refined)
            refined = now;
    });
    ::close(fd);
    std::printf("samples %lld rate %ld threads %u\n", static_cast<long long>(map.Samples()), decoder->Rate(), threads);
    std::printf("opened %.3f s\nfirst full picture %.3f s\nrefined %.3f s\n", opened, coarse, refined);
    return coarse < 0 || refined < 0 ? 1 : 0;
}
