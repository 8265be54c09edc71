// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the fuzz targets share: a check that stops the run with the broken
// invariant's text, and the folder where one fuzzing process keeps the files it
// hands to the engine. Each process has its own folder and rewrites the same few
// files on every input, so a long run leaves nothing behind and never fills a disk.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::fuzz {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void Broken(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::korvane::fuzz::Broken(#condition, __FILE__, __LINE__))

namespace detail {

inline std::string MakeScratchFolder()
{
    // Memory-backed when the system has it: the engine reads and writes real files,
    // and a fuzzer writes millions of them.
    std::string base;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        base = tmp;
    else if (::access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    else
        base = "/tmp";
    std::string pattern = base + "/korvane-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        std::perror("korvane fuzz: cannot make a scratch folder");
        std::abort();
    }
    return name.data();
}

inline std::string& ScratchPath()
{
    static std::string path;
    return path;
}

inline void RemoveScratch()
{
    std::error_code ignored;
    if (!ScratchPath().empty())
        std::filesystem::remove_all(ScratchPath(), ignored);
}

} // namespace detail

// The full name of a file in this process's scratch folder.
inline std::string ScratchFile(const std::string& name)
{
    std::string& path = detail::ScratchPath();
    if (path.empty()) {
        path = detail::MakeScratchFolder();
        std::atexit(detail::RemoveScratch);
    }
    return path + "/" + name;
}

inline void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        FUZZ_CHECK(written > 0);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    FUZZ_CHECK(::close(fd) == 0);
}

inline Bytes ReadBytes(const std::string& path)
{
    Bytes bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::uint8_t block[4096];
    for (;;) {
        ssize_t count = ::read(fd, block, sizeof block);
        if (count < 0 && errno == EINTR)
            continue;
        FUZZ_CHECK(count >= 0);
        if (count == 0)
            break;
        bytes.insert(bytes.end(), block, block + count);
    }
    ::close(fd);
    return bytes;
}

} // namespace korvane::fuzz
