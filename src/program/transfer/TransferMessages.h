// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The messages Save as and Append to share, shown by both the same way.

#include "engine/files/KeptAttributes.h"
#include "engine/support/MessageTexts.h"
#include "platform/Windows.h"

#include <string>
#include <vector>

namespace korvane {

inline void ShowCannotOpen(platform::HWND owner, const std::string& name)
{
    platform::MessageBox(owner, CannotOpenText(name), "Information", platform::MB_ICONHAND);
}

inline void ShowSameFile(platform::HWND owner)
{
    platform::MessageBox(owner, std::string(SameFileText), "Information", platform::MB_ICONINFORMATION);
}

// A beep, then an error box: how every refusal that names a file is shown.
inline void ShowError(platform::HWND owner, const std::string& text)
{
    platform::MessageBeep(0);
    platform::MessageBox(owner, text, "Error", platform::MB_ICONHAND);
}

// A file that is not a regular file is refused before it is opened for reading or
// writing.
inline void ShowNotRegular(platform::HWND owner, const std::string& name) { ShowError(owner, NotRegularText(name)); }

// The attributes of a replaced file that could not be kept: the new bytes are in
// place, so this is told, not refused.
inline void ShowAttributesLost(platform::HWND owner, const std::string& name, const std::vector<AttributeLoss>& losses)
{
    if (!losses.empty())
        platform::MessageBox(owner, "File " + name + " could not keep its " + DescribeLosses(losses) + " !",
                             "Information", platform::MB_ICONINFORMATION);
}

} // namespace korvane
