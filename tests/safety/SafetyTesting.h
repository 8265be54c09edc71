// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the safety tests share: programs started in the background and waited for
// with a time limit, the names in a folder and files of a given pattern. A small
// disk of their own is test::SmallDisk.

#include "TestSupport.h"

#include <chrono>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvane::safetytest {

using test::Bytes;

// A program running in the background, its standard output and error in files.
struct Started {
    pid_t pid = -1;
    std::string outPath, errPath;
};
// Starts the program without a shell; standard input is /dev/null.
Started Start(const std::vector<std::string>& argv, const std::string& folderForOutput);

struct Ended {
    bool exited = false; // ended by exit, with `status`
    int status = -1;
    int signal = 0;        // or ended by this signal
    bool timedOut = false; // still running at the limit; it has then been killed
    std::string out, err;
};
// Waits for the program, killing it with SIGKILL if it runs past the limit.
Ended Wait(const Started& started, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Runs a program to its end within the limit.
Ended RunFor(const std::vector<std::string>& argv, const std::string& folderForOutput,
             std::chrono::milliseconds limit = std::chrono::seconds(60));

// The names in a folder, "." and ".." left out, hidden ones included.
std::set<std::string> NamesIn(const std::string& folder);

// `size` bytes that the probe takes for MPEG-1 audio (a Layer II header first), the
// rest patterned after `seed` so that files of different seeds never look alike.
Bytes AudioLike(std::size_t size, std::uint8_t seed);

// A file of `size` such bytes, written in large blocks.
void WriteAudioLike(const std::string& path, std::size_t size, std::uint8_t seed);

} // namespace korvane::safetytest
