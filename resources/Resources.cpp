// SPDX-License-Identifier: GPL-2.0-or-later
// The program's menu, accelerator table and dialog templates.

#include "platform/ResourceTypes.h"
#include "resources/CommandNumbers.h"

// The resource tables are laid out by hand, a row a control or item.
// clang-format off
namespace platform {
namespace {

// In an item row the last flag is true just where the label is empty and the command is 0, which
// makes the row a divider. The text after \t is only displayed beside the item. The key itself
// works through Accelerators1, so a new shortcut has to be changed in both tables, and again in
// MainMenuExact and AcceleratorsExact, which repeat these items instead of sharing them. The
// letter after & should stay unique within its popup: Play target has P, so Play source takes l.
const MenuResource MainMenu{{
    {"&File", false, {
        {"&Open source ...\tCtrl+O", korvane::CM_OPEN_SOURCE, false, false},
        {"", 0, false, true},
        {"&Save as ...\tCtrl+S", korvane::CM_SAVE_AS, true, false},
        {"&Append to ...\tCtrl+A", korvane::CM_APPEND_TO, true, false},
        {"", 0, false, true},
        {"E&xit", korvane::CM_EXIT, false, false},
    }},
    {"&Edit", false, {
        {"&Set selection ...\tCtrl+C", korvane::CM_SET_SELECTION, true, false},
        {"", 0, false, true},
        {"P&lay source\tCtrl+L", korvane::CM_PLAY_SOURCE, true, false},
        {"&Play target\tCtrl+P", korvane::CM_PLAY_TARGET, true, false},
    }},
    {"&Help", true, {
        {"&Using help\tAlt+F1", korvane::CM_USING_HELP, false, false},
        {"", 0, false, true},
        {"About ...", korvane::CM_ABOUT, false, false},
    }},
}};

// The menu of the window with the exact engine: the same, and the overview.
const MenuResource MainMenuExact{{
    {"&File", false, {
        {"&Open source ...\tCtrl+O", korvane::CM_OPEN_SOURCE, false, false},
        {"", 0, false, true},
        {"&Save as ...\tCtrl+S", korvane::CM_SAVE_AS, true, false},
        {"&Append to ...\tCtrl+A", korvane::CM_APPEND_TO, true, false},
        {"", 0, false, true},
        {"&1", korvane::CM_RECENT_1, true, false},
        {"&2", korvane::CM_RECENT_2, true, false},
        {"&3", korvane::CM_RECENT_3, true, false},
        {"&4", korvane::CM_RECENT_4, true, false},
        {"", 0, false, true},
        {"E&xit", korvane::CM_EXIT, false, false},
    }},
    {"&Edit", false, {
        {"&Undo\tCtrl+Z", korvane::CM_UNDO, true, false},
        {"&Redo\tCtrl+Y", korvane::CM_REDO, true, false},
        {"&Delete selection\tDel", korvane::CM_DELETE, true, false},
        {"Fade &in over the selection", korvane::CM_FADE_IN, true, false},
        {"&Fade out over the selection", korvane::CM_FADE_OUT, true, false},
        {"&Gain ...", korvane::CM_GAIN, true, false},
        {"", 0, false, true},
        {"&Set selection ...\tCtrl+C", korvane::CM_SET_SELECTION, true, false},
        {"&Overview ...\tCtrl+E", korvane::CM_OVERVIEW, true, false},
        {"", 0, false, true},
        {"P&lay source\tCtrl+L", korvane::CM_PLAY_SOURCE, true, false},
        {"&Play target\tCtrl+P", korvane::CM_PLAY_TARGET, true, false},
        {"S&top playing\tCtrl+T", korvane::CM_STOP_PLAYING, false, false},
    }},
    // The keys of the overview under the panel: the item does what the key does.
    {"&View", false, {
        {"Play from the &cursor / stop\tSpace", korvane::CM_PLAY_AT_CURSOR, true, false},
        {"", 0, false, true},
        {"Set selection &begin at the cursor\tB", korvane::CM_SET_BEGIN, true, false},
        {"Set selection &end at the cursor\tN", korvane::CM_SET_END, true, false},
        {"", 0, false, true},
        {"Zoom &in\t+", korvane::CM_ZOOM_IN, true, false},
        {"Zoom &out\t-", korvane::CM_ZOOM_OUT, true, false},
        {"", 0, false, true},
        {"Set or remove &marker\tM", korvane::CM_MARKER, true, false},
        {"Pre&vious marker\tCtrl+Left", korvane::CM_PREVIOUS_MARKER, true, false},
        {"Ne&xt marker\tCtrl+Right", korvane::CM_NEXT_MARKER, true, false},
        {"Find &pauses", korvane::CM_FIND_PAUSES, true, false},
        {"&Save markers", korvane::CM_SAVE_MARKERS, true, false},
        {"Split at mar&kers ...", korvane::CM_SPLIT_AT_MARKERS, true, false},
    }},
    {"&Help", true, {
        {"&Using help\tAlt+F1", korvane::CM_USING_HELP, false, false},
        {"", 0, false, true},
        {"About ...", korvane::CM_ABOUT, false, false},
    }},
}};

using Match = AcceleratorResource::Match;
// A Character row holds the control code that Ctrl and a letter produce, which is the letter's
// place in the alphabet: O is the 15th letter, so Ctrl+O is 15, and Ctrl+A is 1. Alt+F1 is matched
// by virtual key because a function key produces no character. Each command here must be one that
// MainMenu offers with the same key in its label.
const std::vector<AcceleratorResource> Accelerators1{
    {Match::Character, 15, korvane::CM_OPEN_SOURCE},          // Ctrl+O: Open source
    {Match::Character, 19, korvane::CM_SAVE_AS},              // Ctrl+S: Save as
    {Match::Character, 1, korvane::CM_APPEND_TO},             // Ctrl+A: Append to
    {Match::Character, 3, korvane::CM_SET_SELECTION},         // Ctrl+C: Set selection
    {Match::Character, 12, korvane::CM_PLAY_SOURCE},          // Ctrl+L: Play source
    {Match::Character, 16, korvane::CM_PLAY_TARGET},          // Ctrl+P: Play target
    {Match::VirtualKeyWithAlt, VK_F1, korvane::CM_USING_HELP}, // Alt+F1: Using help
};
// Repeats every row of Accelerators1 and adds the keys for the overview, stopping, undo, redo and
// delete; a change to a shared key has to be made in both tables. Letters follow the same rule (Z
// is the 26th, so Ctrl+Z is 26), while 127 is no letter's place but ASCII's DEL code. The keys
// printed in the View menu, such as Space, B or Ctrl+Left, have no row, so editing this table does
// not change them.
const std::vector<AcceleratorResource> AcceleratorsExact{
    {Match::Character, 15, korvane::CM_OPEN_SOURCE},          // Ctrl+O: Open source
    {Match::Character, 19, korvane::CM_SAVE_AS},              // Ctrl+S: Save as
    {Match::Character, 1, korvane::CM_APPEND_TO},             // Ctrl+A: Append to
    {Match::Character, 3, korvane::CM_SET_SELECTION},         // Ctrl+C: Set selection
    {Match::Character, 5, korvane::CM_OVERVIEW},              // Ctrl+E: Overview
    {Match::Character, 12, korvane::CM_PLAY_SOURCE},          // Ctrl+L: Play source
    {Match::Character, 16, korvane::CM_PLAY_TARGET},          // Ctrl+P: Play target
    {Match::Character, 20, korvane::CM_STOP_PLAYING},         // Ctrl+T: Stop playing
    {Match::Character, 26, korvane::CM_UNDO},                 // Ctrl+Z: Undo
    {Match::Character, 25, korvane::CM_REDO},                 // Ctrl+Y: Redo
    {Match::Character, 127, korvane::CM_DELETE},              // Del: Delete selection
    {Match::VirtualKeyWithAlt, VK_F1, korvane::CM_USING_HELP}, // Alt+F1: Using help
};

using K = ControlKind;
// A control row gives number, kind, text, left, top, width, height and style. The shaded frame
// spans 31 to 76 from the top (31 + 45) and holds the labels at 43 and the fields at 54; the play
// button ends above it at 22 and the lower buttons start below it at 86. Ok and Cancel carry
// numbers of their own, not IDOK and IDCANCEL as in Gain, so a handler for those two alone would
// not see them.
const DialogTemplate Selection{
    25, 27, 137, 112, "bordlg", "Set source selection", "Helv", 8, 0x80C000C0, {
        {korvane::ID_FIRST_FRAME, K::Edit, "123456789", 22, 54, 39, 12, 0x50810000},
        {korvane::ID_LAST_FRAME, K::Edit, "123456789", 74, 54, 39, 12, 0x50810000},
        {korvane::ID_SELECTION_OK, K::DefPushButton, "&Ok", 9, 86, 56, 14, 0x50000001},
        {korvane::ID_SELECTION_CANCEL, K::PushButton, "&Cancel", 72, 86, 56, 14, 0x50000000},
        {korvane::ID_PLAY_SELECTION, K::PushButton, "&Play selection", 66, 8, 62, 14, 0x50000000},
        {korvane::ID_UNUSED, K::StaticLeft, "From frame:", 23, 43, 41, 8, 0x50000000},
        {korvane::ID_UNUSED, K::BorShade, "", 10, 31, 118, 45, 0x50000001},
        {korvane::ID_UNUSED, K::StaticLeft, "to frame:", 75, 43, 41, 8, 0x50000000},
    }};

// The selection dialog of the exact engine: the same controls, the fields wide
// enough for a time such as 1:23:45.678, and one more line under them that shows
// the selection as times; the buttons move down by that line.
const DialogTemplate SelectionExact{
    25, 27, 137, 124, "bordlg", "Set source selection", "Helv", 8, 0x80C000C0, {
        {korvane::ID_FIRST_FRAME, K::Edit, "123456789", 14, 54, 52, 12, 0x50810080},
        {korvane::ID_LAST_FRAME, K::Edit, "123456789", 71, 54, 52, 12, 0x50810080},
        {korvane::ID_SELECTION_OK, K::DefPushButton, "&Ok", 9, 98, 56, 14, 0x50010001},
        {korvane::ID_SELECTION_CANCEL, K::PushButton, "&Cancel", 72, 98, 56, 14, 0x50010000},
        {korvane::ID_PLAY_SELECTION, K::PushButton, "&Play selection", 66, 8, 62, 14, 0x50010000},
        {korvane::ID_UNUSED, K::StaticLeft, "From frame:", 15, 43, 41, 8, 0x50000000},
        {korvane::ID_UNUSED, K::BorShade, "", 8, 31, 121, 45, 0x50000001},
        {korvane::ID_UNUSED, K::StaticLeft, "to frame:", 72, 43, 41, 8, 0x50000000},
        {korvane::ID_SELECTION_TIMES, K::StaticCenter, "", 4, 82, 129, 8, 0x50000001},
    }};

// The gain of the exact-frames window: a change in dB, or a loudness to bring the
// selection (or the whole document) to.
const DialogTemplate Gain{
    25, 27, 137, 82, "bordlg", "Gain", "Helv", 8, 0x80C000C0, {
        {korvane::ID_UNUSED, K::BorShade, "", 8, 6, 121, 48, 0x50000001},
        {korvane::ID_UNUSED, K::StaticLeft, "Gain in dB:", 14, 15, 62, 8, 0x50000000},
        {korvane::ID_GAIN_DECIBELS, K::Edit, "", 80, 13, 43, 12, 0x50810080},
        {korvane::ID_UNUSED, K::StaticLeft, "or loudness in LUFS:", 14, 35, 64, 8, 0x50000000},
        {korvane::ID_GAIN_LOUDNESS, K::Edit, "", 80, 33, 43, 12, 0x50810080},
        {IDOK, K::DefPushButton, "&Ok", 9, 62, 56, 14, 0x50010001},
        {IDCANCEL, K::PushButton, "&Cancel", 72, 62, 56, 14, 0x50010000},
    }};

// The text of a StaticIcon row is the name of an icon resource, not a caption. The two icons share
// a column without touching: the upper covers 13 to 29 and the lower starts at 30. The lines at
// left 29 are 9 apart, from 71 to 107, and are not listed in the order they appear. One more at
// 116 would end at 125, beyond the panel's lower edge at 121 (5 + 116), so the panel, the button
// and the dialog height would have to move with it.
const DialogTemplate About{
    39, 17, 124, 146, "bordlg", "About", "", 0, 0x80C80080, {
        {-1, K::StaticIcon, "ICON", 18, 30, 16, 16, 0x50000003},
        {-1, K::StaticCenter, "Korvane", 41, 12, 67, 8, 0x50030001},
        {korvane::ID_ABOUT_PANEL, K::BorShade, "", 10, 5, 106, 116, 0x50000001},
        {-1, K::StaticCenter, "Version 1.0", 41, 33, 67, 8, 0x50030001},
        {korvane::ID_UNUSED, K::StaticLeft, "MPEG audio cutter", 18, 56, 85, 9, 0x50000000},
        {korvane::ID_UNUSED, K::StaticLeft, "Cuts frames", 29, 71, 68, 9, 0x50000000},
        {korvane::ID_UNUSED, K::StaticLeft, "Joins files", 29, 80, 69, 9, 0x50000000},
        {korvane::ID_UNUSED, K::StaticLeft, "Free software", 29, 107, 68, 9, 0x50000000},
        {korvane::ID_UNUSED, K::StaticLeft, "No decoding", 29, 89, 68, 9, 0x50000000},
        {korvane::ID_UNUSED, K::StaticLeft, "Layer I, II, III", 29, 98, 68, 9, 0x50000000},
        {IDOK, K::DefPushButton, "&Ok", 34, 128, 56, 12, 0x50010001},
        {korvane::ID_UNUSED, K::StaticCenter, "22 Dec 2026", 41, 41, 67, 8, 0x50010001},
        {-1, K::StaticIcon, "QUILLAN", 18, 13, 16, 16, 0x50000003},
    }};

} // namespace

// The tables have internal linkage, so other source files reach them through these lookups. The
// pointer refers to a constant that lives as long as the program; the caller must not free it and
// must be ready for null.
const MenuResource* FindMenuResource(std::string_view name)
{
    // The comparison is exact and case-sensitive, unlike Windows' own resource names: "main_menu"
    // finds nothing.
    if (name == "MAIN_MENU")
        return &MainMenu;
    // Any other name, the empty one included, ends here as null.
    return name == "MAIN_MENU_EXACT" ? &MainMenuExact : nullptr;
}

// Null means an unknown name, which differs from a table without rows. The vectors are filled
// during static initialisation, so a global's initialiser in another source file must not call
// this: the order between files is not fixed.
const std::vector<AcceleratorResource>* FindAcceleratorResource(std::string_view name)
{
    // This table belongs with MAIN_MENU; paired with the other menu, the keys shown for Undo or
    // Overview would have no row.
    if (name == "ACCELERATORS_1")
        return &Accelerators1;
    // The counterpart of MAIN_MENU_EXACT. Its extra rows send commands that MainMenu does not
    // list.
    return name == "ACCELERATORS_EXACT" ? &AcceleratorsExact : nullptr;
}

// Hands out the shared template itself, not a copy, and it is const: text or sizes that vary at
// run time have to be set on the dialog made from it.
const DialogTemplate* FindDialogResource(std::string_view name)
{
    // Whole names are compared, not prefixes, so SELECTION_EXACT does not match here and the order
    // of the tests does not matter.
    if (name == "SELECTION")
        return &Selection;
    // Both selection templates use the same control numbers, so one set of handlers can serve
    // either, except that ID_SELECTION_TIMES exists only in this one.
    if (name == "SELECTION_EXACT")
        return &SelectionExact;
    // Its Ok button is IDOK, and there is no Cancel button.
    if (name == "ABOUT")
        return &About;
    // Both edit fields start empty, and the template does not stop a user from filling in both;
    // choosing between them is left to the code that reads them.
    if (name == "GAIN")
        return &Gain;
    // A new template needs its own test above, or its name ends here as null.
    return nullptr;
}

} // namespace platform
// clang-format on
