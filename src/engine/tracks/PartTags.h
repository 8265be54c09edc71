// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The ID3v2.4 tag a part of a split gets, made by TagLib as bytes so that it goes
// into the part through the same safe writes as its frames; and the few tag fields
// info shows, read by TagLib from a file's tags.

#include "engine/exact/StreamLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The fields a part's tag sets; an empty one is left out. Texts are UTF-8.
struct PartTagFields {
    std::string title;       // TIT2
    std::string artist;      // TPE1
    std::string album;       // TALB
    std::string albumArtist; // TPE2
    std::string track;       // TRCK, "n/N"
    std::string date;        // TDRC
    std::string genre;       // TCON
    std::string composer;    // TCOM
    std::string isrc;        // TSRC
};

// The ID3v2.4 tag of the fields. `sourceTag`, when given, is the source's leading
// ID3v2 tag as it stands in the file: its other frames (a cover picture, a comment)
// are kept, and the fields above take the place of its frames of the same names.
std::vector<std::uint8_t> RenderPartTag(const PartTagFields& fields, const std::vector<std::uint8_t>* sourceTag);

// The text fields of a file's tags, as TagLib reads them from its ID3v2 tag and, for
// what that lacks, its ID3v1 tag. Empty ones are not there.
struct TagTexts {
    std::string title, artist, album, track;
    bool Empty() const { return title.empty() && artist.empty() && album.empty() && track.empty(); }
};

// The leading ID3v2 tags of the open file as its layout finds them; empty when it
// has none or they cannot be read.
std::vector<std::uint8_t> ReadLeadingTag(int fd, const StreamLayout& layout);

// The tag texts of the open file, read through its descriptor.
TagTexts ReadTagTexts(int fd, const StreamLayout& layout);

} // namespace korvane
