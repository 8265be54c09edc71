// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A resizable window of the program's own drawing beside the main window (the
// overview), and the services it needs: a canvas to draw on, the pointer, the
// wheel and the keys it is given, a way for background work to reach the window's
// thread, and a sound output. The program draws and decides; the backend only
// shows and reports.

#include "platform/Windows.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// What a view draws with, in pixels from its top left corner.
class Canvas {
public:
    virtual void FillRect(int x, int y, int width, int height, Rgb color) = 0;
    virtual void DrawText(int x, int y, const std::string& text, Rgb color) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int TextHeight() = 0;

protected:
    ~Canvas() = default;
};

// The keys a view acts on.
enum class ViewKey {
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    ZoomIn,
    ZoomOut,
    Play,
    SetBegin,
    SetEnd,
    Close,
    Marker,         // M
    PreviousMarker, // Ctrl+Left
    NextMarker,     // Ctrl+Right
};

// The program's side of a view.
class ViewClient {
public:
    virtual void DrawView(Canvas& canvas, int width, int height) = 0;
    virtual void PointerPressed(int x, bool shift) = 0;
    virtual void PointerDragged(int x) = 0;
    virtual void PointerReleased(int x) = 0;
    // Wheel steps (positive away from the user) at column x, with Ctrl: zoom.
    virtual void Wheel(int x, int steps, bool zoom) = 0;
    virtual void KeyPressed(ViewKey key, bool shift) = 0;
    // The user closed the view; it is gone once this returns.
    virtual void ViewClosed() = 0;

protected:
    ~ViewClient() = default;
};

using HVIEW = int;

// Opens a view beside `owner`, `width` x `height` pixels, resizable; 0 when none can
// be made.
HVIEW OpenView(HWND owner, const std::string& title, ViewClient& client, int width, int height);
// Places a view in `owner`'s own window, under its client area, as wide as the
// window and `height` pixels high to begin with, and a status line under it; the
// client area keeps its height, and a resizable window gives the view what it
// grows by. 0 when none can be made.
HVIEW EmbedView(HWND owner, ViewClient& client, int height);
// The text of the status line of `owner`'s window (made by EmbedView).
void SetStatusText(HWND owner, const std::string& text);
// Has the view drawn anew.
void UpdateView(HVIEW view);
// Brings an open view to the front.
void ShowView(HVIEW view);
// Closes it without a ViewClosed call.
void CloseView(HVIEW view);

// Runs `step` on the window's thread, soon; safe from any thread.
void PostToWindowThread(std::function<void()> step);

// Sound output: interleaved floats at `rate` with `channels`, pulled by the output
// through `pull` (called on the window's thread; fewer than asked ends the sound).
// False, with a line in `error`, when no sound can be played.
bool StartSound(int rate, int channels, std::function<std::size_t(float* out, std::size_t samples)> pull,
                std::string& error);
void StopSound();
// Samples heard since the start, as far as the output can tell.
std::int64_t SoundPosition();
bool SoundPlaying();

} // namespace platform
