// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The names of a split's parts, made from a template such as "{track:02} - {title}":
// each field in braces is replaced by the part's value, a number with an optional
// width ("{n:03}", filled with zeros). A name is one name in one folder that every
// common file system takes: a '/', a NUL, a control character or one of <>:"\|?*
// (which FAT, exFAT and NTFS refuse) becomes '_', and a name that would begin with
// '.' or '-' (hidden, or taken for an option) gets a '_' in front.

#include <cstdint>
#include <string>

namespace korvane {

struct NameFields {
    std::int64_t n = 0;     // the part's number, from 1
    std::int64_t track = 0; // the track's number: the cue sheet's, or n
    std::string title, artist, album, stem;
};

// Why the template cannot make names (an unknown field, a brace left open, a '/'),
// or empty when it can.
std::string CheckNameTemplate(const std::string& pattern);

// The name of a part. A number is at least `minimumWidth` digits wide, so that the
// names of many parts sort in their order.
std::string ExpandName(const std::string& pattern, const NameFields& fields, int minimumWidth = 0);

// True when the template already ends with the extension (".mp3", in any case), so
// that the parts' names do not get it twice.
bool EndsWithExtension(const std::string& pattern, const std::string& extension);

// The digits of the number: 3 for 999, 4 for 1000.
int DigitsOf(std::int64_t number);

} // namespace korvane
