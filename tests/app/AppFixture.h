#pragma once

// Shared ground for the tests that drive the program on the recording backend: a
// fresh program folder (XDG_DATA_HOME) per test, an optional WIN.INI, the
// application started as the entry starts it, and small file helpers.

#include "app/EditorApp.h"
#include "app/EditorWindow.h"
#include "app/ProgramValues.h"
#include "platform/recording/RecordingBackend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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
    return {0xFF, 0xFD, 0x80, 0x44, 0x11, 0x22, 0xFF, 0xFD, 0x80, 0x44, 0x33,
            0xFF, 0xFD, 0x80, 0x44, 0x55, 0x66, 0x77};
}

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
        return Window();
    }

    EditorWindow& Window() { return static_cast<EditorWindow&>(*app->MainWindow()); }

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
        return Command(201);
    }

    int MenuState(int command) { return platform::MenuStates::State(Window().Attr.menu, command); }

    platform::RecordingBackend rec;
    std::unique_ptr<EditorApp> app;
    std::filesystem::path root;
    std::filesystem::path folder;
    std::filesystem::path previousDirectory;
};

} // namespace korvane::testing
