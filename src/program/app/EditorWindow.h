// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The program's only top-level window. It owns the open document, binds the menu
// commands to their handlers and keeps the menu states in step. Each handler calls
// the operation of ui/ or transfer/ that does the work, then updates the menu and
// repaints.

#include "platform/Framework.h"
#include "program/app/RecentFiles.h"
#include "program/app/WindowWorkHook.h"
#include "program/document/Document.h"
#include "program/ui/BusyCursor.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane {

class Overview;

class EditorWindow : public platform::Window {
public:
    EditorWindow(platform::Window* parent, const std::string& title);
    ~EditorWindow() override;

    std::string GetClassName() override;
    void GetWindowClass(platform::WindowClass& windowClass) override;
    void SetupWindow() override;
    void Paint(platform::HDC dc) override;
    bool HandleCommand(int id) override;

    // The command table: each menu command and its handler.
    static std::span<const platform::CommandEntry<EditorWindow>> CommandTable();
    // The commands of the exact engine's menu beyond those.
    static std::span<const platform::CommandEntry<EditorWindow>> ExactCommandTable();

    // Marks the whole client area for repainting, with erasing.
    virtual void Repaint();

    // The command handlers.
    void OpenSource();
    // Open source once a file has been chosen, under its full name.
    void OpenChosenSource(const std::string& chosen);
    // Opens `startFile`, if any, as if it had been chosen in Open source; once.
    void OpenStartFile();
    // A second run on this folder handed `file` over (empty: none): the window comes
    // to the front and opens it as Open source does, once no command is running.
    void HandOverReceived(const std::string& file);
    // Files dropped on the window open as handed-over ones do.
    void FilesDropped(const std::vector<std::string>& files) override;
    void SaveAs();
    void AppendTo();
    void SetSelection();
    // Opens the overview of the source (exact engine only), or brings it forward.
    void ShowOverview();
    Overview* OverviewWindow() const { return overview_.get(); }
    void PlaySource();
    void PlayTarget();
    // Stops what plays inside the program.
    void StopPlaying();
    // Opens one of the last four files opened, as the File menu lists them.
    void OpenRecent1();
    void OpenRecent2();
    void OpenRecent3();
    void OpenRecent4();
    // The edit list: the selection cut out of the document, and a step back or on.
    void DeleteSelection();
    // Fades in over a selection from the start, out over one to the end.
    void FadeIn();
    void FadeOut();
    // Changes the gain of the selection, or of the whole document without one, by
    // the dB or to the loudness the gain dialog takes.
    void Gain();
    void Undo();
    void Redo();
    // Exit asks first when the document has edits not saved.
    bool CanClose() override;
    // The overview's keys, as menu commands.
    void PlayAtCursor();
    // The markers: set or removed at the cursor, jumped to, set in the middle of
    // every pause, and saved as the cue sheet beside the source.
    void ToggleMarker();
    void PreviousMarker();
    void NextMarker();
    void FindPauses();
    void SaveMarkers();
    // Writes the parts between the markers as korvane-cli split writes them, in the
    // folder the user chooses.
    void SplitAtMarkers();
    void SetBeginAtCursor();
    void SetEndAtCursor();
    void ZoomIn();
    void ZoomOut();
    void UsingHelp();
    void About();

    // The hook through which the engine's long work reaches this window.
    WindowWorkHook& WorkHook() { return workHook_; }

    platform::HBITMAP backgroundBitmap = 0;
    Document document;
    // The file named on the command line, until it has been opened.
    std::string startFile;

private:
    // Opens the files handed over meanwhile, once the window is free for them.
    void OpenHandedOver();
    // Open source of a chosen file; a failure is told at once, or added to
    // `failed` to be told with others.
    void OpenChosenSource(const std::string& chosen, std::vector<Failure>* failed);

    // Save as, Append to, Set selection and Play source need a source.
    void EnableSourceCommands(bool enable);
    // Play target needs a target.
    void EnableTargetCommand(bool enable);
    // The caption: beyond the classic window it names the source.
    void ShowCaption();
    // Before the document's edits are lost (another source, Exit), asks whether to
    // save them: true when the work may go on.
    bool MaySetEditsAside();
    void OpenRecent(std::size_t index);
    // The File menu's items of the last files opened.
    void ShowRecentFiles();
    // The edit list's menu items as the document stands.
    void UpdateEditCommands();
    // The edit list changed: no selection, the overview and the caption anew.
    void EditsChanged();
    // Tells why the gain could not be changed (a cancel is told nothing).
    void ShowGainFailure(const Failure& failure);
    // Does what the key does in the overview.
    void OverviewKey(platform::ViewKey key);

    // The engine's long work shows the hourglass, repaints the window and gets the
    // progress box while this window lives.
    WindowWorkHook workHook_;
    InstalledHookScope hookScope_{&workHook_};

    // Commands running now (a dialog runs inside its command), and whether the
    // greeting of the first paint is over: a file handed over waits for both.
    std::unique_ptr<Overview> overview_;
    int commandDepth_ = 0;
    bool greeted_ = false;
    std::vector<std::string> handedOver_;
    RecentFiles recent_;
};

} // namespace korvane
