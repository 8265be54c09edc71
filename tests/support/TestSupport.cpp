// SPDX-License-Identifier: GPL-2.0-or-later
#include "TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives tests temporary folders, whole-file reads and writes, and child processes with captured
// output. Run and RunIn both go through RunTo, which calls Spawn, waits for the program and reads
// its output back from files; MakeWav and ProbePacketPositions build on Run to use the ffmpeg
// tools. Spawn hands the current environment to the child, so the folders set by UseOwnHome also
// reach programs started after it.
extern char** environ;

namespace korvane::test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvane-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer ending in a
    // null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        std::abort();
    path_ = name.data();
}

TempDir::~TempDir()
{
    // The overload taking an error code reports failure without throwing a filesystem error out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<Bytes> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // An empty file gives empty Bytes, which differs from the nullopt of a file that cannot be
    // opened.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

Bytes Repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string here, unlike in ReadFile.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Returns the child's pid, which the caller must reap with waitpid, or -1 when it could not be
// started. argv must hold at least the program's name, because args[0] is what gets looked up.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
            const std::string& folder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so relative output paths are resolved inside
    // this folder.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // With an empty path the child keeps the parent's stream.
    if (!outPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!errPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals would otherwise be inherited through exec; the child starts with
    // none blocked and all at their default action, whatever the test process has set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawnp takes pointers to non-const characters, so args points into these copies, which
    // must stay unchanged until the call returns.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& argument : copy)
        args.push_back(argument.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // Failure comes back as the return value, and pid is then unspecified, hence the reset to -1.
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

namespace {

// The capture folder is deleted on return, so output must be read into the result before that.
// When stdoutPath is given, standard output stays in that file and result.out is not filled.
RunResult RunTo(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& folder)
{
    TempDir capture;
    std::string outPath = stdoutPath.empty() ? capture.File("out") : stdoutPath;
    std::string errPath = capture.File("err");

    RunResult result;
    const pid_t pid = Spawn(argv, outPath, errPath, folder);
    if (pid < 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    int status = 0;
    // A signal arriving in the test process can interrupt the wait; only that error is retried.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit code, so result.status keeps its initial value.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    if (stdoutPath.empty())
        result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

} // namespace

RunResult Run(const std::vector<std::string>& argv, const std::string& stdoutPath)
{
    return RunTo(argv, stdoutPath, {});
}

RunResult RunIn(const std::string& folder, const std::vector<std::string>& argv) { return RunTo(argv, {}, folder); }

// Searches the text rather than parsing it: the key must be followed by a colon and one space, and
// the first match at any depth wins. In {"a": 12, "b": 3}, key a gives 12. It suits plain values
// that hold no comma or closing brace.
std::string JsonValue(const std::string& json, const std::string& key)
{
    const std::string marker = "\"" + key + "\": ";
    const std::size_t at = json.find(marker);
    if (at == std::string::npos)
        return "(missing)";
    const std::size_t from = at + marker.size();
    return json.substr(from, json.find_first_of(",}", from) - from);
}

std::string JsonText(const std::string& json, const std::string& key)
{
    std::string value = JsonValue(json, key);
    // Drops the surrounding quotes, so a five-character "abc" becomes abc; escapes stay as
    // written, and numbers or (missing) pass through unchanged.
    if (value.size() >= 2 && value.front() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::optional<std::string> FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH means the current folder.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Finds each byte from 0xF0 to 0xFE whose nearest earlier byte of 0xF0 or more is 0xFF, ignoring
// lower bytes between them. FF 12 F3 gives 2, the index of F3 and not of the FF; FF FF FB also
// gives 2, and F5 FB gives nothing.
std::vector<std::size_t> ReferenceStarts(const Bytes& bytes)
{
    std::vector<std::size_t> starts;
    std::optional<std::uint8_t> lastHigh; // the last byte seen that is 0xF0 or more
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t b = bytes[i];
        if (b < 0xF0)
            continue;
        if (b != 0xFF && lastHigh == 0xFF)
            starts.push_back(i);
        // Must follow the test above, which needs the previous high byte; updating first would
        // compare b with itself.
        lastHigh = b;
    }
    return starts;
}

std::optional<std::string> MakeWav(const TempDir& dir, std::string& why, int sampleRate, int channels)
{
    if (!FindProgram("ffmpeg")) {
        why = "ffmpeg is not installed (Debian package ffmpeg)";
        return std::nullopt;
    }
    // Rate and channels are in the name, so different formats can share a folder, while a repeated
    // call overwrites its earlier file through -y.
    std::string wav = dir.File("tones-" + std::to_string(sampleRate) + "-" + std::to_string(channels) + ".wav");
    // Two tones and some noise, so that the encoders have something to work on.
    RunResult made = Run({"ffmpeg",
                          "-nostdin",
                          "-loglevel",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=frequency=440:duration=3:sample_rate=" + std::to_string(sampleRate),
                          "-f",
                          "lavfi",
                          "-i",
                          "anoisesrc=duration=3:amplitude=0.05:seed=7:sample_rate=" + std::to_string(sampleRate),
                          "-filter_complex",
                          "amix=inputs=2",
                          "-ac",
                          std::to_string(channels),
                          "-ar",
                          std::to_string(sampleRate),
                          wav});
    if (made.status != 0) {
        why = "ffmpeg could not make a WAV: " + made.err;
        return std::nullopt;
    }
    return wav;
}

std::optional<std::vector<std::size_t>> ProbePacketPositions(const std::string& path)
{
    RunResult probed = Run(
        {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos", "-of", "csv=p=0", path});
    if (probed.status != 0)
        return std::nullopt;
    std::vector<std::size_t> positions;
    std::stringstream lines(probed.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Strips trailing separators before conversion, so "417," becomes 417 and a line of commas
        // alone is skipped.
        while (!line.empty() && (line.back() == ',' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            positions.push_back(std::stoul(line));
    }
    return positions;
}

// Changes the environment of the whole process, so call it before other threads start and before
// anything looks up these folders.
void UseOwnHome(const std::string& home)
{
    const std::pair<const char*, std::string> folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_STATE_HOME", home + "/.local/state"},
        {"XDG_RUNTIME_DIR", home + "/runtime"},
    };
    for (const auto& [name, folder] : folders) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        ::setenv(name, folder.c_str(), 1);
    }
    // The runtime folder must be the user's alone, or Qt warns and picks another.
    ::chmod((home + "/runtime").c_str(), 0700);
}

} // namespace korvane::test
