// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/EditorWindow.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/NewFile.h"
#include "engine/files/RegularFile.h"
#include "engine/frames/SaveFile.h"
#include "engine/frames/SplitWriter.h"
#include "engine/level/GainPlan.h"
#include "engine/support/MessageTexts.h"
#include "engine/support/PathParts.h"
#include "engine/support/Posix.h"
#include "engine/tracks/Pauses.h"
#include "platform/HandOver.h"
#include "platform/System.h"
#include "program/app/FirstStart.h"
#include "program/transfer/AppendTo.h"
#include "program/transfer/FailureMessages.h"
#include "program/transfer/FileDialogSettings.h"
#include "program/transfer/SaveAs.h"
#include "program/ui/AboutDialog.h"
#include "program/ui/GainDialog.h"
#include "program/ui/Help.h"
#include "program/ui/InformationPanel.h"
#include "program/ui/Overview.h"
#include "program/ui/Player.h"
#include "program/ui/SelectionDialog.h"
#include "resources/CommandNumbers.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace korvane {

using namespace platform;

namespace {

// The command table. A newcomer looking for what a menu command does starts here:
// the handler below calls the operation of ui/ or transfer/ that does the work.
const std::array<CommandEntry<EditorWindow>, 8> Commands{{
    {CM_OPEN_SOURCE, &EditorWindow::OpenSource},
    {CM_SAVE_AS, &EditorWindow::SaveAs},
    {CM_APPEND_TO, &EditorWindow::AppendTo},
    {CM_SET_SELECTION, &EditorWindow::SetSelection},
    {CM_PLAY_SOURCE, &EditorWindow::PlaySource},
    {CM_PLAY_TARGET, &EditorWindow::PlayTarget},
    {CM_USING_HELP, &EditorWindow::UsingHelp},
    {CM_ABOUT, &EditorWindow::About},
}};

// The commands only the window with the exact engine has in its menu.
const std::array<CommandEntry<EditorWindow>, 23> ExactCommands{{
    {CM_FADE_IN, &EditorWindow::FadeIn},
    {CM_GAIN, &EditorWindow::Gain},
    {CM_FADE_OUT, &EditorWindow::FadeOut},
    {CM_SPLIT_AT_MARKERS, &EditorWindow::SplitAtMarkers},
    {CM_MARKER, &EditorWindow::ToggleMarker},
    {CM_PREVIOUS_MARKER, &EditorWindow::PreviousMarker},
    {CM_NEXT_MARKER, &EditorWindow::NextMarker},
    {CM_FIND_PAUSES, &EditorWindow::FindPauses},
    {CM_SAVE_MARKERS, &EditorWindow::SaveMarkers},
    {CM_RECENT_1, &EditorWindow::OpenRecent1},
    {CM_RECENT_2, &EditorWindow::OpenRecent2},
    {CM_RECENT_3, &EditorWindow::OpenRecent3},
    {CM_RECENT_4, &EditorWindow::OpenRecent4},
    {CM_DELETE, &EditorWindow::DeleteSelection},
    {CM_UNDO, &EditorWindow::Undo},
    {CM_REDO, &EditorWindow::Redo},
    {CM_OVERVIEW, &EditorWindow::ShowOverview},
    {CM_STOP_PLAYING, &EditorWindow::StopPlaying},
    {CM_PLAY_AT_CURSOR, &EditorWindow::PlayAtCursor},
    {CM_SET_BEGIN, &EditorWindow::SetBeginAtCursor},
    {CM_SET_END, &EditorWindow::SetEndAtCursor},
    {CM_ZOOM_IN, &EditorWindow::ZoomIn},
    {CM_ZOOM_OUT, &EditorWindow::ZoomOut},
}};

const std::string DefaultPlayer = "xing_ply.exe";

// The folder the program was started in, before it moves into its own `folder`;
// the home folder when that was the program's own folder or cannot be told.
std::string StartFolder(const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error && !std::filesystem::equivalent(current, folder, error) && !current.empty())
        return current.string();
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string("/");
}

} // namespace

EditorWindow::EditorWindow(Window* parent, const std::string& title) : Window(parent, title)
{
    // An installed Korvane's first start gives the user a WIN.INI that works, before
    // anything is read from it, so that the first window is already the one it
    // chooses; the build tree has no default, so there the start is as it always was.
    WriteFirstProfile(GetWindowsDirectory(), system::InstalledDefaultProfile());

    // The frame rule is read from WIN.INI once, straight from the system: it is the
    // user's choice beside the player, and reading it changes nothing the user sees.
    document.frameMode = FrameModeOfSetting(
        system::ReadProfileString(GetWindowsDirectory() + "/WIN.INI", "Telvask", "Frames", "pattern", 255));
    // The window with the exact engine has the overview in its menu.
    const bool exact = !document.Classic();
    Attr.menu = LoadMenu(0, exact ? "MAIN_MENU_EXACT" : "MAIN_MENU");
    Attr.x = 50;
    Attr.y = 100;
    Attr.width = 400;
    Attr.height = 295;
    Attr.style = WS_SYSMENU | WS_MINIMIZEBOX;
    // The exact-frames window holds the overview under the panel and can be resized.
    if (exact) {
        Attr.style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
        Attr.height += SummaryRowsHeight;
    }
    backgroundBitmap = LoadBitmap(0, "BACKGROUND");

    // The program's folder is the current directory, and the work files lie in it.
    const std::string folder = GetWindowsDirectory();
    document.startFolder = StartFolder(folder);
    SetCurrentDirectory(folder);
    document.UseProgramFolder(folder);

    // The classic window plays through the player of WIN.INI and warns without one;
    // the other plays inside unless the user names a player there.
    document.PlayerCommand = GetProfileString("Telvask", "Player", document.Classic() ? DefaultPlayer : "", 255);
    if (document.Classic() && document.PlayerCommand == DefaultPlayer) {
        MessageBeep(0);
        MessageBox(nullptr, "Cannot read player variable out of WIN.INI ! Using default XING_PLY.EXE !", "Error",
                   MB_ICONHAND);
    }
}

EditorWindow::~EditorWindow()
{
    overview_.reset();
    korvane::StopPlaying();
}

std::span<const CommandEntry<EditorWindow>> EditorWindow::CommandTable() { return Commands; }
std::span<const CommandEntry<EditorWindow>> EditorWindow::ExactCommandTable() { return ExactCommands; }

std::string EditorWindow::GetClassName() { return DisplayName; }

void EditorWindow::GetWindowClass(WindowClass& windowClass)
{
    Window::GetWindowClass(windowClass);
    windowClass.icon = LoadIcon(0, "ICON");
}

void EditorWindow::SetupWindow()
{
    Window::SetupWindow();
    // One program per folder: beyond the classic window a second run hands its
    // file here.
    if (!document.Classic()) {
        ListenForHandOver(HandOverAddress(GetWindowsDirectory()),
                          [this](const std::string& file) { HandOverReceived(file); });
        // Files dropped on the window open as handed-over ones do.
        DragAcceptFiles(this, true);
        recent_.Load(GetWindowsDirectory());
        ShowRecentFiles();
        // One window: the overview lies under the panel.
        overview_ = std::make_unique<Overview>(this, document);
        overview_->Embed();
        ShowCaption();
    }
}

bool EditorWindow::HandleCommand(int id)
{
    ++commandDepth_;
    const bool handled = DispatchCommand<EditorWindow>(*this, Commands, id) ||
                         (!document.Classic() && DispatchCommand<EditorWindow>(*this, ExactCommands, id)) ||
                         Window::HandleCommand(id);
    --commandDepth_;
    OpenHandedOver();
    return handled;
}

void EditorWindow::FilesDropped(const std::vector<std::string>& files)
{
    // The last file dropped is the source at the end; each is opened in turn, so
    // that those that cannot be opened are told together.
    handedOver_.insert(handedOver_.end(), files.begin(), files.end());
    OpenHandedOver();
}

void EditorWindow::HandOverReceived(const std::string& file)
{
    BringToFront(this);
    if (!file.empty())
        handedOver_.push_back(file);
    OpenHandedOver();
}

void EditorWindow::OpenHandedOver()
{
    // A file arriving while a command runs (in its dialog or its progress box) must
    // not replace the source under that command's feet. The files waiting are
    // opened in turn and those that cannot be opened are told together, in one box.
    while (commandDepth_ == 0 && greeted_ && !handedOver_.empty()) {
        ++commandDepth_;
        // Edits not saved are asked about once for all the files waiting.
        if (!MaySetEditsAside())
            handedOver_.clear();
        std::vector<Failure> failed;
        while (!handedOver_.empty()) {
            const std::string file = handedOver_.front();
            handedOver_.erase(handedOver_.begin());
            OpenChosenSource(file, &failed);
        }
        ShowFailures(this, failed, document.Classic() ? FailedWork::Open : FailedWork::OpenBeside);
        --commandDepth_;
    }
}

void EditorWindow::Paint(HDC dc)
{
    PaintPanel(dc, backgroundBitmap, document);
    // A file named on the command line opens once the greeting is over.
    GreetAfterFirstPaint(this, document, [this] { OpenStartFile(); });
}

void EditorWindow::Repaint() { InvalidateRect(this, true); }

void EditorWindow::EnableSourceCommands(bool enable)
{
    HMENU menu = GetMenu(this);
    for (int command : {CM_SAVE_AS, CM_APPEND_TO, CM_SET_SELECTION, CM_PLAY_SOURCE})
        EnableMenuItem(menu, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
    if (!document.Classic())
        for (int command :
             {CM_OVERVIEW, CM_PLAY_AT_CURSOR, CM_SET_BEGIN, CM_SET_END, CM_ZOOM_IN, CM_ZOOM_OUT, CM_MARKER,
              CM_PREVIOUS_MARKER, CM_NEXT_MARKER, CM_FIND_PAUSES, CM_SAVE_MARKERS, CM_SPLIT_AT_MARKERS})
            EnableMenuItem(menu, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void EditorWindow::EnableTargetCommand(bool enable)
{
    EnableMenuItem(GetMenu(this), CM_PLAY_TARGET, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void EditorWindow::OpenSource()
{
    if (!MaySetEditsAside())
        return;
    // The dialog proposes the source's name; the document takes the chosen one only
    // once it is open.
    std::string chosen = document.sourceName;
    OPENFILENAME ofn = FileDialogSettings(this, MpegOpenPatternsOf(document), chosen, OFN_FILEMUSTEXIST);
    UseSourceFolder(ofn, document);
    if (!GetOpenFileName(ofn))
        return;
    OpenChosenSource(chosen);
}

void EditorWindow::OpenStartFile()
{
    if (!startFile.empty()) {
        ++commandDepth_;
        OpenChosenSource(std::exchange(startFile, std::string()));
        --commandDepth_;
    }
    greeted_ = true;
    OpenHandedOver();
}

void EditorWindow::OpenChosenSource(const std::string& chosen) { OpenChosenSource(chosen, nullptr); }

void EditorWindow::OpenChosenSource(const std::string& chosen, std::vector<Failure>* failed)
{
    const Done opened = document.OpenSource(chosen);
    if (opened.Failed(FailureKind::Cancelled))
        return;
    if (!opened && failed)
        failed->push_back(opened.Error());
    else if (!opened)
        ShowFailure(this, opened.Error(), document.Classic() ? FailedWork::Open : FailedWork::OpenBeside);
    // The classic window has no source after a failed open; the other keeps its own.
    EnableSourceCommands(!document.sourceName.empty());
    Repaint();
    if (overview_ && (opened || document.Classic()))
        overview_->SourceChanged();
    if (opened && !document.Classic()) {
        recent_.Add(document.sourceName);
        ShowRecentFiles();
    }
    ShowCaption();
    UpdateEditCommands();
}

void EditorWindow::ShowRecentFiles()
{
    HMENU menu = GetMenu(this);
    for (std::size_t i = 0; i < RecentFiles::Most; ++i) {
        const int command = CM_RECENT_1 + static_cast<int>(i);
        ModifyMenu(menu, command, recent_.Label(i));
        const bool listed = i < recent_.Names().size();
        if ((platform::MenuStates::State(menu, command) == 0) != listed)
            EnableMenuItem(menu, command, MF_BYCOMMAND | (listed ? MF_ENABLED : MF_GRAYED));
    }
}

void EditorWindow::OpenRecent(std::size_t index)
{
    if (index >= recent_.Names().size() || !MaySetEditsAside())
        return;
    // Copied first: opening puts the name at the list's head.
    const std::string name = recent_.Names()[index];
    OpenChosenSource(name);
}

void EditorWindow::OpenRecent1() { OpenRecent(0); }
void EditorWindow::OpenRecent2() { OpenRecent(1); }
void EditorWindow::OpenRecent3() { OpenRecent(2); }
void EditorWindow::OpenRecent4() { OpenRecent(3); }

void EditorWindow::ShowCaption()
{
    // Beyond the classic window the caption names the source, marked while the
    // document has edits not saved.
    if (document.Classic())
        return;
    const std::string mark = document.edits.Unsaved() ? " *" : "";
    SetWindowText(this, document.sourceName.empty() ? DisplayName
                                                    : PathBase(document.sourceName) + mark + " - " + DisplayName);
}

void EditorWindow::UpdateEditCommands()
{
    if (document.Classic())
        return;
    // The edit list's commands follow it; Set selection takes frames of the source,
    // so it waits until the document has no edits. Only a change is made.
    HMENU menu = GetMenu(this);
    auto set = [menu](int command, bool enable) {
        if ((platform::MenuStates::State(menu, command) == 0) != enable)
            EnableMenuItem(menu, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
    };
    const bool open = !document.sourceName.empty();
    set(CM_UNDO, open && document.edits.CanUndo());
    set(CM_REDO, open && document.edits.CanRedo());
    set(CM_DELETE, open);
    set(CM_FADE_IN, open);
    set(CM_FADE_OUT, open);
    set(CM_GAIN, open);
    set(CM_SET_SELECTION, open && !document.edits.Edited());
}

bool EditorWindow::MaySetEditsAside()
{
    if (document.Classic() || !document.edits.Unsaved())
        return true;
    switch (MessageBox(this, "The edits of " + document.sourceName + " are not saved. Save them first ?", "Information",
                       MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: SaveAs(); return !document.edits.Unsaved();
    case IDNO: return true;
    default: return false;
    }
}

bool EditorWindow::CanClose() { return MaySetEditsAside(); }

void EditorWindow::EditsChanged()
{
    document.ClearSelection();
    if (overview_)
        overview_->EditsChanged();
    ShowCaption();
    UpdateEditCommands();
}

void EditorWindow::DeleteSelection()
{
    const std::optional<SampleRange> selected = document.SelectionSamples();
    if (!selected || !document.edits.Delete(selected->begin, selected->end)) {
        MessageBeep(0);
        return;
    }
    // The markers in what was cut go with it; those after it move up.
    std::vector<std::int64_t> markers;
    for (std::int64_t marker : document.markers)
        if (marker < selected->begin)
            markers.push_back(marker);
        else if (marker >= selected->end)
            markers.push_back(marker - (selected->end - selected->begin));
    document.markers = std::move(markers);
    EditsChanged();
}

void EditorWindow::FadeIn()
{
    // A fade-in rises from silence at the start, over the selection from there.
    const std::optional<SampleRange> selected = document.SelectionSamples();
    if (!selected || selected->begin != 0 || !document.edits.SetFadeIn(selected->end)) {
        MessageBeep(0);
        return;
    }
    EditsChanged();
}

void EditorWindow::FadeOut()
{
    // A fade-out falls to silence at the end, over the selection that ends there.
    const std::optional<SampleRange> selected = document.SelectionSamples();
    if (!selected || selected->end != document.edits.Length() ||
        !document.edits.SetFadeOut(selected->end - selected->begin)) {
        MessageBeep(0);
        return;
    }
    EditsChanged();
}

void EditorWindow::ShowGainFailure(const Failure& failure)
{
    if (failure.Is(FailureKind::Cancelled))
        return;
    if (failure.words.empty()) {
        ShowFailure(this, failure, FailedWork::OpenBeside);
        return;
    }
    MessageBeep(0);
    MessageBox(this, "Cannot change the gain of " + document.sourceName + ": " + failure.words + " !", "Error",
               MB_ICONHAND);
}

void EditorWindow::Gain()
{
    // The selection, or without one the whole document.
    const std::optional<SampleRange> selected = document.SelectionSamples();
    const SampleRange range = selected ? *selected : SampleRange{0, document.edits.Length()};
    if (document.sourceName.empty() || range.Empty()) {
        MessageBeep(0);
        return;
    }
    const std::optional<GainRequest> request = RunGainDialog(this);
    if (!request)
        return;
    const int layer = document.Layer();
    const double stepDecibels = GainStepDecibels(layer);
    auto stepsText = [stepDecibels](int steps) {
        char text[64];
        std::snprintf(text, sizeof text, "%+d step%s (%+.1f dB)", steps, std::abs(steps) == 1 ? "" : "s",
                      steps * stepDecibels);
        return std::string(text);
    };
    int steps = 0;
    if (request->normalize) {
        // The loudness of what the document plays there now, edits and all.
        const Result<Loudness> loudness = document.MeasureEdited(range.begin, range.end);
        if (!loudness) {
            ShowGainFailure(loudness.Error());
            return;
        }
        if (loudness->Silent()) {
            MessageBox(this, "It is silent; its level is left as it is !", "Information", MB_ICONINFORMATION);
            return;
        }
        bool lowered = false;
        steps = NormalizeSteps(*loudness, request->value, layer, false, lowered);
        if (lowered)
            MessageBox(this, "Lowered to " + stepsText(steps) + " so that its true peak stays below -1 dBTP !",
                       "Information", MB_ICONINFORMATION);
    } else {
        steps = StepsForDecibels(request->value, layer);
    }
    // Every gain field stays within its range, with the changes made before.
    const Result<StepLimits> limits = document.GainLimits();
    if (!limits) {
        ShowGainFailure(limits.Error());
        return;
    }
    const auto [lowest, highest] = document.edits.GainStepsWithin(range.begin, range.end);
    const int held = std::max(std::min(steps, limits->loudest - highest), limits->quietest - lowest);
    if (held != steps)
        MessageBox(this,
                   "A change of " + stepsText(steps) + " would take a gain field past its " +
                       (steps > held ? "loudest" : "quietest") + "; limited to " + stepsText(held) +
                       ", the most that fits every frame !",
                   "Information", MB_ICONINFORMATION);
    if (!document.edits.AddGain(range.begin, range.end, held)) {
        MessageBeep(0);
        return;
    }
    EditsChanged();
}

void EditorWindow::Undo()
{
    if (document.edits.Undo())
        EditsChanged();
}

void EditorWindow::Redo()
{
    if (document.edits.Redo())
        EditsChanged();
}

void EditorWindow::SaveAs()
{
    const Done saved = korvane::SaveAs(this, document);
    ShowCaption();
    if (saved.Failed(FailureKind::Cancelled))
        return;
    EnableTargetCommand(saved.Ok());
    Repaint();
}

void EditorWindow::AppendTo()
{
    // Choosing the target probes its header into the panel's facts. With the exact
    // engine the panel goes on showing the source, done or refused: the source is
    // what the window works on, and Play target and korvane-cli tell the target.
    const HeaderInfo sourceHeader = document.header;
    const std::optional<FrameHeader> sourceFrame = document.shownFrame;
    // An edited document is added as it is edited: the whole of it as the selection.
    if (document.edits.Edited() && !document.Selection.IsActive()) {
        const Result<Saved> whole = document.SelectEdited({0, document.edits.Length()});
        if (!whole) {
            ShowFailure(this, whole.Error(), FailedWork::Selection, document.SelectionWorkFile);
            return;
        }
    }
    const TargetChoice choice = ChooseAppendTarget(this, document);
    if (choice == TargetChoice::Cancelled)
        return;
    if (!document.Classic()) {
        document.header = sourceHeader;
        document.shownFrame = sourceFrame;
    }
    EnableTargetCommand(choice == TargetChoice::Chosen);
    Repaint();
    if (choice == TargetChoice::Chosen)
        AppendToTarget(this, document);
}

void EditorWindow::SetSelection()
{
    RunSelectionDialog(this, document);
    if (overview_)
        overview_->Refresh();
}

void EditorWindow::ShowOverview()
{
    if (overview_ && !document.sourceName.empty())
        overview_->Open();
}

void EditorWindow::PlaySource() { StartPlayer(this, document, document.sourceName); }

void EditorWindow::PlayTarget()
{
    if (!document.targetName.empty())
        StartPlayer(this, document, document.targetName);
    else
        EnableTargetCommand(false);
}

void EditorWindow::StopPlaying() { korvane::StopPlaying(); }

void EditorWindow::OverviewKey(ViewKey key)
{
    if (overview_ && overview_->Loaded())
        overview_->KeyPressed(key, false);
}

void EditorWindow::PlayAtCursor() { OverviewKey(ViewKey::Play); }
void EditorWindow::ToggleMarker() { OverviewKey(ViewKey::Marker); }
void EditorWindow::PreviousMarker() { OverviewKey(ViewKey::PreviousMarker); }
void EditorWindow::NextMarker() { OverviewKey(ViewKey::NextMarker); }

void EditorWindow::FindPauses()
{
    // The pauses are found in the source; an edited document's timeline is another.
    if (document.sourceName.empty() || document.edits.Edited()) {
        MessageBeep(0);
        return;
    }
    OpenedFile source = OpenRegular(document.sourceName, OpenAccess::ReadOnly);
    if (!source.Ok()) {
        ShowFailure(this, Fail(FailureKind::CannotOpen, source.error, document.sourceName, FileRole::Source),
                    FailedWork::OpenBeside);
        return;
    }
    PauseSearch search;
    search.threads = 0;
    const Result<PauseFinding> found = korvane::FindPauses(source.file.Get(), search);
    if (!found) {
        MessageBeep(0);
        MessageBox(this, "Cannot find the pauses of " + document.sourceName + ": " + found.Error().words + " !",
                   "Error", MB_ICONHAND);
        return;
    }
    // A marker in the middle of each pause, where split --silence cuts.
    for (const Pause& pause : found->pauses)
        if (std::find(document.markers.begin(), document.markers.end(), pause.Middle()) == document.markers.end())
            document.markers.insert(std::upper_bound(document.markers.begin(), document.markers.end(), pause.Middle()),
                                    pause.Middle());
    if (overview_)
        overview_->Refresh();
}

void EditorWindow::SplitAtMarkers()
{
    // The markers lie on the source's timeline only while it has no edits.
    if (document.sourceName.empty() || document.markers.empty() || document.edits.Edited()) {
        MessageBeep(0);
        return;
    }
    const std::string stem = PathStem(document.sourceName), extension = PathExtension(document.sourceName);
    const SplitPlan plan = PlanMarkers(document.sourceFacts, document.markers, {document.sourceTags, stem});
    if (!plan.Ok()) {
        MessageBeep(0);
        MessageBox(this, "Cannot split " + document.sourceName + " at its markers: a marker lies at its start or end !",
                   "Error", MB_ICONHAND);
        return;
    }
    // The folder is asked as the name of the first part, which the dialog proposes.
    PartNames named = NameParts(plan.parts, "{stem}-{n:03}", "", extension);
    std::string first = named.names.empty() ? std::string() : named.names.front();
    OPENFILENAME ofn = FileDialogSettings(this, MpegSavePatternsOf(document), first, 0);
    UseSourceFolder(ofn, document);
    ofn.defExt = SaveExtensionOf(document);
    ofn.title = "Split at markers";
    if (!GetSaveFileName(ofn))
        return;
    const std::string folder = PathFolder(first);
    named = NameParts(plan.parts, "{stem}-{n:03}", folder, extension);
    OpenedFile source = OpenRegular(document.sourceName, OpenAccess::ReadOnly);
    if (!source.Ok()) {
        ShowFailure(this, Fail(FailureKind::CannotOpen, source.error, document.sourceName, FileRole::Source),
                    FailedWork::OpenBeside);
        return;
    }
    // Parts that are there already are replaced only when the user says so.
    bool replace = false;
    const std::optional<FileIdentity> spared = IdentityOf(source.file.Get());
    for (const std::string& name : named.names) {
        Done place = CheckPartPlace(name, replace, spared);
        if (place.Failed(FailureKind::Exists) && MessageBox(this, "File " + name + " already exists. Overwrite ?",
                                                            "Information", MB_YESNO | MB_ICONQUESTION) == IDYES) {
            replace = true;
            place = CheckPartPlace(name, replace, spared);
        }
        if (!place) {
            if (!place.Failed(FailureKind::Exists))
                ShowFailure(this, place.Error(), FailedWork::Save);
            return;
        }
    }
    SplitWritten written;
    const Done done = WriteSplit(document.sourceFacts, {source.file.Get(), document.sourceName}, plan.parts,
                                 named.names, folder, {.tags = true, .sourceTags = true, .replace = replace}, written);
    if (!done) {
        ShowFailure(this, done.Error(), FailedWork::Save);
        return;
    }
    for (const NamedLosses& lost : written.losses)
        ShowAttributesLost(this, lost.name, lost.losses);
}

void EditorWindow::SaveMarkers()
{
    if (document.sourceName.empty())
        return;
    const std::string sheet = document.MarkerSheetName();
    Placing placing = Placing::NewName;
    if (OpenRegular(sheet, OpenAccess::ReadOnly).Ok()) {
        if (MessageBox(this, "File " + sheet + " already exists. Overwrite ?", "Information",
                       MB_YESNO | MB_ICONQUESTION) == IDNO)
            return;
        placing = Placing::Replace;
    }
    const std::string text = document.MarkerSheetText();
    Result<NewFile> file = NewFile::Beside(sheet, placing);
    const int written = file ? korvane::WriteAll(file->Fd(), text.data(), text.size()) : 0;
    Result<Saved> placed = !file ? Result<Saved>(file.Error())
                           : written != 0
                               ? Result<Saved>(Fail(FailureKind::WriteFailed, written, sheet, FileRole::Output))
                               : PlaceSaved(*file, sheet);
    if (!placed) {
        Failure failure = placed.Error();
        failure.file = sheet;
        ShowFailure(this, failure, FailedWork::Save);
        return;
    }
    ShowAttributesLost(this, sheet, placed->attributesLost);
}
void EditorWindow::SetBeginAtCursor() { OverviewKey(ViewKey::SetBegin); }
void EditorWindow::SetEndAtCursor() { OverviewKey(ViewKey::SetEnd); }
void EditorWindow::ZoomIn() { OverviewKey(ViewKey::ZoomIn); }
void EditorWindow::ZoomOut() { OverviewKey(ViewKey::ZoomOut); }

void EditorWindow::UsingHelp() { ShowHelp(this); }

void EditorWindow::About() { ShowAbout(this); }

} // namespace korvane
