// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Shared ground for the tests that drive the program on the recording backend: a
// fresh program folder (XDG_DATA_HOME) per test, an optional WIN.INI, the
// application started as the entry starts it, and small file helpers.

#include "platform/recording/RecordingBackend.h"
#include "program/app/EditorApp.h"
#include "program/app/EditorWindow.h"
#include "resources/CommandNumbers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A small source of three frames by the frame-start rule.
inline Bytes ThreeFrames()
{
    return {0xFF, 0xFD, 0x80, 0x44, 0x11, 0x22, 0xFF, 0xFD, 0x80, 0x44, 0x33, 0xFF, 0xFD, 0x80, 0x44, 0x55, 0x66, 0x77};
}

// A source of `bytes` bytes: the three frames over and over.
inline Bytes ManyFrames(std::size_t bytes)
{
    const Bytes three = ThreeFrames();
    Bytes data;
    while (data.size() < bytes)
        data.insert(data.end(), three.begin(), three.end());
    data.resize(bytes);
    return data;
}

// A player program for the tests: a script that writes each argument it gets,
// NUL-terminated, into a file of its own folder, so that a test sees exactly the
// words a started player received.
class RecordingPlayer {
public:
    explicit RecordingPlayer(std::filesystem::path folder) : folder_(std::move(folder))
    {
        std::filesystem::create_directories(folder_);
        WriteText(Program(), "#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/args.$$\"\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                             "mv \"$out.tmp\" \"$out\"\n");
        std::filesystem::permissions(Program(), std::filesystem::perms::owner_all);
    }

    std::filesystem::path Program() const { return folder_ / "play"; }

    // The arguments of each player started since the last call, once `expected` of
    // them have written theirs down (or after five seconds).
    std::vector<Lines> Played(std::size_t expected)
    {
        std::vector<Lines> calls;
        for (int i = 0; i < 500; ++i) {
            calls.clear();
            for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("args.", 0) != 0 || name.find(".tmp") != std::string::npos)
                    continue;
                Lines args(1);
                for (std::uint8_t b : ReadFile(entry.path())) {
                    if (b == 0)
                        args.emplace_back();
                    else
                        args.back() += static_cast<char>(b);
                }
                args.pop_back();
                calls.push_back(args);
            }
            if (calls.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().filename().string().rfind("args.", 0) == 0)
                std::filesystem::remove(entry.path());
        return calls;
    }

private:
    std::filesystem::path folder_;
};

class AppTest : public ::testing::Test {
protected:
    // The WIN.INI text; empty means no WIN.INI at all.
    virtual std::string WinIni() const { return "[Telvask]\nPlayer=true\n"; }

    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-app-XXXXXX";
        root = mkdtemp(pattern);
        const std::filesystem::path data = root / "data";
        std::filesystem::create_directories(data / "korvane");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        folder = data / "korvane";
        if (!WinIni().empty())
            WriteText(folder / "WIN.INI", WinIni());
        previousDirectory = std::filesystem::current_path();
    }

    void TearDown() override
    {
        app.reset();
        std::filesystem::current_path(previousDirectory);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        EXPECT_TRUE(rec.Problems().empty()) << "the script left questions unanswered";
    }

    // Starts the application as the entry does, up to the message loop.
    EditorWindow& Start()
    {
        app = std::make_unique<EditorApp>(DisplayName);
        app->Start();
        // On the tests' clock work takes no time unless a test moves it, so no
        // repaint or progress box comes between the lines a test expects.
        Window().WorkHook().SetClock([this] { return clockNow; });
        return Window();
    }

    EditorWindow& Window() { return static_cast<EditorWindow&>(*app->MainWindow()); }
    // The document the main window owns.
    Document& Doc() { return Window().document; }
    const Document& Doc() const { return static_cast<const EditorWindow&>(*app->MainWindow()).document; }

    // Runs one command and returns what it logged.
    Lines Command(int id)
    {
        std::size_t mark = rec.Mark();
        Window().HandleCommand(id);
        return rec.LogSince(mark);
    }

    // Opens `path` as the source through the open dialog.
    Lines Open(const std::filesystem::path& path)
    {
        rec.AnswerFile(path.string());
        return Command(CM_OPEN_SOURCE);
    }

    int MenuState(int command) { return platform::MenuStates::State(Window().Attr.menu, command); }

    platform::RecordingBackend rec;
    std::unique_ptr<EditorApp> app;
    std::filesystem::path root;
    std::filesystem::path folder;
    std::filesystem::path previousDirectory;
    std::chrono::steady_clock::time_point clockNow{};
};

} // namespace korvane::testing
