// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/StreamLayout.h"

#include "engine/support/Posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace korvane {

namespace {

// Reads `count` bytes at `offset`, fewer only at the end of the file. -1 on error.
long ReadAt(int fd, std::int64_t offset, std::uint8_t* into, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            RetryOnInterrupt([&] { return ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done)); });
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

std::uint32_t LittleEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::int64_t SynchsafeSize(const std::uint8_t* p)
{
    return std::int64_t{p[0]} << 21 | std::int64_t{p[1]} << 14 | std::int64_t{p[2]} << 7 | p[3];
}

// An ID3v2 header (`mark` "ID3") or a version 2.4 footer ("3DI") at `p`: major
// version 2..4 (4 for a footer), a revision below 0xFF and a size of four 7-bit
// bytes. The size after the header, or -1 when it is not one.
std::int64_t Id3v2Size(const std::uint8_t* p, const char* mark)
{
    if (std::memcmp(p, mark, 3) != 0 || p[3] < 2 || p[3] > 4 || p[4] == 0xFF)
        return -1;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80)
        return -1;
    if (mark[0] == '3' && (p[3] != 4 || !(p[5] & 0x10)))
        return -1;
    return SynchsafeSize(p + 6);
}

// The APEv2 header or footer at `p`: "APETAGEX", version 1000 or 2000, the size of
// the items and the footer, and the flags, of which bit 29 tells a header from a
// footer, bit 31 that the tag has a header and bit 30 that it has no footer.
struct ApeMark {
    std::int64_t size = 0;
    std::uint32_t flags = 0;
    bool isHeader() const { return flags & 0x20000000u; }
    bool hasHeader() const { return flags & 0x80000000u; }
    bool hasFooter() const { return !(flags & 0x40000000u); }
};
std::optional<ApeMark> ApeMarkAt(const std::uint8_t* p)
{
    if (std::memcmp(p, "APETAGEX", 8) != 0)
        return std::nullopt;
    const std::uint32_t version = LittleEndian32(p + 8);
    if (version != 1000 && version != 2000)
        return std::nullopt;
    // The bytes 24..31 are reserved and zero.
    for (int i = 24; i < 32; ++i)
        if (p[i] != 0)
            return std::nullopt;
    return ApeMark{LittleEndian32(p + 12), LittleEndian32(p + 20)};
}

// Reads `count` bytes at `offset` that must be there; false with errno's value.
bool ReadWhole(int fd, std::int64_t offset, std::uint8_t* into, std::size_t count, int& error)
{
    if (ReadAt(fd, offset, into, count) == static_cast<long>(count))
        return true;
    error = errno ? errno : EIO;
    return false;
}

bool ReadRiff(int fd, StreamLayout& layout, int& error)
{
    // Walks the chunks after "RIFF size WAVE": the format must be MPEG audio, and the
    // stream is the data chunk, cut at the end of the file if the file is shorter.
    std::int64_t at = 12;
    bool mpegFormat = false;
    for (;;) {
        std::uint8_t chunk[10];
        long got = ReadAt(fd, at, chunk, sizeof chunk);
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got < 8)
            break;
        std::int64_t size = LittleEndian32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && got >= 10) {
            int format = chunk[8] | chunk[9] << 8;
            mpegFormat = format == 0x0050 || format == 0x0055;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!mpegFormat)
                break;
            layout.riff = true;
            layout.audioStart = at + 8;
            layout.audioEnd = std::min(layout.fileSize, at + 8 + size);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    layout.foreignRiff = true;
    return true;
}

// The length of the ID3v2 tag whose header is `header` at `at`, with its footer
// when the header says it has one and the footer is there; 0 when `header` is none.
// False with errno's value when a read fails.
bool LeadingId3v2(int fd, std::int64_t at, std::int64_t fileSize, const std::uint8_t* header, std::int64_t& length,
                  int& error)
{
    const std::int64_t size = Id3v2Size(header, "ID3");
    if (size < 0)
        return true;
    length = 10 + size;
    std::uint8_t footer[10];
    if (header[3] == 4 && (header[5] & 0x10) && at + length + 10 <= fileSize) {
        if (!ReadWhole(fd, at + length, footer, sizeof footer, error))
            return false;
        if (Id3v2Size(footer, "3DI") == size)
            length += 10;
    }
    return true;
}

// The length of the APEv2 tag whose header is `header` at `at`; 0 when `header` is
// none, or when the flags say a footer follows and it is not there. False with
// errno's value when a read fails.
bool LeadingApev2(int fd, std::int64_t at, std::int64_t fileSize, const std::uint8_t* header, std::int64_t& length,
                  int& error)
{
    std::optional<ApeMark> mark = ApeMarkAt(header);
    if (!mark || !mark->isHeader() || !mark->hasHeader())
        return true;
    length = 32 + mark->size;
    if (mark->hasFooter() && mark->size >= 32 && at + length <= fileSize) {
        // The footer, when the flags say there is one, must be there.
        std::uint8_t footer[32];
        if (!ReadWhole(fd, at + length - 32, footer, sizeof footer, error))
            return false;
        std::optional<ApeMark> end = ApeMarkAt(footer);
        if (!end || end->isHeader() || end->size != mark->size)
            length = 0;
    }
    return true;
}

// Tags in a row at the start: a tagger may put a new one before an old one, and an
// APEv2 tag may stand there too. A flag that says a footer or a header is there is
// trusted only when it is. Sets where the audio starts.
bool ReadLeadingTags(int fd, StreamLayout& layout, int& error)
{
    std::int64_t at = 0;
    for (;;) {
        std::uint8_t header[32];
        const long got = ReadAt(fd, at, header, sizeof header);
        if (got < 0) {
            error = errno;
            return false;
        }
        std::int64_t length = 0;
        TagKind kind = TagKind::Id3v2;
        if (got >= 10 && !LeadingId3v2(fd, at, layout.fileSize, header, length, error))
            return false;
        if (length == 0 && got == 32) {
            if (!LeadingApev2(fd, at, layout.fileSize, header, length, error))
                return false;
            kind = TagKind::Apev2;
        }
        if (length == 0 || at + length > layout.fileSize)
            break;
        layout.tags.push_back({kind, at, length});
        if (kind == TagKind::Id3v2 && at == layout.id3v2Bytes)
            layout.id3v2Bytes = at + length;
        at += length;
    }
    layout.audioStart = at;
    return true;
}

// The length of the APEv2 tag that ends at `end` in the footer `tail`, with its
// header in front when it has one, within the bytes from `at`; 0 when there is none.
// False with errno's value when a read fails.
bool TrailingApev2(int fd, std::int64_t at, std::int64_t end, const std::uint8_t* tail, std::int64_t& length,
                   int& error)
{
    std::optional<ApeMark> mark = ApeMarkAt(tail);
    if (!mark || mark->isHeader())
        return true;
    // The items and the footer; the header in front when there is one.
    std::int64_t whole = mark->size;
    if (mark->hasHeader() && mark->size >= 32 && mark->size + 32 <= end - at) {
        std::uint8_t header[32];
        if (!ReadWhole(fd, end - mark->size - 32, header, sizeof header, error))
            return false;
        std::optional<ApeMark> begin = ApeMarkAt(header);
        if (begin && begin->isHeader() && begin->size == mark->size)
            whole += 32;
    }
    if (mark->size >= 32 && whole <= end - at)
        length = whole;
    return true;
}

// The length of the ID3v2.4 tag that ends at `end`, whose last 32 bytes are `tail`,
// within the bytes from `at`; 0 when there is none. An ID3v2.4 tag at the end ends
// in its footer, which repeats its header. False with errno's value when a read fails.
bool TrailingId3v2(int fd, std::int64_t at, std::int64_t end, const std::uint8_t* tail, std::int64_t& length,
                   int& error)
{
    const std::int64_t size = Id3v2Size(tail + 22, "3DI");
    if (size < 0 || size + 20 > end - at)
        return true;
    std::uint8_t header[10];
    if (!ReadWhole(fd, end - size - 20, header, sizeof header, error))
        return false;
    if (Id3v2Size(header, "ID3") == size && header[3] == 4 && (header[5] & 0x10))
        length = size + 20;
    return true;
}

// The length of the Lyrics3v2 tag that ends at `end`, whose last 32 bytes are
// `tail`, within the bytes from `at`: six digits of its size and "LYRICS200" at its
// end, "LYRICSBEGIN" at its start; 0 when there is none. False with errno's value
// when a read fails.
bool TrailingLyrics3(int fd, std::int64_t at, std::int64_t end, const std::uint8_t* tail, std::int64_t& length,
                     int& error)
{
    if (std::memcmp(tail + 23, "LYRICS200", 9) != 0)
        return true;
    std::int64_t size = 0;
    bool digits = true;
    for (int i = 17; i < 23; ++i) {
        digits = digits && tail[i] >= '0' && tail[i] <= '9';
        size = size * 10 + (tail[i] - '0');
    }
    const std::int64_t whole = size + 15;
    std::uint8_t begin[11];
    if (digits && size >= 11 && whole <= end - at) {
        if (ReadAt(fd, end - whole, begin, 11) != 11) {
            error = errno ? errno : EIO;
            return false;
        }
        if (std::memcmp(begin, "LYRICSBEGIN", 11) == 0)
            length = whole;
    }
    return true;
}

// The tag that ends at `end`, within the bytes from `at`, if one does. False with
// errno's value when a read fails.
bool TrailingTagBefore(int fd, std::int64_t at, std::int64_t end, std::optional<TagSpan>& tag, int& error)
{
    std::uint8_t tail[32];
    if (end - at >= 128) {
        if (ReadAt(fd, end - 128, tail, 3) != 3) {
            error = errno ? errno : EIO;
            return false;
        }
        if (std::memcmp(tail, "TAG", 3) == 0) {
            tag = TagSpan{TagKind::Id3v1, end - 128, 128};
            return true;
        }
    }
    if (end - at < 32)
        return true;
    if (ReadAt(fd, end - 32, tail, 32) != 32) {
        error = errno ? errno : EIO;
        return false;
    }
    std::int64_t length = 0;
    if (!TrailingApev2(fd, at, end, tail, length, error))
        return false;
    if (length > 0) {
        tag = TagSpan{TagKind::Apev2, end - length, length};
        return true;
    }
    if (!TrailingId3v2(fd, at, end, tail, length, error))
        return false;
    if (length > 0) {
        tag = TagSpan{TagKind::Id3v2, end - length, length};
        return true;
    }
    if (!TrailingLyrics3(fd, at, end, tail, length, error))
        return false;
    if (length > 0)
        tag = TagSpan{TagKind::Lyrics3v2, end - length, length};
    return true;
}

// Tags at the end, last one first: ID3v1 is the very last as a rule, APEv2 and
// Lyrics3v2 before it, in either order. Sets where the audio ends.
bool ReadTrailingTags(int fd, StreamLayout& layout, int& error)
{
    std::vector<TagSpan> trailing;
    std::int64_t end = layout.fileSize;
    for (;;) {
        std::optional<TagSpan> tag;
        if (!TrailingTagBefore(fd, layout.audioStart, end, tag, error))
            return false;
        if (!tag)
            break;
        trailing.push_back(*tag);
        end = tag->offset;
    }
    layout.audioEnd = end;
    layout.trailingTagBytes = layout.fileSize - end;
    layout.tags.insert(layout.tags.end(), trailing.rbegin(), trailing.rend());
    return true;
}

} // namespace

bool ReadStreamLayout(int fd, std::int64_t fileSize, StreamLayout& layout, int& error)
{
    layout = StreamLayout{};
    layout.fileSize = fileSize;
    layout.audioEnd = fileSize;

    std::uint8_t head[12];
    long got = ReadAt(fd, 0, head, sizeof head);
    if (got < 0) {
        error = errno;
        return false;
    }
    if (got == 12 && std::memcmp(head, "RIFF", 4) == 0) {
        if (std::memcmp(head + 8, "WAVE", 4) != 0) {
            layout.foreignRiff = true;
            return true;
        }
        return ReadRiff(fd, layout, error);
    }
    return ReadLeadingTags(fd, layout, error) && ReadTrailingTags(fd, layout, error);
}

namespace {

// The bytes of the frames of an ID3v2 tag of major version `version` whose bytes
// after the header are `body`, up to its padding; nothing when a frame does not parse.
std::optional<std::size_t> Id3v2FramesLength(int version, const std::vector<std::uint8_t>& body)
{
    const std::size_t header = version == 2 ? 6 : 10, name = version == 2 ? 3 : 4;
    std::size_t at = 0;
    while (at < body.size() && body[at] != 0) {
        if (at + header > body.size())
            return std::nullopt;
        for (std::size_t i = 0; i < name; ++i) {
            const std::uint8_t c = body[at + i];
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return std::nullopt;
        }
        const std::uint8_t* size = body.data() + at + name;
        std::int64_t length = 0;
        if (version == 2)
            length = std::int64_t{size[0]} << 16 | std::int64_t{size[1]} << 8 | size[2];
        else if (version == 3)
            length = std::int64_t{size[0]} << 24 | std::int64_t{size[1]} << 16 | std::int64_t{size[2]} << 8 | size[3];
        else if ((size[0] | size[1] | size[2] | size[3]) & 0x80)
            return std::nullopt;
        else
            length = SynchsafeSize(size);
        if (length > static_cast<std::int64_t>(body.size() - at - header))
            return std::nullopt;
        at += header + static_cast<std::size_t>(length);
    }
    return at;
}

} // namespace

bool MergeLeadingId3v2(int fd, const StreamLayout& layout, std::optional<std::vector<std::uint8_t>>& merged, int& error)
{
    merged.reset();
    std::vector<TagSpan> run;
    for (const TagSpan& tag : layout.tags)
        if (tag.kind == TagKind::Id3v2 && tag.offset + tag.size <= layout.id3v2Bytes)
            run.push_back(tag);
    if (run.size() < 2)
        return true;
    std::vector<std::uint8_t> frames;
    std::uint8_t first[10] = {};
    for (const TagSpan& tag : run) {
        std::uint8_t header[10];
        if (!ReadWhole(fd, tag.offset, header, sizeof header, error))
            return false;
        // Unsynchronisation, an extended header or a footer (and, in version 2.2,
        // compression) change how the bytes after the header read.
        if (&tag == &run.front())
            std::memcpy(first, header, sizeof first);
        if (header[3] != first[3] || (header[5] & 0xD0) != 0 || (header[3] == 2 && header[5] != 0))
            return true;
        std::vector<std::uint8_t> body(static_cast<std::size_t>(SynchsafeSize(header + 6)));
        if (!body.empty() && !ReadWhole(fd, tag.offset + 10, body.data(), body.size(), error))
            return false;
        const std::optional<std::size_t> length = Id3v2FramesLength(header[3], body);
        if (!length)
            return true;
        frames.insert(frames.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(*length));
    }
    const std::size_t size = frames.size();
    if (size >= std::size_t{1} << 28)
        return true;
    std::vector<std::uint8_t> tag(first, first + 10);
    tag[6] = static_cast<std::uint8_t>(size >> 21 & 0x7F);
    tag[7] = static_cast<std::uint8_t>(size >> 14 & 0x7F);
    tag[8] = static_cast<std::uint8_t>(size >> 7 & 0x7F);
    tag[9] = static_cast<std::uint8_t>(size & 0x7F);
    tag.insert(tag.end(), frames.begin(), frames.end());
    merged = std::move(tag);
    return true;
}

std::string TagKindText(TagKind kind)
{
    switch (kind) {
    case TagKind::Id3v2: return "ID3v2";
    case TagKind::Id3v1: return "ID3v1";
    case TagKind::Apev2: return "APEv2";
    case TagKind::Lyrics3v2: return "Lyrics3v2";
    }
    return "?";
}

} // namespace korvane
