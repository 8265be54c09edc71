// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/StreamLayout.h"

#include "engine/support/Posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// An ID3v2 header at `p`: "ID3", major version 2..4, a revision below 0xFF, and a
// size of four 7-bit bytes. Its whole length with the header (and the footer of a
// version 2.4 tag that has one), or 0 when it is not one.
std::int64_t Id3v2Length(const std::uint8_t* p)
{
    if (std::memcmp(p, "ID3", 3) != 0 || p[3] < 2 || p[3] > 4 || p[4] == 0xFF)
        return 0;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80)
        return 0;
    std::int64_t size = std::int64_t{p[6]} << 21 | std::int64_t{p[7]} << 14 | std::int64_t{p[8]} << 7 | p[9];
    bool footer = p[3] == 4 && (p[5] & 0x10);
    return 10 + size + (footer ? 10 : 0);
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

    // Tags in a row at the start: a tagger may put a new one before an old one.
    std::int64_t at = 0;
    for (;;) {
        std::uint8_t header[10];
        got = ReadAt(fd, at, header, sizeof header);
        if (got < 0) {
            error = errno;
            return false;
        }
        std::int64_t length = got == 10 ? Id3v2Length(header) : 0;
        if (length == 0 || at + length > fileSize)
            break;
        layout.tags.push_back({TagKind::Id3v2, at, length});
        at += length;
    }
    layout.audioStart = at;
    layout.id3v2Bytes = at;

    // Tags at the end, last one first: ID3v1 is the very last as a rule, APEv2 and
    // Lyrics3v2 before it, in either order.
    std::vector<TagSpan> trailing;
    std::int64_t end = fileSize;
    for (;;) {
        std::uint8_t tail[32];
        if (end - at >= 128) {
            if (ReadAt(fd, end - 128, tail, 3) != 3) {
                error = errno ? errno : EIO;
                return false;
            }
            if (std::memcmp(tail, "TAG", 3) == 0) {
                trailing.push_back({TagKind::Id3v1, end - 128, 128});
                end -= 128;
                continue;
            }
        }
        if (end - at >= 32) {
            if (ReadAt(fd, end - 32, tail, 32) != 32) {
                error = errno ? errno : EIO;
                return false;
            }
            if (std::memcmp(tail, "APETAGEX", 8) == 0) {
                std::int64_t size = LittleEndian32(tail + 12); // items and footer
                bool hasHeader = LittleEndian32(tail + 20) & 0x80000000u;
                std::int64_t whole = size + (hasHeader ? 32 : 0);
                if (size >= 32 && whole <= end - at) {
                    trailing.push_back({TagKind::Apev2, end - whole, whole});
                    end -= whole;
                    continue;
                }
            }
            if (std::memcmp(tail + 23, "LYRICS200", 9) == 0) {
                std::int64_t size = 0;
                bool digits = true;
                for (int i = 17; i < 23; ++i) {
                    digits = digits && tail[i] >= '0' && tail[i] <= '9';
                    size = size * 10 + (tail[i] - '0');
                }
                std::int64_t whole = size + 15;
                std::uint8_t begin[11];
                if (digits && size >= 11 && whole <= end - at) {
                    if (ReadAt(fd, end - whole, begin, 11) != 11) {
                        error = errno ? errno : EIO;
                        return false;
                    }
                    if (std::memcmp(begin, "LYRICSBEGIN", 11) == 0) {
                        trailing.push_back({TagKind::Lyrics3v2, end - whole, whole});
                        end -= whole;
                        continue;
                    }
                }
            }
        }
        break;
    }
    layout.audioEnd = end;
    layout.trailingTagBytes = fileSize - end;
    layout.tags.insert(layout.tags.end(), trailing.rbegin(), trailing.rend());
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
