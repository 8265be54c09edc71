// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/transfer/FileDialogSettings.h"
#include "engine/support/PathParts.h"

namespace korvane {

using namespace platform;

// Prepares the settings for the open and save dialogs: a common base, whose extension or starting
// folder a caller may replace before showing the dialog. Each filter piece ends in a zero and the
// list in one more, so two one-letter pieces make five characters.
std::string MakeFilter(std::initializer_list<const char*> pieces)
{
    std::string filter;
    for (const char* piece : pieces) {
        filter += piece;
        filter += '\0';
    }
    filter += '\0';
    return filter;
}

OPENFILENAME FileDialogSettings(HWND owner, const char* mpegPatterns, std::string& name, unsigned flags)
{
    OPENFILENAME ofn;
    ofn.owner = owner;
    ofn.filter = MakeFilter({"MPEG Audio files", mpegPatterns, "All Files", "*.*"});
    ofn.filterIndex = 1;
    // The dialog works on the caller's own string through this pointer, so the string must outlive
    // the settings.
    ofn.file = &name;
    ofn.defExt = "m1a";
    ofn.flags = flags;
    return ofn;
}

const char* SaveExtensionOf(const Document& document)
{
    const std::optional<FrameHeader> frame = FirstAudioFrame(document.sourceFacts);
    if (document.Classic() || !frame)
        return "m1a";
    switch (frame->layer) {
    case 1: return "mp1";
    case 2: return "mp2";
    default: return "mp3";
    }
}

void UseSourceFolder(OPENFILENAME& ofn, const Document& document)
{
    if (document.Classic())
        return;
    // Before any source the dialog opens where the user started the program.
    if (document.sourceName.empty()) {
        ofn.initialDir = document.startFolder;
        return;
    }
    // A bare file name has no folder to offer, so initialDir is left untouched.
    if (document.sourceName.find('/') != std::string::npos)
        ofn.initialDir = PathFolder(document.sourceName);
}

} // namespace korvane
