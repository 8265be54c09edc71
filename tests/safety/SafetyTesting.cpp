// SPDX-License-Identifier: GPL-2.0-or-later
#include "SafetyTesting.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvane::safetytest {

// Runs programs under a time limit and makes test files with repeatable contents. Start sends a
// program's output to two files named after the process id and a running number, so runs sharing a
// folder don't overwrite each other. Wait polls until the program ends, then reads both files and
// deletes them, so a Started yields its output once.
Started Start(const std::vector<std::string>& argv, const std::string& folderForOutput)
{
    static int serial = 0;
    Started started;
    const std::string stem = folderForOutput + "/run" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    started.outPath = stem + ".out";
    started.errPath = stem + ".err";
    started.pid = test::Spawn(argv, started.outPath, started.errPath);
    return started;
}

Ended Wait(const Started& started, std::chrono::milliseconds limit)
{
    Ended ended;
    if (started.pid < 0)
        return ended;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(started.pid, &status, WNOHANG);
        if (done == started.pid)
            break;
        if (done < 0 && errno != EINTR)
            return ended;
        if (std::chrono::steady_clock::now() > until) {
            // The blocking waitpid after SIGKILL reaps the program and refills status, so the
            // decoding below the loop holds on this path too.
            ended.timedOut = true;
            ::kill(started.pid, SIGKILL);
            ::waitpid(started.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ended.out = test::ReadText(started.outPath);
    ended.err = test::ReadText(started.errPath);
    ::unlink(started.outPath.c_str());
    ::unlink(started.errPath.c_str());
    return ended;
}

Ended RunFor(const std::vector<std::string>& argv, const std::string& folderForOutput, std::chrono::milliseconds limit)
{
    return Wait(Start(argv, folderForOutput), limit);
}

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set, just like an empty folder.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

Bytes AudioLike(std::size_t size, std::uint8_t seed)
{
    Bytes bytes{0xFF, 0xFD, 0x80, 0x44};
    // The remainder keeps the filler below 0xF0, so no 0xFF appears after the header; i = 4 with
    // seed 1 gives 28 + 13 + 0 = 41.
    for (std::size_t i = bytes.size(); i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>((i * 7 + seed * 13 + i / 251) % 0xF0));
    // Cuts into the header when fewer than four bytes are asked for: size 2 leaves 0xFF 0xFD.
    bytes.resize(size);
    return bytes;
}

void WriteAudioLike(const std::string& path, std::size_t size, std::uint8_t seed)
{
    const Bytes block = AudioLike(1 << 20, seed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A size of 2.5 MiB takes two whole blocks and half of a third, so the header bytes recur at
    // every 1 MiB.
    for (std::size_t left = size; left > 0;) {
        std::size_t take = std::min(left, block.size());
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(take));
        left -= take;
    }
}

} // namespace korvane::safetytest
