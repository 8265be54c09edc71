// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Number and text conversions shared by the panel, the selection dialog and the
// command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The decimal text of a value: digits without leading zeros, a leading "-" for a
// negative value, no padding or grouping. Takes 64 bits so that file sizes beyond
// 2 GiB show their true value; 32-bit frame numbers convert on the way in.
std::string NumberToText(std::int64_t value);

// Reads a number as the user types it: within the first 20 characters, leading
// blanks, an optional sign, then decimal digits or "$" and hexadecimal digits, and
// nothing after them. No value when the text is not such a number or lies outside
// -32768..32767.
std::optional<std::int16_t> TextToNumber(std::string_view text);

// A frame number as the user types it: the rules of TextToNumber over the range of
// frame numbers, -2147483648..2147483647, so that every frame of a long file can
// be named.
std::optional<std::int32_t> TextToFrameNumber(std::string_view text);

// Field n (from 1) of a text cut at every separator; fields may be empty. No value
// when n is below 1 or beyond the last field. An empty text has one empty field.
std::optional<std::string> NthField(std::string_view text, char separator, int n);

} // namespace korvane
