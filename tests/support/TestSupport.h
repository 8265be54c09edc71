// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Helpers of the engine and command-line tests: a temporary folder, byte files,
// running programs, and real MPEG audio made at test time by Debian's encoders.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvane::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
// The whole file; nullopt when it cannot be read.
std::optional<Bytes> ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Points HOME and the XDG folders of this process at folders under `home`, made when
// missing, so that what a toolkit writes there never reaches the user's own.
void UseOwnHome(const std::string& home);

Bytes Repeat(std::uint8_t byte, std::size_t count);
Bytes Concat(std::initializer_list<Bytes> parts);

// The whole file as text; empty when it cannot be read.
std::string ReadText(const std::string& path);

// Starts a program without a shell (a name without a slash is looked for on PATH),
// with no standard input, standard output into `outPath` and standard error into
// `errPath` (each made or emptied; an empty name keeps this process's stream), in
// `folder` when one is given. The program starts with the signals as a shell would
// give them: none blocked, none ignored, whatever the test runner set for itself.
// Returns its process id, or -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
            const std::string& folder = {});

struct RunResult {
    int status = -1; // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};
// Runs a program as Spawn starts it, waits for its end and collects its output.
// Standard output goes to `stdoutPath` instead when one is given.
RunResult Run(const std::vector<std::string>& argv, const std::string& stdoutPath = {});

// The same in the working folder `folder`.
RunResult RunIn(const std::string& folder, const std::vector<std::string>& argv);

// The value of `key` in korvane-cli's one-line JSON as it stands there, a text with
// its quotes; "(missing)" when the key is not there.
std::string JsonValue(const std::string& json, const std::string& key);

// The same with the quotes of a text taken off.
std::string JsonText(const std::string& json, const std::string& key);

// The program's full path when it is on PATH.
std::optional<std::string> FindProgram(const std::string& name);

// The positions of frame-start bytes, by the rule in its plain form: a byte 0xF0..0xFE
// starts a frame when the last byte before it that is 0xF0 or more is a 0xFF.
std::vector<std::size_t> ReferenceStarts(const Bytes& bytes);

// A stereo 44.1 kHz WAV of a few seconds of tones, made by ffmpeg; nullopt with a
// reason in `why` when it cannot be made.
std::optional<std::string> MakeWav(const TempDir& dir, std::string& why, int sampleRate = 44100, int channels = 2);

// The byte positions of the audio packets ffprobe finds in a file.
std::optional<std::vector<std::size_t>> ProbePacketPositions(const std::string& path);

} // namespace korvane::test
