// SPDX-License-Identifier: GPL-2.0-or-later
// The program's entry: the command line, the product backend, then the program itself.

#include "engine/exact/CountIndex.h"
#include "engine/files/Leftovers.h"
#include "engine/files/StandardStreams.h"
#include "platform/ProductBackend.h"
#include "program/app/EditorApp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int ExitUsage = 2;

void PrintHelp()
{
    std::fputs("Usage: korvane [FILE]\n"
               "Cuts and joins MPEG audio files (.m1a .mpa .mp2 .mp3) at frame starts, without\n"
               "decoding them, in one small window. Given a FILE, Korvane opens it as Open source\n"
               "does, once the window has greeted you.\n"
               "\nOptions:\n"
               "  --help                 show this help and exit\n"
               "  --version              show the version and exit\n"
               "  -display DISPLAY       the X display to use\n"
               "  -platform NAME         the Qt platform plugin to use\n"
               "\nThe same work from a shell: korvane-cli --help.\n",
               stdout);
}

int UsageError(const std::string& text)
{
    std::fprintf(stderr, "korvane: %s\ntry 'korvane --help'\n", text.c_str());
    return ExitUsage;
}

// The file a desktop or a shell hands over, as the open dialog would return it:
// a full name. The program makes its own folder the current directory at start,
// so a relative name is resolved here, before that.
std::string FullName(const std::string& name)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(name, error);
    return error ? name : full.lexically_normal().string();
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything opens a file: a standard stream closed at start would be taken
    // by the next file opened, and what is written to it would land in that file.
    if (!korvane::FillStandardStreams())
        return 1;
    // The toolkit's own options are passed on; everything else is read here, before
    // any display is opened, so that --help and --version work without one.
    std::vector<char*> backendArguments{argv[0]};
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            files.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            PrintHelp();
            return 0;
        } else if (argument == "--version") {
            std::printf("korvane %s\n", KORVANE_VERSION);
            return 0;
        } else if (argument == "-display" || argument == "-platform") {
            if (i + 1 == argc)
                return UsageError("option '" + std::string(argument) + "' needs a value");
            backendArguments.push_back(argv[i]);
            backendArguments.push_back(argv[++i]);
        } else {
            return UsageError("unknown option '" + std::string(argument) + "'");
        }
    }
    if (files.size() > 1)
        return UsageError("only one FILE can be opened");

    std::string fileToOpen;
    if (!files.empty()) {
        // The open dialog offers only files that exist; a name that is none is told
        // here, in the terms of the system.
        struct stat info {};
        if (stat(files.front().c_str(), &info) != 0) {
            std::fprintf(stderr, "korvane: %s: %s\n", files.front().c_str(), std::strerror(errno));
            return 1;
        }
        if (S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "korvane: %s: %s\n", files.front().c_str(), std::strerror(EISDIR));
            return 1;
        }
        fileToOpen = FullName(files.front());
    }

    // An interruption removes what a command was writing under a temporary name,
    // where the file system could not give it none, as korvane-cli does.
    korvane::InstallLeftoverCleanup();
    // The exact frames of a large file opened before are taken from the count index
    // in the user's cache, as korvane-cli takes them.
    korvane::UseCountIndex(korvane::CountIndexFolderFrom(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"),
                                                         std::getenv("KORVANE_COUNT_INDEX")));

    int backendCount = static_cast<int>(backendArguments.size());
    backendArguments.push_back(nullptr);
    auto backend = platform::CreateProductBackend(backendCount, backendArguments.data());
    platform::InstallBackend(backend.get());
    int code = korvane::KorvaneMain(fileToOpen);
    platform::InstallBackend(nullptr);
    return code;
}
