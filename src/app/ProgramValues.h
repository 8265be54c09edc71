#pragma once

// The values that belong to the program rather than to its window; they live from
// the main window's construction to the end of the program.

#include <cstdint>
#include <string>

namespace korvane {

// The application's name, the main window's title and class name, and the caption
// of the version and help messages.
inline const std::string DisplayName = "Korvane";

// A range of frame numbers; (-1, -1) is no selection.
struct FrameRange {
    std::int32_t first = -1;
    std::int32_t last = -1;
    bool IsActive() const { return first != -1 && last != -1; }
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

inline std::int32_t FrameCount = 0;
inline FrameRange Selection;
inline std::string PlayerCommand;
inline bool aboutShown = false;

// The work files. They lie in the program's folder for the whole run and are always
// opened by their full names, so that a file dialog that moves the current
// directory cannot make the program read another file of the same name.
inline const std::string SelectionWorkName = "tlvtmp01.m1a";
inline const std::string AppendWorkName = "tlvtmp00.m1a";
inline std::string SelectionWorkFile = SelectionWorkName;
inline std::string AppendWorkFile = AppendWorkName;

} // namespace korvane
