// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The texts the window and korvane-cli both show, defined once so that the two
// can never tell the user different things.

#include <cstring>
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
// "Cannot read file NAME: REASON !": a read that failed, with the system's reason, so
// that a failing disk is not taken for a file of the wrong kind.
inline std::string ReadErrorText(const std::string& name, int error)
{
    return "Cannot read file " + name + ": " + std::strerror(error) + " !";
}

// "NAME is not a regular file": a pipe, a device or a socket, never opened for
// reading or writing, since it could make the program wait forever.
inline std::string NotRegularText(const std::string& name) { return name + " is not a regular file"; }
// A file with other hard links is not replaced: its other names would keep the old
// bytes, and writing into the shared file cannot be made safe against a failure.
inline constexpr std::string_view HardLinkedText = "has other hard links; it is left as it is, since only this "
                                                   "name would get the new bytes";
// Another program changed the file while it was being rebuilt.
inline constexpr std::string_view ChangedMeanwhileText = "changed by another program meanwhile; left as it is";

} // namespace korvane
