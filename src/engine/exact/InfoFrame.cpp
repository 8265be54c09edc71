// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/InfoFrame.h"

#include "engine/mpeg/BitrateTables.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace korvane {

namespace {

// Reads and writes the frame at the head of a stream that carries counts and a seek table instead
// of audio. ParseInfoFrame fills an InfoFrame from a Xing, Info or VBRI frame; BuildInfoFrame goes
// the other way and writes the Xing layout only. Before writing, ChosenHeader picks a frame of the
// stream's own kind that is long enough for the fields. FieldsLength, the parser and the builder
// each spell out the same field order, so a change to one has to be made in all three. Numbers are
// stored with the highest byte first.
constexpr std::uint32_t FramesFlag = 0x1, BytesFlag = 0x2, TocFlag = 0x4, QualityFlag = 0x8;

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutBigEndian32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// Where the Xing fields begin: after the header and the side information, whose
// size depends on the version and on mono or not. A check word is not counted, as
// every reader of these frames does.
std::size_t XingOffset(const FrameHeader& header)
{
    // The fields begin at byte 36 or 21 (mono) in MPEG-1, and at 21 or 13 (mono) in the lower
    // rates.
    if (header.version == MpegVersion::Mpeg1)
        return 4 + (header.Mono() ? 17 : 32);
    return 4 + (header.Mono() ? 9 : 17);
}

// Unlike the Xing offset, this one is the same for every version and channel mode.
constexpr std::size_t VbriOffset = 36;

} // namespace

std::string InfoFrameKindText(InfoFrameKind kind)
{
    switch (kind) {
    case InfoFrameKind::Xing: return "Xing";
    case InfoFrameKind::Info: return "Info";
    case InfoFrameKind::Vbri: return "VBRI";
    }
    return "?";
}

std::string LameExtension::Encoder() const
{
    std::string text(bytes.begin(), bytes.begin() + 9);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Delay and padding are 12 bits each and share three bytes, the middle one split between them. A
// delay of 576 (0x240) and a padding of 1105 (0x451) are stored as 24 04 51.
int LameExtension::EncoderDelay() const { return bytes[21] << 4 | bytes[22] >> 4; }

int LameExtension::EncoderPadding() const { return (bytes[22] & 0x0F) << 8 | bytes[23]; }

void LameExtension::SetEncoder(const std::string& encoder)
{
    // Longer names are cut to 9 bytes and shorter ones filled with spaces, which Encoder() strips
    // again.
    for (std::size_t i = 0; i < 9; ++i)
        bytes[i] = static_cast<std::uint8_t>(i < encoder.size() ? encoder[i] : ' ');
}

void LameExtension::SetDelayAndPadding(int delay, int padding)
{
    // Both are held to 12 bits, since a larger padding would spill into the low bits of the delay
    // in the shared byte.
    delay = std::clamp(delay, 0, 4095);
    padding = std::clamp(padding, 0, 4095);
    bytes[21] = static_cast<std::uint8_t>(delay >> 4);
    bytes[22] = static_cast<std::uint8_t>((delay & 0x0F) << 4 | padding >> 8);
    bytes[23] = static_cast<std::uint8_t>(padding & 0xFF);
}

std::uint16_t LameExtension::MusicCrc() const { return static_cast<std::uint16_t>(bytes[32] << 8 | bytes[33]); }

void LameExtension::SetMusicCrc(std::uint16_t crc)
{
    bytes[32] = static_cast<std::uint8_t>(crc >> 8);
    bytes[33] = static_cast<std::uint8_t>(crc & 0xFF);
}

// Fields are optional and packed without gaps, so `at` moves on only past those that are present.
// A field that is flagged but would run over `length` is left unset rather than read.
std::optional<InfoFrame> ParseInfoFrame(const std::uint8_t* frame, std::size_t length, const FrameHeader& header)
{
    if (header.layer != 3)
        return std::nullopt;
    InfoFrame info;
    std::size_t at = XingOffset(header);
    if (at + 8 <= length && (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0)) {
        info.kind = frame[at] == 'X' ? InfoFrameKind::Xing : InfoFrameKind::Info;
        std::uint32_t flags = BigEndian32(frame + at + 4);
        at += 8;
        auto field = [&](std::uint32_t flag, std::optional<std::uint32_t>& value) {
            if ((flags & flag) && at + 4 <= length) {
                value = BigEndian32(frame + at);
                at += 4;
            }
        };
        field(FramesFlag, info.frames);
        field(BytesFlag, info.bytes);
        if ((flags & TocFlag) && at + 100 <= length) {
            info.toc.emplace();
            std::memcpy(info.toc->data(), frame + at, 100);
            at += 100;
        }
        field(QualityFlag, info.quality);
        // No flag announces the extension, so it is recognised by its encoder name: the first four
        // bytes must be letters or digits.
        if (at + 36 <= length && std::isalnum(frame[at]) && std::isalnum(frame[at + 1]) &&
            std::isalnum(frame[at + 2]) && std::isalnum(frame[at + 3])) {
            info.lame.emplace();
            std::memcpy(info.lame->bytes.data(), frame + at, 36);
        }
        return info;
    }
    if (VbriOffset + 26 <= length && std::memcmp(frame + VbriOffset, "VBRI", 4) == 0) {
        info.kind = InfoFrameKind::Vbri;
        info.bytes = BigEndian32(frame + VbriOffset + 10);
        info.frames = BigEndian32(frame + VbriOffset + 14);
        return info;
    }
    return std::nullopt;
}

std::array<std::uint64_t, 100> SeekTableFrames(std::uint32_t frames)
{
    std::array<std::uint64_t, 100> numbers{};
    // Entry i is the frame count at i percent, rounded down: of 250 frames, entry 1 is 2 and entry
    // 50 is 125. The product is taken in 64 bits because 99 times a large 32-bit count would
    // overflow.
    for (int i = 0; i < 100; ++i)
        numbers[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(frames) * i / 100;
    return numbers;
}

namespace {

// The fields' length after the header and side information.
std::size_t FieldsLength(const InfoFrame& content)
{
    // With a LAME extension every field is written, since readers look for the
    // extension right after a full set of them.
    bool quality = content.quality.has_value() || content.lame.has_value();
    // That is 116 bytes at least and 156 with an extension, which makes 192 with the 36 bytes in
    // front in MPEG-1 stereo.
    return 8 + 4 + 4 + 100 + (quality ? 4 : 0) + (content.lame ? 36 : 0);
}

// The header bits for a frame of `like`'s stream at bit-rate index `index`, without
// padding or check word.
FrameHeader HeaderAtIndex(const FrameHeader& like, int index)
{
    // Clears the bit-rate index (0xF000) and the padding bit (0x0200), and sets the bit that says
    // no check word follows. Version, layer, sampling rate and mode stay, so XingOffset gives the
    // same result for `like` and for the new header. The dereference below relies on `like` being
    // a decoded header and the index lying in 0..14.
    std::uint32_t bits = (like.bits & ~0x0000F200u) | std::uint32_t(index) << 12 | 0x00010000u;
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                             static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    return *DecodeFrameHeader(bytes);
}

// The header of the frame that holds the fields, and its length.
struct Chosen {
    // The length is kept apart because Length() gives 0 for a free-format header.
    FrameHeader header;
    int length = 0;
};

Chosen ChosenHeader(const FrameHeader& like, const InfoFrame& content, int freeLength)
{
    std::size_t needed = XingOffset(like) + FieldsLength(content);
    // A free-format stream's frames all have one length, which only they tell: its
    // header frame is a free-format frame of that length, so that a reader steps from
    // it to the audio frames as from one of them to the next.
    if (like.FreeFormat() && freeLength > 0 && static_cast<std::size_t>(freeLength) >= needed)
        return {HeaderAtIndex(like, 0), freeLength};
    if (!like.FreeFormat()) {
        // The stream's own bit rate is preferred, so that the header frame looks like its
        // neighbours.
        FrameHeader same = HeaderAtIndex(like, like.bitrateIndex);
        if (static_cast<std::size_t>(same.Length()) >= needed)
            return {same, same.Length()};
    }
    // Otherwise the lowest index that fits is taken. With 192 bytes needed in MPEG-1 Layer III at
    // 44.1 kHz, 56 kbps gives 182 and is too short, while 64 kbps gives 208.
    for (int index = 1; index < 15; ++index) {
        FrameHeader candidate = HeaderAtIndex(like, index);
        if (static_cast<std::size_t>(candidate.Length()) >= needed)
            return {candidate, candidate.Length()};
    }
    const FrameHeader largest = HeaderAtIndex(like, 14);
    return {largest, largest.Length()};
}

} // namespace

// Depends on which optional fields are set, not on their values, so the room can be known before
// the counts are. BuildInfoFrame makes the same choice from the same arguments.
std::size_t InfoFrameLength(const FrameHeader& like, const InfoFrame& content, int freeLength)
{
    return static_cast<std::size_t>(ChosenHeader(like, content, freeLength).length);
}

std::uint16_t LameTagCrc(const std::uint8_t* bytes, std::size_t count)
{
    // A CRC-16 that starts at 0 and takes the low bit first, with the polynomial in reversed form.
    // The single byte 01 gives C0C1.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::vector<std::uint8_t> BuildInfoFrame(const FrameHeader& like, const InfoFrame& content, std::uint64_t audioBytes,
                                         int freeLength)
{
    const Chosen chosen = ChosenHeader(like, content, freeLength);
    const FrameHeader& header = chosen.header;
    // Starting from zeros leaves a missing seek table, and the rest of the frame behind the
    // fields, as zero bytes.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(chosen.length), 0);
    PutBigEndian32(frame.data(), header.bits);
    std::size_t at = XingOffset(header);
    std::memcpy(frame.data() + at, content.kind == InfoFrameKind::Info ? "Info" : "Xing", 4);
    // Must stay the same condition as in FieldsLength, or the fields would outgrow the length
    // chosen for them.
    bool quality = content.quality.has_value() || content.lame.has_value();
    PutBigEndian32(frame.data() + at + 4, FramesFlag | BytesFlag | TocFlag | (quality ? QualityFlag : 0));
    at += 8;
    PutBigEndian32(frame.data() + at, content.frames.value_or(0));
    // The byte count includes this frame itself. It comes from `audioBytes`, not from
    // content.bytes, and stops at the largest 32-bit value instead of wrapping round.
    std::uint64_t total = audioBytes + frame.size();
    PutBigEndian32(frame.data() + at + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
    at += 8;
    if (content.toc)
        std::memcpy(frame.data() + at, content.toc->data(), 100);
    at += 100;
    if (quality) {
        PutBigEndian32(frame.data() + at, content.quality.value_or(0));
        at += 4;
    }
    if (content.lame) {
        std::memcpy(frame.data() + at, content.lame->bytes.data(), 36);
        // The extension's own figure of the music's length, from the frame on.
        PutBigEndian32(frame.data() + at + 28, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
        // Has to come last: it covers everything from the frame's first byte up to the check value
        // itself, the music CRC included. In MPEG-1 stereo the extension begins at byte 156, so
        // 190 bytes are covered. The check value copied in with the extension is replaced.
        std::uint16_t crc = LameTagCrc(frame.data(), at + 34);
        frame[at + 34] = static_cast<std::uint8_t>(crc >> 8);
        frame[at + 35] = static_cast<std::uint8_t>(crc);
    }
    return frame;
}

} // namespace korvane
