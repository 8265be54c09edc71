// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The settings the program's file dialogs share.

#include "engine/frames/FrameEngine.h"
#include "platform/Windows.h"
#include "program/document/Document.h"

#include <initializer_list>
#include <string>

namespace korvane {

// The patterns of the files the program opens, and of those it saves.
inline constexpr const char* MpegOpenPatterns = "*.m1a;*.mpa;*.mp2";
inline constexpr const char* MpegSavePatterns = "*.m1a";
// The exact engine reads every version and layer, and MP3 files are the commonest
// of them: its dialogs list them too.
inline constexpr const char* ExactOpenPatterns = "*.m1a;*.mpa;*.mp2;*.mp3";
inline constexpr const char* ExactSavePatterns = "*.m1a;*.mpa;*.mp2;*.mp3";

// The classic window lists the files it always listed.
inline const char* MpegOpenPatternsOf(const Document& document)
{
    return document.Classic() ? MpegOpenPatterns : ExactOpenPatterns;
}
inline const char* MpegSavePatternsOf(const Document& document)
{
    return document.Classic() ? MpegSavePatterns : ExactSavePatterns;
}

// The open-file and save-file dialogs' filters: zero-terminated pieces, description
// and pattern in turn, ended by an empty piece.
std::string MakeFilter(std::initializer_list<const char*> pieces);

// Owned by `owner`, the MPEG patterns first, `name` proposed and receiving the
// choice, extension "m1a".
platform::OPENFILENAME FileDialogSettings(platform::HWND owner, const char* mpegPatterns, std::string& name,
                                          unsigned flags);

// The extension Save as proposes for the document's source: the classic window's
// "m1a"; beyond it the usual one of the source's layer ("mp3", "mp2", "mp1").
const char* SaveExtensionOf(const Document& document);

// Beyond the classic window a dialog opens in the source's folder, where the user's
// files are, rather than in the program's; before any source, in the folder the
// program was started in (its home when that was the program's own folder).
void UseSourceFolder(platform::OPENFILENAME& ofn, const Document& document);

} // namespace korvane
