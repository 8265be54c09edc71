// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The numbers of the menu commands and of the dialog controls, as the menu, the
// accelerator table and the dialog templates of Resources.cpp define them. The
// command table of the main window and that of the selection dialog bind these
// numbers to their handlers.

#include "platform/Windows.h"

namespace korvane {

// The menu commands. Exit is the framework's own command, platform::CM_EXIT.
inline constexpr int CM_OPEN_SOURCE = 201;
inline constexpr int CM_SAVE_AS = 202;
inline constexpr int CM_ABOUT = 300;
inline constexpr int CM_SET_SELECTION = 301;
inline constexpr int CM_PLAY_SOURCE = 302;
inline constexpr int CM_PLAY_TARGET = 303;
inline constexpr int CM_APPEND_TO = 304;
inline constexpr int CM_USING_HELP = 305;
// The overview, in the menu of the window with the exact engine only.
inline constexpr int CM_OVERVIEW = 306;
// Stops what plays inside the program, in the same menu.
inline constexpr int CM_STOP_PLAYING = 307;
// The overview's keys, listed in the View menu of the same window.
inline constexpr int CM_PLAY_AT_CURSOR = 308;
inline constexpr int CM_SET_BEGIN = 309;
inline constexpr int CM_SET_END = 310;
inline constexpr int CM_ZOOM_IN = 311;
inline constexpr int CM_ZOOM_OUT = 312;
// The edit list of the same window.
inline constexpr int CM_DELETE = 313;
inline constexpr int CM_UNDO = 314;
inline constexpr int CM_REDO = 315;
// The last four files opened, in the File menu of the same window.
inline constexpr int CM_RECENT_1 = 316;
inline constexpr int CM_RECENT_2 = 317;
inline constexpr int CM_RECENT_3 = 318;
inline constexpr int CM_RECENT_4 = 319;
// The markers, in the View menu of the same window.
inline constexpr int CM_MARKER = 320;
inline constexpr int CM_PREVIOUS_MARKER = 321;
inline constexpr int CM_NEXT_MARKER = 322;
inline constexpr int CM_FIND_PAUSES = 323;
inline constexpr int CM_SAVE_MARKERS = 324;
inline constexpr int CM_SPLIT_AT_MARKERS = 325;
// The fades of the edit list, in the Edit menu.
inline constexpr int CM_FADE_IN = 326;
inline constexpr int CM_FADE_OUT = 327;
// The gain of the selection or the document, as a step of the edit list.
inline constexpr int CM_GAIN = 328;
using platform::CM_EXIT;

// The controls of the SELECTION dialog.
inline constexpr int ID_FIRST_FRAME = 401;
inline constexpr int ID_LAST_FRAME = 402;
inline constexpr int ID_SELECTION_OK = 403;
inline constexpr int ID_SELECTION_CANCEL = 404;
inline constexpr int ID_PLAY_SELECTION = 405;
// The line of SELECTION_EXACT that shows the selection's start, end and length.
inline constexpr int ID_SELECTION_TIMES = 406;

// The fields of the GAIN dialog: a change in dB, or a loudness in LUFS.
inline constexpr int ID_GAIN_DECIBELS = 407;
inline constexpr int ID_GAIN_LOUDNESS = 408;

// The number every control of a template has that no code addresses.
inline constexpr int ID_UNUSED = 999;
// The shaded panel of the ABOUT dialog.
inline constexpr int ID_ABOUT_PANEL = 105;

} // namespace korvane
