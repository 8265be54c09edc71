// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What surrounds the audio stream of a file: ID3v2 and APEv2 tags before it, ID3v1,
// APEv2, Lyrics3v2 and ID3v2.4 tags (with their footer) after it, or the RIFF/WAVE
// container whose data chunk holds it. The exact walker looks for frames only
// between the two.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

enum class TagKind { Id3v2, Id3v1, Apev2, Lyrics3v2 };

struct TagSpan {
    TagKind kind;
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

struct StreamLayout {
    std::int64_t fileSize = 0;
    std::int64_t audioStart = 0; // the first byte after the leading tags, or of the RIFF data
    std::int64_t audioEnd = 0;   // one past the last byte before the trailing tags
    std::int64_t id3v2Bytes = 0; // the ID3v2 tags in a row at the very start together
    std::int64_t trailingTagBytes = 0;
    std::vector<TagSpan> tags; // in file order
    bool riff = false;         // the stream is the data chunk of a RIFF/WAVE file
    // A RIFF file whose format is not MPEG audio, or that is not WAVE at all.
    bool foreignRiff = false;
};

// Reads the layout of the open file of `fileSize` bytes. Reads only the few bytes of
// the tags' headers and footers. False with errno's value in `error` when a read fails.
bool ReadStreamLayout(int fd, std::int64_t fileSize, StreamLayout& layout, int& error);

// The ID3v2 tags in a row at the very start of the file as one tag, for an output
// that is to begin with them: a reader finds the tag at the start and the frames
// right after it, where one that skips a single tag would find the next tag and take
// the file for something else. The first tag's header with the frames of all of
// them in order, their padding left out. Nothing in `merged` when there are fewer
// than two, or when they cannot be joined so: of different versions, or with
// unsynchronisation, an extended header, a footer or frames that do not parse.
// False with errno's value when a read fails.
bool MergeLeadingId3v2(int fd, const StreamLayout& layout, std::optional<std::vector<std::uint8_t>>& merged,
                       int& error);

// "ID3v2", "ID3v1", "APEv2", "Lyrics3v2".
std::string TagKindText(TagKind kind);

} // namespace korvane
