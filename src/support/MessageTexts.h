#pragma once

// The texts the window and korvane-cli both show, defined once so that the two
// can never tell the user different things.

#include <string>
#include <string_view>

namespace korvane {

inline constexpr std::string_view NotMpegText = "This is not a MPEG-1 Audio file !";
inline constexpr std::string_view WrongFramesText = "Wrong frame parameters !";
inline constexpr std::string_view SameFileText = "Cannot overwrite source file !";

// "Cannot read/create file NAME !": a file that could not be opened or made.
inline std::string CannotOpenText(const std::string& name) { return "Cannot read/create file " + name + " !"; }
// "Cannot read file NAME !": an input that could not be read to its end.
inline std::string CannotReadText(const std::string& name) { return "Cannot read file " + name + " !"; }
// "Cannot replace file NAME !": the finished work file could not take the target's place.
inline std::string CannotReplaceText(const std::string& name) { return "Cannot replace file " + name + " !"; }
inline constexpr std::string_view DiskFullText = "Disk full ?";

} // namespace korvane
