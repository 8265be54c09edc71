// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/tracks/PartTags.h"

#include "engine/support/Posix.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>

#include <unistd.h>

namespace korvane {

namespace {

// Appends to `out`, so that several spans can be gathered in one buffer. When it fails, `out`
// keeps its enlarged size with unread bytes in it, and the caller must drop it.
bool ReadAt(int fd, std::int64_t offset, std::size_t length, std::vector<std::uint8_t>& out)
{
    const std::size_t start = out.size();
    out.resize(start + length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = RetryOnInterrupt(
            [&] { return ::pread(fd, out.data() + start + done, length - done, static_cast<off_t>(offset + done)); });
        // pread may give fewer bytes than asked for, hence the loop; the end of the file before
        // `length` bytes counts as a failure.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

TagLib::String Utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

void SetText(TagLib::ID3v2::Tag& tag, const char* id, const std::string& value)
{
    // An empty value returns before anything is removed, so the source's frame of that name stays
    // in the tag.
    if (value.empty())
        return;
    const TagLib::ByteVector frameId(id);
    // Adding a frame does not replace an earlier one, so the old frames of this name go first.
    tag.removeFrames(frameId);
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(frameId, TagLib::String::UTF8);
    frame->setText(Utf8(value));
    tag.addFrame(frame); // the tag owns its frames
}

std::string Plain(const TagLib::String& text) { return text.isEmpty() ? std::string() : text.to8Bit(true); }

} // namespace

std::vector<std::uint8_t> RenderPartTag(const PartTagFields& fields, const std::vector<std::uint8_t>* sourceTag)
{
    // The source's tag is read by TagLib from its bytes alone, without the file.
    TagLib::ByteVector bytes;
    if (sourceTag && !sourceTag->empty())
        bytes.setData(reinterpret_cast<const char*>(sourceTag->data()), static_cast<unsigned>(sourceTag->size()));
    TagLib::ByteVectorStream stream(bytes);
    // The false turns off reading the audio properties, as the stream holds tag bytes and no
    // audio. The file uses the stream without owning it, so the stream is declared first and
    // outlives it.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag empty;
    // Without a readable source tag the fields go into an empty one. A tag taken from the file
    // belongs to the file, so it must be rendered while the file lives.
    TagLib::ID3v2::Tag* tag = file.isValid() && file.hasID3v2Tag() ? file.ID3v2Tag() : &empty;
    // The source's length is not a part's.
    tag->removeFrames("TLEN");
    SetText(*tag, "TIT2", fields.title);
    SetText(*tag, "TPE1", fields.artist);
    SetText(*tag, "TALB", fields.album);
    SetText(*tag, "TPE2", fields.albumArtist);
    SetText(*tag, "TRCK", fields.track);
    SetText(*tag, "TDRC", fields.date);
    SetText(*tag, "TCON", fields.genre);
    SetText(*tag, "TCOM", fields.composer);
    SetText(*tag, "TSRC", fields.isrc);
    // Written as ID3v2.4 even when the source's tag was of an earlier version.
    const TagLib::ByteVector rendered = tag->render(TagLib::ID3v2::v4);
    return std::vector<std::uint8_t>(rendered.begin(), rendered.end());
}

std::vector<std::uint8_t> ReadLeadingTag(int fd, const StreamLayout& layout)
{
    std::vector<std::uint8_t> bytes;
    // The test for a positive size comes before the cast, which would turn a negative one into a
    // huge length.
    if (layout.riff || layout.id3v2Bytes <= 0 || !ReadAt(fd, 0, static_cast<std::size_t>(layout.id3v2Bytes), bytes))
        return {};
    return bytes;
}

TagTexts ReadTagTexts(int fd, const StreamLayout& layout)
{
    // TagLib reads the tags from their bytes: the leading ID3v2 tag, and an ID3v1
    // tag after it where the file ends with one.
    std::vector<std::uint8_t> bytes = ReadLeadingTag(fd, layout);
    // The 128 bytes go after the leading tag because TagLib looks for an ID3v1 tag at the very end
    // of a stream. If they cannot be read, the leading tag's texts are given up too.
    for (const TagSpan& span : layout.tags)
        if (span.kind == TagKind::Id3v1 && span.size == 128 && !ReadAt(fd, span.offset, 128, bytes))
            return {};
    TagTexts texts;
    if (bytes.empty())
        return texts;
    TagLib::ByteVector data(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    TagLib::ByteVectorStream stream(data);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid() || !file.tag())
        return texts;
    const TagLib::Tag* tag = file.tag(); // ID3v2 first, ID3v1 for what it lacks
    texts.title = Plain(tag->title());
    texts.artist = Plain(tag->artist());
    texts.album = Plain(tag->album());
    // The frame's own text is preferred because it keeps a total: "3/12" stays whole, where
    // track() would give only the number 3.
    if (file.hasID3v2Tag() && !file.ID3v2Tag()->frameList("TRCK").isEmpty())
        texts.track = Plain(file.ID3v2Tag()->frameList("TRCK").front()->toString());
    else if (tag->track() != 0)
        texts.track = std::to_string(tag->track());
    return texts;
}

} // namespace korvane
