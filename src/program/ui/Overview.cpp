// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/Overview.h"

#include "engine/decode/Decoder.h"
#include "engine/files/RegularFile.h"
#include "engine/level/FrameGain.h"
#include "engine/support/ClockTimes.h"
#include "engine/support/PathParts.h"
#include "program/transfer/FailureMessages.h"
#include "program/ui/Player.h"
#include "program/ui/SelectionDialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

namespace korvane {

using namespace platform;

namespace {

const Rgb Background{0xFF, 0xFF, 0xFF};
const Rgb RulerFace{0xC0, 0xC0, 0xC0};
const Rgb RulerText{0x00, 0x00, 0x00};
const Rgb Wave{0x00, 0x00, 0x80};
const Rgb WaveSelected{0xFF, 0xFF, 0xFF};
const Rgb Band{0x00, 0x00, 0x80};
const Rgb CenterLine{0xC0, 0xC0, 0xC0};
const Rgb CursorColor{0xC0, 0x00, 0x00};
const Rgb PlayColor{0x00, 0x80, 0x00};
const Rgb MarkerColor{0xFF, 0x80, 0x00};

// Asked once, on the window's thread: the system answers by reading a file of its
// own, which a background thread would hold open while a command runs.
unsigned WorkerThreads()
{
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return threads;
}

// A step of the ruler a label apart: the first of these (in milliseconds) that
// leaves room for a label.
constexpr std::array<std::int64_t, 17> RulerSteps{1,    2,    5,    10,    20,    50,    100,    200,   500,
                                                  1000, 2000, 5000, 10000, 30000, 60000, 300000, 600000};

} // namespace

Overview::Overview(Window* owner, Document& document) : owner_(owner), document_(document) {}

Overview::~Overview()
{
    StopWork();
    if (view_)
        CloseView(view_);
}

bool Overview::Loaded() const { return !sourceName_.empty(); }

void Overview::Embed()
{
    if (!view_)
        view_ = EmbedView(owner_, *this, ViewHeight);
    SourceChanged();
}

bool Overview::Open()
{
    if (!Loaded() && !Load())
        return false;
    Show();
    return true;
}

bool Overview::Load()
{
    Unload();
    const std::optional<SourceClock> clock = document_.Clock();
    if (!view_ || document_.sourceName.empty() || !clock)
        return false;
    OpenedFile opened = OpenRegular(document_.sourceName, OpenAccess::ReadOnly);
    // Only the stream's format is read here: the window does not wait for a walk
    // over the file, whose frames the exact engine has counted already.
    Result<std::unique_ptr<Decoder>> decoding =
        opened.Ok() ? Decoder::Open(opened.file.Get(), Walk::None) : RefusedBecause(std::strerror(opened.error));
    if (!decoding) {
        MessageBeep(0);
        MessageBox(owner_, "Cannot show " + document_.sourceName + ": " + decoding.Error().words + " !", "Error",
                   MB_ICONHAND);
        return false;
    }
    std::unique_ptr<Decoder> decoder = std::move(*decoding);
    source_ = std::move(opened.file);
    sourceName_ = document_.sourceName;
    rate_ = decoder->Rate();
    channels_ = decoder->Channels();
    frameSamples_ = clock->frameSamples;
    gainStep_ = GainStepDecibels(document_.Layer());
    // A decoder plays every frame's samples but those the LAME frame's delay and
    // padding declare, with its own delay in both.
    skip_ = clock->skip;
    // The overview shows the edited document: what its edit list keeps.
    length_ = document_.edits.Length();
    perColumn_ = std::max(1.0, static_cast<double>(length_) / width_);
    FollowDocument();
    StartLevels();
    Refresh();
    return true;
}

void Overview::Unload()
{
    StopWork();
    source_.Close();
    sourceName_.clear();
    levels_.reset();
    // A message of the file shown before is not the next file's.
    levelError_.clear();
    length_ = 0;
    cursor_ = 0;
    selection_ = {};
    viewStart_ = 0;
    perColumn_ = 1;
}

void Overview::Show()
{
    if (view_)
        ShowView(view_);
}

void Overview::SourceChanged()
{
    if (!view_)
        return;
    if (!Load()) {
        Unload();
        Refresh();
    }
}

void Overview::EditsChanged()
{
    if (!Loaded())
        return;
    StopPlayingHere();
    length_ = document_.edits.Length();
    cursor_ = std::min(cursor_, length_);
    perColumn_ = std::max(1.0, static_cast<double>(length_) / std::max(width_, 1));
    ClampView();
    FollowDocument();
    Refresh();
}

void Overview::StopPlayingHere()
{
    if (playing_) {
        StopSound();
        playing_ = false;
    }
}

float Overview::PeakOf(std::int64_t begin, std::int64_t end) const
{
    if (!document_.edits.Edited())
        return levels_->Peak(begin, end);
    // Each piece of one gain at its level; a peak past full scale is drawn at it.
    float peak = 0;
    for (const GainSpan& piece : document_.edits.GainPieces(begin, end)) {
        const auto factor = static_cast<float>(std::pow(10.0, piece.steps * gainStep_ / 20));
        for (const KeptSpan& span : document_.edits.SourceSpans(piece.from, piece.to))
            peak = std::max(peak, levels_->Peak(span.from, span.to) * factor);
    }
    return std::min(peak, 1.0f);
}

void Overview::ApplyGain(float* out, std::int64_t at, std::size_t samples) const
{
    const auto channels = static_cast<std::size_t>(channels_);
    for (const GainSpan& piece : document_.edits.GainPieces(at, at + static_cast<std::int64_t>(samples))) {
        if (piece.steps == 0)
            continue;
        const auto factor = static_cast<float>(std::pow(10.0, piece.steps * gainStep_ / 20));
        float* const first = out + static_cast<std::size_t>(piece.from - at) * channels;
        float* const last = out + static_cast<std::size_t>(piece.to - at) * channels;
        for (float* sample = first; sample < last; ++sample)
            *sample = std::clamp(*sample * factor, -1.0f, 1.0f);
    }
}

void Overview::ViewClosed()
{
    // The backend has closed the view itself.
    view_ = 0;
    Unload();
}

void Overview::StartLevels()
{
    playerOpening_ = std::async(std::launch::async, [fd = source_.Get()] {
        Result<std::unique_ptr<Decoder>> decoder = Decoder::Open(fd);
        return decoder ? std::pair{std::move(*decoder), std::string()}
                       : std::pair{std::unique_ptr<Decoder>(), decoder.Error().words};
    });
    levels_ = std::make_unique<LevelMap>(length_);
    stopLevels_ = false;
    levelStage_ = 0;
    alive_ = std::make_shared<Overview*>(this);
    std::weak_ptr<Overview*> alive = alive_;
    const int fd = source_.Get();
    LevelMap* map = levels_.get();
    const unsigned threads = WorkerThreads();
    // The worker tells the window's thread to draw what has come; a message that
    // arrives after the overview has gone finds nobody.
    levelWorker_ = std::thread([this, fd, map, threads, alive] {
        BuildLevels(fd, *map, threads, stopLevels_, [this, alive](const Result<LevelStage>& stage) {
            // 2 once refined, 3 once failed.
            if (!stage || *stage == LevelStage::Refined)
                levelStage_ = stage ? 2 : 3;
            const std::string error = stage ? std::string() : stage.Error().words;
            const bool failed = !stage;
            PostToWindowThread([alive, error, failed] {
                if (std::shared_ptr<Overview*> self = alive.lock()) {
                    if (failed)
                        (*self)->levelError_ = error;
                    (*self)->Refresh();
                }
            });
        });
    });
}

void Overview::WaitForLevels()
{
    if (levelWorker_.joinable())
        levelWorker_.join();
    if (playerOpening_.valid())
        playerOpening_.wait();
}

void Overview::StopWork()
{
    stopLevels_ = true;
    if (levelWorker_.joinable())
        levelWorker_.join();
    alive_.reset();
    if (playing_) {
        StopSound();
        playing_ = false;
    }
    ReleaseSound(soundToken_);
    if (playerOpening_.valid())
        playerOpening_.wait();
    playerOpening_ = {};
    player_.reset();
}

void Overview::Refresh()
{
    if (!view_)
        return;
    UpdateView(view_);
    SetStatusText(owner_, StatusText());
}

std::string Overview::StatusText() const
{
    if (!Loaded())
        return {};
    const int rate = static_cast<int>(rate_);
    std::string text = "Cursor " + SampleTimeText(cursor_, rate) + "   Selection ";
    text += selection_.Empty() ? std::string("none") : SampleTimesText(selection_, rate);
    return text + "   Duration " + SampleTimeText(length_, rate);
}

std::int32_t Overview::FrameOfSample(std::int64_t sample) const
{
    if (frameSamples_ <= 0)
        return 0;
    const std::int64_t frame = (sample + skip_) / frameSamples_ + 1;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, 1, std::max(document_.FrameCount, 1)));
}

std::int64_t Overview::SampleOfFrame(std::int32_t frame) const
{
    return std::int64_t{frame - 1} * frameSamples_ - skip_;
}

std::int64_t Overview::SampleAt(int x) const
{
    const auto sample = static_cast<std::int64_t>(std::llround(static_cast<double>(viewStart_) + x * perColumn_));
    return std::clamp<std::int64_t>(sample, 0, length_);
}

int Overview::ColumnOf(std::int64_t sample) const
{
    return static_cast<int>(std::floor(static_cast<double>(sample - viewStart_) / perColumn_));
}

std::int64_t Overview::Snap(std::int64_t sample, bool up) const
{
    sample = std::clamp<std::int64_t>(sample, 0, length_);
    if (document_.CutsAtSamples() || frameSamples_ <= 0)
        return sample;
    const std::int64_t frames = (sample + skip_ + (up ? frameSamples_ - 1 : 0)) / frameSamples_;
    return std::clamp<std::int64_t>(frames * frameSamples_ - skip_, 0, length_);
}

void Overview::FollowDocument()
{
    if (!dragging_)
        selection_ = document_.SelectionSamples().value_or(SampleRange{});
}

void Overview::SetSelection(SampleRange range)
{
    if (range.end < range.begin)
        std::swap(range.begin, range.end);
    range.begin = Snap(range.begin, false);
    range.end = Snap(range.end, true);
    selection_ = range;
}

void Overview::CommitSelection()
{
    if (selection_.Empty()) {
        document_.ClearSelection();
        return;
    }
    // The frames that hold the band's samples; where the source cuts at samples the
    // work file holds the samples themselves.
    const FrameRange frames{FrameOfSample(selection_.begin), FrameOfSample(selection_.end - 1)};
    if (document_.SelectionSamples() == selection_ && (document_.edits.Edited() || frames == document_.Selection))
        return;
    // In an edited document the band lies on the edited timeline, which the
    // document maps onto the source.
    const Result<Saved> written =
        document_.edits.Edited() ? document_.SelectEdited(selection_)
                                 : document_.Select(frames, document_.CutsAtSamples() ? selection_ : SampleRange{});
    if (written.Ok() && !written->warning.empty())
        MessageBox(owner_, SelectionWarningText(written->warning), "Information", MB_ICONINFORMATION);
    if (!written.Ok() && !written.Failed(FailureKind::Cancelled))
        ShowFailure(owner_, written.Error(), FailedWork::Selection, document_.SelectionWorkFile);
    // A band the work file does not hold is not shown.
    FollowDocument();
}

void Overview::MoveCursor(std::int64_t sample, bool extend)
{
    const std::int64_t from = cursor_;
    cursor_ = std::clamp<std::int64_t>(sample, 0, length_);
    if (extend) {
        // Shift extends the selection (or makes one from the old cursor) to the cursor.
        SampleRange range = selection_.Empty() ? SampleRange{from, cursor_} : selection_;
        if (!selection_.Empty()) {
            if (cursor_ < selection_.begin ||
                std::llabs(cursor_ - selection_.begin) < std::llabs(cursor_ - selection_.end))
                range.begin = cursor_;
            else
                range.end = cursor_;
        }
        SetSelection(range);
        CommitSelection();
    }
    KeepInView(cursor_);
    Refresh();
}

void Overview::KeepInView(std::int64_t sample)
{
    const double shown = perColumn_ * width_;
    const auto at = static_cast<double>(sample), start = static_cast<double>(viewStart_);
    if (at < start || at >= start + shown)
        viewStart_ = static_cast<std::int64_t>(at - shown / 2);
    ClampView();
}

void Overview::ClampView()
{
    const double most = std::max(1.0, static_cast<double>(length_) / std::max(width_, 1));
    const double least = std::max(1.0 / 16, static_cast<double>(std::max(frameSamples_, 1)) / std::max(width_, 1));
    perColumn_ = std::clamp(perColumn_, std::min(least, most), most);
    const auto shown = static_cast<std::int64_t>(perColumn_ * width_);
    viewStart_ = std::clamp<std::int64_t>(viewStart_, 0, std::max<std::int64_t>(0, length_ - shown));
}

void Overview::Zoom(double factor, int x)
{
    const std::int64_t fixed = SampleAt(x);
    perColumn_ /= factor;
    ClampView();
    viewStart_ = static_cast<std::int64_t>(static_cast<double>(fixed) - x * perColumn_);
    ClampView();
    Refresh();
}

void Overview::PointerPressed(int x, bool shift)
{
    if (!Loaded())
        return;
    FollowDocument();
    if (shift) {
        MoveCursor(SampleAt(x), true);
        return;
    }
    dragging_ = true;
    anchor_ = SampleAt(x);
    cursor_ = anchor_;
    Refresh();
}

void Overview::PointerDragged(int x)
{
    if (!Loaded())
        return;
    if (!dragging_)
        return;
    cursor_ = SampleAt(x);
    SetSelection({anchor_, cursor_});
    Refresh();
}

void Overview::PointerReleased(int x)
{
    if (!Loaded())
        return;
    if (!dragging_)
        return;
    dragging_ = false;
    cursor_ = SampleAt(x);
    // A click without a drag sets the cursor only and leaves no selection.
    if (cursor_ == anchor_)
        selection_ = {};
    else
        SetSelection({anchor_, cursor_});
    CommitSelection();
    Refresh();
}

void Overview::Wheel(int x, int steps, bool zoom)
{
    if (!Loaded())
        return;
    if (zoom) {
        Zoom(std::pow(2.0, steps), x);
        return;
    }
    viewStart_ -= static_cast<std::int64_t>(steps * perColumn_ * width_ / 8);
    ClampView();
    Refresh();
}

void Overview::KeyPressed(ViewKey key, bool shift)
{
    if (!Loaded())
        return;
    FollowDocument();
    const std::int64_t frame = std::max(frameSamples_, 1);
    const std::int64_t fiveSeconds = rate_ * 5;
    switch (key) {
    case ViewKey::Left: MoveCursor(cursor_ - frame, shift); break;
    case ViewKey::Right: MoveCursor(cursor_ + frame, shift); break;
    case ViewKey::PageUp: MoveCursor(cursor_ - fiveSeconds, shift); break;
    case ViewKey::PageDown: MoveCursor(cursor_ + fiveSeconds, shift); break;
    case ViewKey::Home: MoveCursor(0, shift); break;
    case ViewKey::End: MoveCursor(length_, shift); break;
    case ViewKey::ZoomIn: Zoom(2, ColumnOf(cursor_)); break;
    case ViewKey::ZoomOut: Zoom(0.5, ColumnOf(cursor_)); break;
    case ViewKey::SetBegin:
    case ViewKey::SetEnd: {
        // B and N move one end of the band to the cursor; the other end stays, or
        // is the source's end or start when there is no band yet.
        SampleRange range = selection_.Empty() ? SampleRange{0, length_} : selection_;
        if (key == ViewKey::SetBegin)
            range.begin = cursor_;
        else
            range.end = cursor_;
        SetSelection(range);
        CommitSelection();
        Refresh();
        break;
    }
    case ViewKey::Play: TogglePlay(); break;
    case ViewKey::Marker:
        // M sets a marker at the cursor, or removes the one there (within a frame).
        document_.ToggleMarker(cursor_, std::max(frameSamples_, 1) - 1);
        Refresh();
        break;
    case ViewKey::PreviousMarker:
    case ViewKey::NextMarker: {
        const std::vector<std::int64_t>& markers = document_.markers;
        if (key == ViewKey::NextMarker) {
            const auto next = std::upper_bound(markers.begin(), markers.end(), cursor_);
            if (next != markers.end())
                MoveCursor(*next, shift);
        } else {
            const auto next = std::lower_bound(markers.begin(), markers.end(), cursor_);
            if (next != markers.begin())
                MoveCursor(*std::prev(next), shift);
        }
        break;
    }
    case ViewKey::Close:
        // Escape stops what the overview plays; the overview stays, part of the window.
        if (playing_)
            TogglePlay();
        break;
    }
}

void Overview::TogglePlay()
{
    if (playing_) {
        // Space while the sound plays stops it, and the cursor stays where the sound
        // was; once the sound has ended by itself, Space plays anew.
        const bool sounding = SoundPlaying();
        const std::int64_t heard = std::min(playStart_ + SoundPosition(), playEnd_);
        StopSound();
        playing_ = false;
        if (sounding) {
            cursor_ = heard;
            Refresh();
            return;
        }
    }
    // A drag leaves the cursor at the band's end: that is in the band too.
    const bool inSelection = !selection_.Empty() && selection_.begin <= cursor_ && cursor_ <= selection_.end;
    playStart_ = inSelection ? selection_.begin : cursor_;
    playEnd_ = inSelection ? selection_.end : length_;
    if (playStart_ >= playEnd_)
        return;
    // The decoder that plays has walked the file in the background since the window
    // opened, so that its seeks land on their sample; the first Space may wait for it.
    std::string error;
    if (!player_ && playerOpening_.valid())
        std::tie(player_, error) = playerOpening_.get();
    decoderAt_ = document_.edits.SourceSample(playStart_);
    if (player_ && !player_->Seek(decoderAt_))
        error = player_->ErrorText(), player_.reset();
    // The program plays one sound at a time: this one stops any other.
    if (player_)
        soundToken_ = TakeSound([this] { playing_ = false; });
    if (player_ && StartSound(
                       static_cast<int>(rate_), channels_,
                       [this](float* out, std::size_t samples) { return PullSound(out, samples); }, error)) {
        playAt_ = playStart_;
        playing_ = true;
        Refresh();
        return;
    }
    MessageBeep(0);
    MessageBox(owner_, "Cannot play the sound: " + error, "Error", MB_ICONHAND);
}

std::size_t Overview::PullSound(float* out, std::size_t samples)
{
    if (!player_)
        return 0;
    // The sound of the edited document: each part kept in turn, the decoder moved
    // on to the next part where one ends.
    std::size_t given = 0;
    while (given < samples && playAt_ < playEnd_) {
        const std::vector<KeptSpan> spans = document_.edits.SourceSpans(playAt_, playEnd_);
        if (spans.empty())
            break;
        if (spans.front().from != decoderAt_) {
            if (!player_->Seek(spans.front().from))
                break;
            decoderAt_ = spans.front().from;
        }
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(spans.front().Length(), static_cast<std::int64_t>(samples - given)));
        const std::size_t got = player_->Read(out + given * static_cast<std::size_t>(channels_), want);
        // The document's gain changes are heard as Save as writes them.
        ApplyGain(out + given * static_cast<std::size_t>(channels_), playAt_, got);
        given += got;
        playAt_ += static_cast<std::int64_t>(got);
        decoderAt_ += static_cast<std::int64_t>(got);
        if (got < want)
            break;
    }
    Refresh();
    return given;
}

void Overview::DrawView(Canvas& canvas, int width, int height)
{
    if (!Loaded()) {
        // No source yet: the room the overview will take, and what fills it.
        canvas.FillRect(0, 0, width, height, RulerFace);
        canvas.DrawText(8, 8, "Open a source (Ctrl+O) to see its overview here.", RulerText);
        return;
    }
    FollowDocument();
    if (width != width_ && width > 0) {
        // The view keeps its start and its scale of the whole when it is resized.
        const bool whole = perColumn_ * width_ >= static_cast<double>(length_);
        width_ = width;
        if (whole)
            perColumn_ = static_cast<double>(length_) / width_;
        ClampView();
    }
    const int rulerHeight = canvas.TextHeight() + 6;
    waveTop_ = rulerHeight;
    canvas.FillRect(0, 0, width, height, Background);

    // The ruler: a tick each step, labelled with the time, the step chosen so that
    // labels do not meet.
    canvas.FillRect(0, 0, width, rulerHeight, RulerFace);
    const double msPerColumn = perColumn_ * 1000.0 / static_cast<double>(std::max<long>(rate_, 1));
    const int labelRoom = canvas.TextWidth("0:00:00.000") + 8;
    std::int64_t step = RulerSteps.back();
    for (std::int64_t s : RulerSteps)
        if (static_cast<double>(s) / msPerColumn >= labelRoom) {
            step = s;
            break;
        }
    const std::int64_t firstMs = viewStart_ * 1000 / std::max<long>(rate_, 1) / step * step;
    for (std::int64_t ms = firstMs;; ms += step) {
        const int x = ColumnOf(ms * rate_ / 1000);
        if (x >= width)
            break;
        if (x < 0)
            continue;
        canvas.FillRect(x, rulerHeight - 5, 1, 5, RulerText);
        canvas.DrawText(x + 2, 1, ClockText(ms), RulerText);
    }

    // The band, under the wave.
    const int waveHeight = std::max(height - rulerHeight, 2);
    if (!selection_.Empty()) {
        const int left = std::max(ColumnOf(selection_.begin), 0);
        const int right = std::min(ColumnOf(selection_.end - 1) + 1, width);
        if (right > left)
            canvas.FillRect(left, rulerHeight, right - left, waveHeight, Band);
    }
    const int middle = rulerHeight + waveHeight / 2;
    canvas.FillRect(0, middle, width, 1, CenterLine);

    // The wave: the peak of each column's samples, up and down from the middle, a
    // full-scale peak a pixel short of the band's half.
    const int halfHeight = waveHeight / 2 - 1;
    if (levels_) {
        for (int x = 0; x < width; ++x) {
            const std::int64_t begin = viewStart_ + static_cast<std::int64_t>(x * perColumn_);
            const std::int64_t end = std::max(begin + 1, viewStart_ + static_cast<std::int64_t>((x + 1) * perColumn_));
            if (begin >= length_)
                break;
            const float peak = PeakOf(begin, end);
            const int half = static_cast<int>(std::lround(peak * static_cast<float>(halfHeight)));
            if (half <= 0)
                continue;
            const bool selected = !selection_.Empty() && begin < selection_.end && end > selection_.begin;
            canvas.FillRect(x, middle - half, 1, 2 * half + 1, selected ? WaveSelected : Wave);
        }
    }
    if (!levelError_.empty())
        canvas.DrawText(4, rulerHeight + 2, "Cannot decode: " + levelError_, CursorColor);

    // The markers: a line through the wave and a flag in the ruler.
    for (std::int64_t marker : document_.markers) {
        const int x = ColumnOf(marker);
        if (x >= 0 && x < width) {
            canvas.FillRect(x, rulerHeight, 1, waveHeight, MarkerColor);
            canvas.FillRect(x, 0, 5, 5, MarkerColor);
        }
    }

    const int cursorX = ColumnOf(cursor_);
    if (cursorX >= 0 && cursorX < width)
        canvas.FillRect(cursorX, rulerHeight, 1, waveHeight, CursorColor);
    if (playing_) {
        const std::int64_t heard = std::min(playStart_ + SoundPosition(), playEnd_);
        // The view follows the sound.
        if (ColumnOf(heard) >= width) {
            viewStart_ = heard;
            ClampView();
        }
        const int playX = ColumnOf(heard);
        if (playX >= 0 && playX < width)
            canvas.FillRect(playX, rulerHeight, 1, waveHeight, PlayColor);
        if (!SoundPlaying())
            playing_ = false;
    }
}

} // namespace korvane
