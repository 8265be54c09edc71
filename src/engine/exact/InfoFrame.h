// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The header frame a Layer III encoder puts before the audio: a frame of silence
// whose side information holds "Xing" (variable bit rate) or "Info" (constant bit
// rate) with the stream's frame and byte counts and a seek table, often followed by
// the LAME extension with the encoder's delay and padding; or "VBRI" in the other
// encoder's layout. Players take the duration from it, so every output that keeps
// such a frame gets one that describes the output.

#include "engine/exact/FrameHeader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

enum class InfoFrameKind { Xing, Info, Vbri };

// "Xing", "Info" or "VBRI".
std::string InfoFrameKindText(InfoFrameKind kind);

// The 36 bytes that follow the Xing fields when an encoder of the LAME family wrote
// the frame. Only the fields the engine uses are taken apart; the others are kept as
// they were.
struct LameExtension {
    std::array<std::uint8_t, 36> bytes{};

    std::string Encoder() const; // the 9-byte encoder string, e.g. "LAME3.100"
    int EncoderDelay() const;    // samples the decoder drops at the start
    int EncoderPadding() const;  // samples it drops at the end
    void SetEncoder(const std::string& encoder);
    void SetDelayAndPadding(int delay, int padding); // each 0..4095
    std::uint16_t MusicCrc() const;                  // the check word of the audio frames
    void SetMusicCrc(std::uint16_t crc);
};

using SeekTable = std::array<std::uint8_t, 100>;

struct InfoFrame {
    InfoFrameKind kind = InfoFrameKind::Xing;
    std::optional<std::uint32_t> frames; // audio frames after this one
    std::optional<std::uint32_t> bytes;  // bytes of this frame and the audio frames
    std::optional<SeekTable> toc;
    std::optional<std::uint32_t> quality;
    std::optional<LameExtension> lame;
};

// The header frame held by the frame of `header` whose bytes are `frame` (the whole
// frame, `length` bytes), or nothing when the frame is an audio frame.
std::optional<InfoFrame> ParseInfoFrame(const std::uint8_t* frame, std::size_t length, const FrameHeader& header);

// The seek table of a stream: entry i is the byte position, in 256ths of `totalBytes`,
// of the frame at i percent of the frames. `positionAt(k)` gives the byte position
// (from the header frame's start) of frame k, 0-based, for the 100 frames k that
// the table needs, in increasing order.
template <typename PositionOf>
SeekTable BuildSeekTable(std::uint32_t frames, std::uint64_t totalBytes, PositionOf positionAt)
{
    SeekTable table{};
    for (int i = 0; i < 100; ++i) {
        std::uint64_t position = positionAt(static_cast<std::uint64_t>(frames) * i / 100);
        std::uint64_t entry = totalBytes ? position * 256 / totalBytes : 0;
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::min<std::uint64_t>(entry, 255));
    }
    return table;
}

// The frame numbers (0-based) whose positions BuildSeekTable asks for.
std::array<std::uint64_t, 100> SeekTableFrames(std::uint32_t frames);

// Writes a Xing or Info frame (never VBRI) with the frame count, byte count, seek
// table, the quality when given and the LAME extension when given (its tag check
// word made anew over the frame). The frame takes the version, layer, sampling rate
// and channel mode of `like` and, when the frame fits in it, its bit rate (so an
// Info frame keeps the stream's constant rate); otherwise the lowest rate it fits in.
// `content.bytes` is ignored: the frame's own length plus `audioBytes` is written.
// Before a free-format stream whose frames are `freeLength` bytes without padding,
// the frame is a free-format frame of that length when the fields fit in it.
std::vector<std::uint8_t> BuildInfoFrame(const FrameHeader& like, const InfoFrame& content, std::uint64_t audioBytes,
                                         int freeLength = 0);

// The length BuildInfoFrame gives the frame, to place it before the audio is known.
std::size_t InfoFrameLength(const FrameHeader& like, const InfoFrame& content, int freeLength = 0);

// The check word of the LAME extension: CRC-16 (polynomial 0x8005, reflected) of the
// frame's bytes before it.
std::uint16_t LameTagCrc(const std::uint8_t* bytes, std::size_t count);

} // namespace korvane
