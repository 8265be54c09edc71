// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/Overview.h"

#include "engine/decode/Decoder.h"
#include "engine/files/RegularFile.h"
#include "engine/support/ClockTimes.h"
#include "engine/support/PathParts.h"
#include "program/transfer/FailureMessages.h"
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

unsigned WorkerThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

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

bool Overview::Open()
{
    if (view_) {
        Show();
        return true;
    }
    if (document_.sourceName.empty() || !document_.FrameClock())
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
    frameSamples_ = document_.FrameClock()->first;
    layer_ = document_.shownFrame ? document_.shownFrame->layer : 0;
    // A decoder plays every frame's samples but those the LAME frame's delay and
    // padding declare, with its own delay in both.
    const StreamFacts& facts = document_.sourceFacts.exact;
    skip_ = facts.LeadingSkip();
    length_ = facts.PlayableSamples();

    cursor_ = 0;
    selection_ = {};
    shownSelection_ = {};
    viewStart_ = 0;
    perColumn_ = std::max(1.0, static_cast<double>(length_) / width_);
    FollowDocument();
    view_ = OpenView(owner_, "Overview - " + PathBase(sourceName_), *this, width_, 200);
    if (!view_) {
        source_.Close();
        return false;
    }
    StartLevels();
    return true;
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
    Close();
    if (!document_.sourceName.empty())
        Open();
}

void Overview::Close()
{
    StopWork();
    if (view_)
        CloseView(std::exchange(view_, 0));
    source_.Close();
}

void Overview::ViewClosed()
{
    // The backend has closed the window itself.
    view_ = 0;
    StopWork();
    source_.Close();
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
    // The worker tells the window's thread to draw what has come; a message that
    // arrives after the overview has gone finds nobody.
    levelWorker_ = std::thread([this, fd, map, alive] {
        BuildLevels(fd, *map, WorkerThreads(), stopLevels_, [this, alive](const Result<LevelStage>& stage) {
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
    if (playerOpening_.valid())
        playerOpening_.wait();
    playerOpening_ = {};
    player_.reset();
}

void Overview::Refresh()
{
    if (view_)
        UpdateView(view_);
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
    const auto sample = static_cast<std::int64_t>(std::llround(viewStart_ + x * perColumn_));
    return std::clamp<std::int64_t>(sample, 0, length_);
}

int Overview::ColumnOf(std::int64_t sample) const
{
    return static_cast<int>(std::floor((sample - viewStart_) / perColumn_));
}

std::int64_t Overview::Snap(std::int64_t sample, bool up) const
{
    sample = std::clamp<std::int64_t>(sample, 0, length_);
    if (layer_ == 3 || frameSamples_ <= 0)
        return sample;
    const std::int64_t frames = (sample + skip_ + (up ? frameSamples_ - 1 : 0)) / frameSamples_;
    return std::clamp<std::int64_t>(frames * frameSamples_ - skip_, 0, length_);
}

void Overview::FollowDocument()
{
    const FrameRange& frames = document_.Selection;
    if (frames == shownSelection_)
        return;
    shownSelection_ = frames;
    if (!frames.IsActive()) {
        selection_ = {};
        return;
    }
    selection_ = {std::clamp<std::int64_t>(SampleOfFrame(frames.first), 0, length_),
                  std::clamp<std::int64_t>(SampleOfFrame(frames.last + 1), 0, length_)};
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
        document_.Selection = FrameRange{};
        shownSelection_ = document_.Selection;
        return;
    }
    // The frames that hold the band's samples; a Layer III work file holds the
    // samples themselves, cut at any sample.
    const FrameRange frames{FrameOfSample(selection_.begin), FrameOfSample(selection_.end - 1)};
    const FrameFacts& facts = document_.sourceFacts;
    const bool bySamples = facts.mode == FrameMode::Exact && facts.exact.first.layer == 3;
    if (frames == document_.Selection && (!bySamples || selection_ == committed_))
        return;
    const Result<Saved> written = document_.ExtractSelection(
        frames.first, frames.last,
        bySamples ? std::optional(std::pair{selection_.begin, selection_.end}) : std::nullopt);
    if (written.Ok()) {
        document_.Selection = frames;
        shownSelection_ = frames;
        committed_ = bySamples ? selection_ : SampleRange{};
        if (!written->warning.empty())
            MessageBox(owner_, SelectionWarningText(written->warning), "Information", MB_ICONINFORMATION);
        return;
    }
    if (!written.Failed(FailureKind::Cancelled)) {
        document_.Selection = FrameRange{};
        ShowFailure(owner_, written.Error(), FailedWork::Selection, document_.SelectionWorkFile);
    }
    // A band the work file does not hold is not shown: the band is the document's
    // selection again.
    shownSelection_ = FrameRange{-2, -2};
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
    if (sample < viewStart_ || sample >= viewStart_ + shown)
        viewStart_ = static_cast<std::int64_t>(sample - shown / 2);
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
    viewStart_ = static_cast<std::int64_t>(fixed - x * perColumn_);
    ClampView();
    Refresh();
}

void Overview::PointerPressed(int x, bool shift)
{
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
    if (!dragging_)
        return;
    cursor_ = SampleAt(x);
    SetSelection({anchor_, cursor_});
    Refresh();
}

void Overview::PointerReleased(int x)
{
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
    case ViewKey::Close: Close(); break;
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
    if (player_ && !player_->Seek(playStart_))
        error = player_->ErrorText(), player_.reset();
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
    const auto want = static_cast<std::size_t>(std::clamp<std::int64_t>(playEnd_ - playAt_, 0, samples));
    const std::size_t got = want ? player_->Read(out, want) : 0;
    playAt_ += static_cast<std::int64_t>(got);
    Refresh();
    return got;
}

void Overview::DrawView(Canvas& canvas, int width, int height)
{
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
    const double msPerColumn = perColumn_ * 1000.0 / std::max<long>(rate_, 1);
    const int labelRoom = canvas.TextWidth("0:00:00.000") + 8;
    std::int64_t step = RulerSteps.back();
    for (std::int64_t s : RulerSteps)
        if (s / msPerColumn >= labelRoom) {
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

    // The wave: the peak of each column's samples, up and down from the middle.
    if (levels_) {
        for (int x = 0; x < width; ++x) {
            const std::int64_t begin = viewStart_ + static_cast<std::int64_t>(x * perColumn_);
            const std::int64_t end = std::max(begin + 1, viewStart_ + static_cast<std::int64_t>((x + 1) * perColumn_));
            if (begin >= length_)
                break;
            const float peak = levels_->Peak(begin, end);
            const int half = static_cast<int>(std::lround(peak * (waveHeight / 2 - 1)));
            if (half <= 0)
                continue;
            const bool selected = !selection_.Empty() && begin < selection_.end && end > selection_.begin;
            canvas.FillRect(x, middle - half, 1, 2 * half + 1, selected ? WaveSelected : Wave);
        }
    }
    if (!levelError_.empty())
        canvas.DrawText(4, rulerHeight + 2, "Cannot decode: " + levelError_, CursorColor);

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
