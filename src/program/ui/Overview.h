// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The overview of the source, with the exact engine: the level of the whole file
// against time with a time ruler, the selection as a band, the cursor and the play
// cursor. It is a second window the user points into: a click sets the cursor, a
// drag selects, Shift+click extends, B and N set the selection's begin and end at
// the cursor, the arrows move one frame, Page Up/Down five seconds, Home and End
// to the ends, Ctrl+wheel and +/- zoom, the wheel scrolls, Space plays and stops.
//
// Positions are samples of the decoded timeline (what a gapless player plays).
// The band is the document's selection: each change is made through the document,
// which writes it to the selection work file. Where the source cuts at samples the
// band keeps its samples; elsewhere it snaps to whole frames.

#include "engine/decode/Levels.h"
#include "engine/files/FileDescriptor.h"
#include "platform/Framework.h"
#include "platform/View.h"
#include "program/document/Document.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace korvane {

class Decoder;

class Overview final : public platform::ViewClient {
public:
    Overview(platform::Window* owner, Document& document);
    ~Overview();
    Overview(const Overview&) = delete;
    Overview& operator=(const Overview&) = delete;

    // Places the overview in the owner's window, under the panel, on the
    // document's source if there is one.
    void Embed();
    // Gives the overview the keys, its source shown (false, with the user told why,
    // when the source cannot be decoded).
    bool Open();
    bool IsOpen() const { return view_ != 0; }
    // Whether a source is shown.
    bool Loaded() const;
    void Show();
    // The source was replaced: the overview starts over on the new one.
    void SourceChanged();
    // The document's edits changed: the overview shows the edited document anew.
    void EditsChanged();
    // The status line's text: the cursor, the selection and the duration as times.
    std::string StatusText() const;

    // What the window shows, for the tests.
    std::int64_t Length() const { return length_; }
    long Rate() const { return rate_; }
    std::int64_t Cursor() const { return cursor_; }
    SampleRange Selection() const { return selection_; }
    std::int64_t ViewStart() const { return viewStart_; }
    double SamplesPerColumn() const { return perColumn_; }
    const LevelMap* Levels() const { return levels_.get(); }
    // Waits until the background work has ended: the levels built and the player's
    // decoder opened (tests and benchmarks).
    void WaitForLevels();
    // The first frame holding sample `sample`, with the source's frame numbers.
    std::int32_t FrameOfSample(std::int64_t sample) const;
    // The first sample of frame `frame` on the decoded timeline (may be negative
    // for the frames a decoder drops at the start).
    std::int64_t SampleOfFrame(std::int32_t frame) const;
    // The sample at column x and the column of a sample.
    std::int64_t SampleAt(int x) const;
    int ColumnOf(std::int64_t sample) const;

    // The view.
    void DrawView(platform::Canvas& canvas, int width, int height) override;
    void PointerPressed(int x, bool shift) override;
    void PointerDragged(int x) override;
    void PointerReleased(int x) override;
    void Wheel(int x, int steps, bool zoom) override;
    void KeyPressed(platform::ViewKey key, bool shift) override;
    void ViewClosed() override;

    // Has the window drawn anew.
    void Refresh();

private:
    // Shows the document's source from its start, or nothing.
    bool Load();
    void Unload();
    void StartLevels();
    void StopWork();
    // Any sample where the source cuts at samples; else the nearest frame start.
    std::int64_t Snap(std::int64_t sample, bool up) const;
    void MoveCursor(std::int64_t sample, bool extend);
    void SetSelection(SampleRange range);
    // Makes the band the document's selection; the band shows the document's
    // selection again afterwards, whether that worked or not.
    void CommitSelection();
    // The band from the document's selection, unless a drag is making a new one.
    void FollowDocument();
    void Zoom(double factor, int x);
    void KeepInView(std::int64_t sample);
    void ClampView();
    void TogglePlay();
    void StopPlayingHere();
    // The peak of samples [begin, end) of the edited document.
    float PeakOf(std::int64_t begin, std::int64_t end) const;
    std::size_t PullSound(float* out, std::size_t samples);
    // Scales `samples` frames of sound at `out`, from sample `at` of the document on,
    // by the document's gain changes there.
    void ApplyGain(float* out, std::int64_t at, std::size_t samples) const;

    platform::Window* owner_;
    Document& document_;
    platform::HVIEW view_ = 0;
    FileDescriptor source_;
    std::string sourceName_;

    long rate_ = 0;
    // The dB of one gain step of the source's layer.
    double gainStep_ = 1.5;
    int channels_ = 0;
    int frameSamples_ = 0;
    std::int64_t skip_ = 0; // samples of the first frames that a gapless decoder drops
    std::int64_t length_ = 0;

    static constexpr int ViewHeight = 200;
    int width_ = 600;
    int waveTop_ = 0;
    std::int64_t viewStart_ = 0;
    double perColumn_ = 1;

    std::int64_t cursor_ = 0;
    SampleRange selection_;
    bool dragging_ = false;
    std::int64_t anchor_ = 0;

    std::unique_ptr<LevelMap> levels_;
    std::atomic<bool> stopLevels_{false};
    std::thread levelWorker_;
    std::shared_ptr<Overview*> alive_;
    std::atomic<int> levelStage_{0};
    std::string levelError_;

    std::future<std::pair<std::unique_ptr<Decoder>, std::string>> playerOpening_;
    std::unique_ptr<Decoder> player_;
    std::int64_t playStart_ = 0, playAt_ = 0, playEnd_ = 0;
    std::int64_t decoderAt_ = 0; // the source sample the decoder reads next
    bool playing_ = false;
    int soundToken_ = 0;
};

} // namespace korvane
