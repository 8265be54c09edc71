#pragma once

// The program's only top-level window. It holds the open document (the source's
// name and frame range, the last target's name and the decoded first header),
// binds the menu commands to their handlers and keeps the menu states in step.

#include "mpeg/HeaderInfo.h"
#include "platform/Framework.h"

#include <cstdint>
#include <span>
#include <string>

namespace korvane {

class EditorWindow : public platform::Window {
public:
    EditorWindow(platform::Window* parent, const std::string& title);

    std::string GetClassName() override;
    void GetWindowClass(platform::WindowClass& windowClass) override;
    void Paint(platform::HDC dc) override;
    bool HandleCommand(int id) override;
    std::string DebugName() const override { return "main"; }

    // The command table: each menu command and its handler.
    static std::span<const platform::CommandEntry<EditorWindow>> CommandTable();

    // Marks the whole client area for repainting, with erasing.
    virtual void Repaint();
    // Looks for the first frame header of a file and decodes it into `header`.
    virtual bool ProbeHeader(const std::string& fileName);
    // Counts the frames of the source into FrameCount, firstFrame and lastFrame.
    void CountFrames();

    // The command handlers.
    void OpenSource();
    void SaveAs();
    void AppendTo();
    void SetSelection();
    void PlaySource();
    void PlayTarget();
    void UsingHelp();
    void About();

    // Copies `source` to `target` with the questions before a file is replaced;
    // true when the target now holds a complete copy.
    bool CopyWithConfirm(const std::string& source, const std::string& target);

    platform::HBITMAP backgroundBitmap = 0;
    std::string sourceName;
    std::string targetName;
    std::int32_t firstFrame = 0;
    std::int32_t lastFrame = 0;
    HeaderInfo header;

private:
    // Save as, Append to, Set selection and Play source need a source.
    void EnableSourceCommands(bool enable);
};

// The open-file and save-file dialogs' filters: zero-terminated pieces, description
// and pattern in turn, ended by an empty piece.
std::string MakeFilter(std::initializer_list<const char*> pieces);

// The settings the program's file dialogs share: owned by the main window, the
// MPEG pattern first, `name` proposed and receiving the choice, extension "m1a".
platform::OPENFILENAME FileDialogSettings(platform::HWND owner, const char* mpegPatterns, std::string& name,
                                          unsigned flags);

} // namespace korvane
