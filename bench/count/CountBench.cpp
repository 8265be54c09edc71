// SPDX-License-Identifier: GPL-2.0-or-later
// How fast CountFrames reads a file compared with the file system itself: a plain
// loop of 1000-byte read calls over the same file, with no processing, is the
// floor. Both run on a file in the page cache, several times in turn; the medians
// and their ratio are printed.
//
//   korvane-bench-count [--file PATH] [--size MIB] [--repeat N] [--keep]
//
// Without --file, a file of MIB MiB (256 by default) of MPEG-1 Layer II frames with
// random payload is made in $TMPDIR and removed at the end. The count's inner loop
// does not branch on the data, so random payload times it as real audio would.

#include "engine/pattern/FrameScanner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool MakeFile(const std::string& path, std::int64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::mt19937_64 random(42);
    // 128 kbit/s at 44.1 kHz: frames of 417 bytes, the header then the payload.
    std::vector<std::uint8_t> chunk;
    constexpr std::size_t frame = 417;
    for (std::size_t f = 0; f < 2400; ++f) {
        std::uint8_t header[] = {0xFF, 0xFD, 0x80, 0x44};
        chunk.insert(chunk.end(), std::begin(header), std::end(header));
        for (std::size_t i = 4; i < frame; ++i)
            chunk.push_back(static_cast<std::uint8_t>(random()));
    }
    std::int64_t written = 0;
    bool ok = true;
    while (ok && written < size) {
        std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(size - written, std::ssize(chunk)));
        ok = ::write(fd, chunk.data(), piece) == static_cast<ssize_t>(piece);
        written += static_cast<std::int64_t>(piece);
    }
    return ::close(fd) == 0 && ok;
}

// The floor: the file read 1000 bytes at a time, nothing done with the bytes.
double PlainReadSeconds(const std::string& path, std::int64_t& bytes)
{
    auto start = Clock::now();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[1000];
    bytes = 0;
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        bytes += count;
    }
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double CountSeconds(const std::string& path, std::int32_t& frames)
{
    auto start = Clock::now();
    std::int64_t size = 0;
    std::int32_t first = 0, last = 0;
    korvane::CountFrames(path, frames, size, first, last);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Usage()
{
    std::fputs("usage: korvane-bench-count [--file PATH] [--size MIB] [--repeat N] [--keep]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    std::int64_t mebibytes = 256;
    int repeat = 9;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--file" && i + 1 < argc)
            path = argv[++i];
        else if (arg == "--size" && i + 1 < argc)
            mebibytes = std::atoll(argv[++i]);
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (arg == "--keep")
            keep = true;
        else
            return Usage();
    }
    if (mebibytes < 1 || repeat < 1)
        return Usage();

    bool made = path.empty();
    if (made) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-bench-" + std::to_string(::getpid()) + ".mp2";
        std::printf("making %lld MiB of Layer II frames in %s\n", static_cast<long long>(mebibytes), path.c_str());
        if (!MakeFile(path, mebibytes << 20)) {
            std::fprintf(stderr, "korvane-bench-count: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }

    std::int64_t bytes = 0;
    std::int32_t frames = 0;
    PlainReadSeconds(path, bytes); // into the page cache
    if (bytes < (std::int64_t{256} << 20))
        std::printf("note: %lld bytes is less than 256 MiB\n", static_cast<long long>(bytes));

    std::vector<double> plain, count;
    for (int r = 0; r < repeat; ++r) {
        plain.push_back(PlainReadSeconds(path, bytes));
        count.push_back(CountSeconds(path, frames));
    }
    double plainMedian = Median(plain), countMedian = Median(count);
    double mib = static_cast<double>(bytes) / (1 << 20);
    std::printf("build type:  %s\n", *KORVANE_BUILD_TYPE ? KORVANE_BUILD_TYPE : "none (not optimised)");
    std::printf("file:        %s, %lld bytes, %d frame starts\n", path.c_str(), static_cast<long long>(bytes), frames);
    std::printf("plain read:  %8.1f ms  (%6.0f MiB/s), median of %d\n", plainMedian * 1e3, mib / plainMedian, repeat);
    std::printf("CountFrames: %8.1f ms  (%6.0f MiB/s), median of %d\n", countMedian * 1e3, mib / countMedian, repeat);
    std::printf("ratio:       %.3f (goal: within 1.3)\n", countMedian / plainMedian);

    if (made && !keep)
        ::unlink(path.c_str());
    return 0;
}
