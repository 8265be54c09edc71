// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The two encodings a text file from a user's machine is found in: UTF-8, and the
// single-byte Windows-1252 (Latin-1 with printable characters in 0x80..0x9F) that
// Windows programs wrote cue sheets and tags in for decades. A text that is not
// valid UTF-8 is almost never meant as UTF-8, and reading it as Windows-1252 gives
// every byte a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

// The length of the valid UTF-8 sequence at the start of the bytes (no overlong
// forms, no surrogates, nothing beyond U+10FFFF), or 0 when they do not begin with
// one or are empty.
std::size_t Utf8SequenceLength(std::string_view bytes);

// True when all of the bytes are valid UTF-8.
bool IsUtf8(std::string_view bytes);

// The text of Windows-1252 bytes in UTF-8. The five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the
// same number, as the WHATWG encoding standard decodes them.
std::string Windows1252ToUtf8(std::string_view bytes);

} // namespace korvane
