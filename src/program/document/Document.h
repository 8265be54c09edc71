// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The open document: the source the window shows (its name, its decoded first
// header and its frames), the selection, the last target, the work files and the
// player command. The main window owns the one document of a run; every operation
// of the program works on it, and nothing else is mutable program-wide state.

#include "engine/files/FileIdentity.h"
#include "engine/frames/FrameEngine.h"
#include "engine/frames/SaveFile.h"
#include "engine/level/FrameGain.h"
#include "engine/level/Loudness.h"
#include "engine/mpeg/HeaderInfo.h"
#include "engine/tracks/PartTags.h"
#include "program/document/EditList.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// The application's name, the main window's title and class name, and the caption
// of the version and help messages.
inline const std::string DisplayName = "Korvane";

// The names of the work files: the current selection, and an append being built.
inline constexpr const char* SelectionWorkName = "tlvtmp01.m1a";
inline constexpr const char* AppendWorkName = "tlvtmp00.m1a";

// A range of frame numbers; (-1, -1) is no selection.
struct FrameRange {
    std::int32_t first = -1;
    std::int32_t last = -1;
    bool IsActive() const { return first != -1 && last != -1; }
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// Samples [begin, end) of the timeline a gapless decoder plays; begin == end is none.
struct SampleRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool Empty() const { return end <= begin; }
    friend bool operator==(const SampleRange&, const SampleRange&) = default;
};

// The frame rule of the setting `Frames` of WIN.INI: "exact" (in any letter case)
// chooses the exact engine, anything else the pattern rule.
FrameMode FrameModeOfSetting(const std::string& value);

// Whether the rule the user chose keeps the window as the program always was: the
// byte-pattern rule's, which offers nothing beyond what it always did. Every later
// feature of the window (the overview, times, hand-over, the inner player ...) is
// the other window's.
inline bool ClassicWindow(FrameMode mode) { return mode == FrameMode::Pattern; }

struct Document {
    // The frame rule every operation on the document runs on, as the user chose it
    // in WIN.INI, read once at start. Nothing else asks it: the window asks
    // Classic(), and the commands ask the source's facts what it can do.
    FrameMode frameMode = FrameMode::Pattern;

    // Whether this is the classic window (ClassicWindow).
    bool Classic() const { return ClassicWindow(frameMode); }

    // The source; empty when none is open.
    std::string sourceName;
    // The source's facts by the document's frame rule: what Extract needs.
    FrameFacts sourceFacts;
    // The source as it was when it was analysed: a later extraction that finds it
    // otherwise does not trust the facts.
    std::optional<FileState> sourceState;
    // The source's tag texts (title, artist ...), where its rule reads tags.
    TagTexts sourceTags;
    // The first frame header of the last file probed, and that file's size.
    HeaderInfo header;
    // With the exact engine, the first audio frame of the file last probed: its own
    // sampling rate and bit rate, which MPEG-2 and 2.5 take from tables of their own.
    std::optional<FrameHeader> shownFrame;
    std::int32_t FrameCount = 0;
    std::int32_t firstFrame = 0;
    std::int32_t lastFrame = 0;
    // The selection: its frames, and where the source cuts at samples the samples
    // it holds exactly (empty when it is its frames' samples). The work file holds
    // what these say; change them through Select and ClearSelection.
    FrameRange Selection;
    SampleRange SelectedSamples;

    // The edits of the source (the exact-frames window's edit list): what of the
    // source's played timeline the document keeps. Opening a source resets it.
    EditList edits;

    // The markers: samples of the document's timeline, in order. Opening a source
    // takes those of the cue sheet beside it (take.cue beside take.mp3), if any.
    std::vector<std::int64_t> markers;
    // The cue sheet beside the source, where the markers are saved and loaded.
    std::string MarkerSheetName() const;
    // Sets a marker at `sample`, or removes the one within `near` samples of it;
    // true when one was set.
    bool ToggleMarker(std::int64_t sample, std::int64_t near);
    // The cue sheet of the markers: one track from the start and one at each marker.
    std::string MarkerSheetText() const;
    // Takes the markers from the cue sheet beside the source; none when it has none
    // or cannot be read.
    void LoadMarkers();

    // The file last written by Save as or chosen by Append to; empty when none.
    std::string targetName;
    // The facts of the target Append to chose, by the document's frame rule.
    FrameFacts targetFacts;

    // The work files. They lie in the program's folder for the whole run and are
    // always opened by their full names, so that a file dialog that moves the
    // current directory cannot make the program read another file of the same name.
    std::string SelectionWorkFile = SelectionWorkName;
    std::string AppendWorkFile = AppendWorkName;

    // The player's command line, without the file to play, and the WIN.INI it is
    // read from.
    std::string PlayerCommand;
    std::string ProfileFile = "WIN.INI";

    // The folder the program was started in, where the first file dialog opens
    // beyond the classic window.
    std::string startFolder;

    // True once the About dialog has greeted the user at the first paint.
    bool aboutShown = false;

    // Puts the work files into the program's folder, where WIN.INI lies too.
    void UseProgramFolder(const std::string& folder);

    // Makes `name` the source: no selection, then the header probed and, for a
    // recognised file, the frames counted, by the document's frame rule. A file
    // that is not an MPEG-1 audio file leaves no source (and its size in the
    // header) in the classic window; the other keeps the open document whole. The document keeps its source until the new one is counted, since
    // the window paints it meanwhile, and keeps it for good when the user cancels
    // the count. A file that gives no source fails as NotMpeg (with the rule's
    // words), NotRegular (a pipe, a device or a socket, never opened for reading) or
    // ReadFailed (with the system's reason), each naming the file; a count the user
    // stops fails as Cancelled and changes nothing.
    Done OpenSource(const std::string& name);

    // Probes `targetName` for a frame header into `header`. Done when it holds one;
    // otherwise `targetName` is emptied and the failure says why, as OpenSource's
    // does. A probe the user cancels (Cancelled) changes nothing.
    Done ProbeTarget();

    // Writes frames first..last of the source into the selection work file, by the
    // document's frame rule. The source is opened once for it, and the work file is
    // written beside itself and put in place only when it holds the whole range: a
    // failure or a cancel leaves the work file as it was. A source that no longer
    // holds frame `last` (shortened since it was counted) is a failure (EndedEarly).
    // With exact frames a Layer III selection may hold `samples`, [from, to) of the
    // timeline a listener hears, exactly: the work file then holds the frames of
    // first..last that hold them, with the delay and padding that make a gapless
    // decoder play just those samples. A failure names its file: the source, or the
    // work file.
    Result<Saved> ExtractSelection(std::int32_t first, std::int32_t last,
                                   std::optional<std::pair<std::int64_t, std::int64_t>> samples = std::nullopt) const;

    // Writes samples [from, to) of the edited document (the whole of it by default)
    // onto `output`, a new file, as korvane-cli cut writes the parts it keeps (one
    // plan of segments of the source, the frames before each Layer III seam
    // re-packed), through the source opened anew and checked to be as it was
    // analysed.
    Result<Saved> WriteEdited(NewFile& output, const std::string& outputName, std::int64_t from = 0,
                              std::int64_t to = INT64_MAX) const;
    // Writes the whole edited document onto `output` as Save as keeps it: as
    // WriteEdited does, but a document that is its whole source with one gain
    // change over all of it as korvane-cli gain writes that change (the source's
    // tags and header frame as they were, mp3gain's undo record in its APEv2 tag).
    Result<Saved> WriteDocument(NewFile& output, const std::string& outputName) const;

    // What a gain change may be: the steps by which every gain field of the source
    // can be made louder or quieter (FrameGain.h), read from its frames.
    Result<StepLimits> GainLimits() const;
    // The loudness of samples [from, to) of the edited document as a gapless
    // decoder plays them, with every edit made so far (korvane-cli loudness).
    Result<Loudness> MeasureEdited(std::int64_t from, std::int64_t to) const;
    // The layer of the source's first audio frame (0 without one).
    int Layer() const;
    // Makes samples [from, to) of the edited document the selection, written to the
    // work file by WriteEdited; the selection only once that worked.
    Result<Saved> SelectEdited(SampleRange edited);

    // Makes frames first..last, or where the source cuts at samples and `samples`
    // is not empty exactly those samples (the frames that hold them), the selection:
    // written to the work file by ExtractSelection, and the selection only once that
    // worked. A failure leaves no selection; a cancel leaves the selection as it was.
    Result<Saved> Select(FrameRange frames, SampleRange samples = {});
    // No selection; the work file keeps what it holds.
    void ClearSelection();
    // The selection as samples of the played timeline: its samples, or else the
    // samples of its frames; nothing without a selection or a clock.
    std::optional<SampleRange> SelectionSamples() const;

    // What the source can do (FrameEngine.h): its clock, where its rule tells times.
    std::optional<SourceClock> Clock() const { return ClockOf(sourceFacts); }
    bool CutsAtSamples() const { return korvane::CutsAtSamples(sourceFacts); }
    // The samples of frames first..last, clamped to what a decoder plays.
    SampleRange SamplesOfFrames(std::int32_t first, std::int32_t last) const;
};

} // namespace korvane
