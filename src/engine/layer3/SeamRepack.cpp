// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/SeamRepack.h"

#include "engine/exact/FrameHeader.h"
#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"

#include <algorithm>
#include <limits>

namespace korvane {

namespace {

// Positions count bytes of the stream of audio data (the frames' bytes after their
// side information), from the start of the first frame's share: a frame's data may
// begin before that, in `before`, at a negative position.
struct Frame {
    FrameHeader header;
    LayerThreeSideInfo side;
    std::int64_t dataStart = 0;  // where its data begins in the source
    std::int64_t dataLength = 0; // its data's whole bytes
    int area = 0;                // its share of the stream in the source
};

// A choice of the frames' bit-rate indices and of where their data lies.
struct Layout {
    std::vector<int> indices;
    std::vector<int> areas;
    std::vector<std::int64_t> starts; // where each frame's data begins
    bool moved = false;               // the data lies elsewhere than in the source
};

// The header bits of `header` at bit-rate index `index`; padding is given up when
// the index changes, since the frame's length then comes from the table alone.
std::uint32_t BitsAtIndex(const FrameHeader& header, int index)
{
    if (index == header.bitrateIndex)
        return header.bits;
    return (header.bits & ~0x0000F200u) | static_cast<std::uint32_t>(index) << 12;
}

std::optional<FrameHeader> HeaderAtIndex(const FrameHeader& header, int index)
{
    const std::uint32_t bits = BitsAtIndex(header, index);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                                   static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    return DecodeFrameHeader(bytes);
}

// The frame's share of the stream at bit-rate index `index`; 0 when there is none.
int AreaAt(const Frame& frame, int index, int freeLength)
{
    if (index == frame.header.bitrateIndex)
        return frame.area;
    const std::optional<FrameHeader> header = HeaderAtIndex(frame.header, index);
    if (!header)
        return 0;
    const int length = header->FreeFormat() ? header->LengthWithoutPadding(freeLength) : header->Length();
    return std::max(0, length - static_cast<int>(frame.side.layout.MainDataOffset()));
}

std::int64_t Total(const std::vector<int>& areas)
{
    std::int64_t total = 0;
    for (int area : areas)
        total += area;
    return total;
}

// Whether `layout` keeps every rule: each frame's data after the last one's, within
// the stream up to its own share's end, beginning no further back than a frame may
// reach, and data that begins before the frames only where it lay in the source
// (those bytes are not rewritten); the reservoir after all of them.
bool Valid(const std::vector<Frame>& frames, const Layout& layout, std::int64_t reservoir, int reach,
           std::int64_t beforeBytes)
{
    std::int64_t share = 0, end = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::int64_t start = layout.starts[i], length = frames[i].dataLength;
        const std::int64_t begin = share - start;
        if (start < end || begin < 0 || begin > reach || start + length > share + layout.areas[i])
            return false;
        if (start < 0 && (start != frames[i].dataStart || -start > beforeBytes))
            return false;
        end = start + length;
        share += layout.areas[i];
    }
    // The reservoir goes into the frames' own shares, never into the bytes before them.
    return reservoir <= share && end <= share - reservoir;
}

// The frames' data where it lay in the source, with the last `raised` frames at the
// indices given; the room after the last data then holds the reservoir or not.
Layout InPlace(const std::vector<Frame>& frames, std::vector<int> indices, int freeLength)
{
    Layout layout;
    layout.indices = std::move(indices);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        layout.areas.push_back(AreaAt(frames[i], layout.indices[i], freeLength));
        layout.starts.push_back(frames[i].dataStart);
    }
    return layout;
}

// The frames' data packed as late as it may lie before the reservoir, last frame
// first: each frame's data ends where the next one's begins, no later than its own
// share allows; data that would have to begin before the frames keeps its place
// from the source.
Layout PackedLate(const std::vector<Frame>& frames, std::vector<int> indices, std::int64_t reservoir, int freeLength)
{
    Layout layout = InPlace(frames, std::move(indices), freeLength);
    layout.moved = true;
    std::vector<std::int64_t> shares(frames.size());
    std::int64_t share = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        shares[i] = share;
        share += layout.areas[i];
    }
    std::int64_t limit = share - reservoir;
    for (std::size_t k = frames.size(); k-- > 0;) {
        const std::int64_t length = frames[k].dataLength;
        const std::int64_t end = std::min(limit, shares[k] + std::min<std::int64_t>(layout.areas[k], length));
        std::int64_t start = end - length;
        if (start < 0 && start >= frames[k].dataStart)
            start = frames[k].dataStart;
        layout.starts[k] = start;
        limit = start;
    }
    return layout;
}

// Writes the field that tells where the frame's data begins, and the check word.
void SetMainDataBegin(std::vector<std::uint8_t>& frame, const LayerThreeLayout& layout, int begin)
{
    std::uint8_t* side = frame.data() + layout.sideInfoOffset;
    if (layout.lowSamplingFrequency) {
        side[0] = static_cast<std::uint8_t>(begin & 0xFF);
    } else {
        side[0] = static_cast<std::uint8_t>((begin >> 1) & 0xFF);
        side[1] = static_cast<std::uint8_t>((side[1] & 0x7F) | (begin & 1) << 7);
    }
    if (layout.hasCrc) {
        const std::uint16_t crc = *LayerThreeCrcOf(frame);
        frame[4] = static_cast<std::uint8_t>(crc >> 8);
        frame[5] = static_cast<std::uint8_t>(crc & 0xFF);
    }
}

// The frames of `layout`, their shares of the stream rebuilt.
std::vector<std::vector<std::uint8_t>> Build(const SeamFrames& seam, const std::vector<Frame>& frames,
                                             const Layout& layout, std::span<const std::uint8_t> reservoir)
{
    // The source's stream: `before`, then each frame's share.
    std::vector<std::uint8_t> source(seam.before);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::vector<std::uint8_t>& bytes = seam.frames[i];
        source.insert(source.end(), bytes.end() - frames[i].area, bytes.end());
    }
    const auto origin = static_cast<std::int64_t>(seam.before.size());
    const std::int64_t total = Total(layout.areas);
    // Where nothing is moved, the bytes between the frames' data stay as they were.
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(total), 0);
    if (!layout.moved)
        std::copy(source.begin() + origin,
                  source.begin() + std::min(origin + total, static_cast<std::int64_t>(source.size())), stream.begin());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::int64_t b = std::max<std::int64_t>(0, layout.starts[i]); b < layout.starts[i] + frames[i].dataLength;
             ++b) {
            const std::int64_t from = frames[i].dataStart + (b - layout.starts[i]) + origin;
            stream[static_cast<std::size_t>(b)] = from >= 0 && from < static_cast<std::int64_t>(source.size())
                                                      ? source[static_cast<std::size_t>(from)]
                                                      : 0;
        }
    }
    std::copy(reservoir.begin(), reservoir.end(), stream.end() - static_cast<std::ptrdiff_t>(reservoir.size()));

    std::vector<std::vector<std::uint8_t>> out;
    std::int64_t share = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::size_t head = frames[i].side.layout.MainDataOffset();
        std::vector<std::uint8_t> frame(seam.frames[i].begin(),
                                        seam.frames[i].begin() + static_cast<std::ptrdiff_t>(head));
        const std::uint32_t bits = BitsAtIndex(frames[i].header, layout.indices[i]);
        for (int b = 0; b < 4; ++b)
            frame[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (24 - 8 * b));
        frame.insert(frame.end(), stream.begin() + share, stream.begin() + share + layout.areas[i]);
        SetMainDataBegin(frame, frames[i].side.layout, static_cast<int>(share - layout.starts[i]));
        out.push_back(std::move(frame));
        share += layout.areas[i];
    }
    return out;
}

} // namespace

std::optional<std::vector<std::vector<std::uint8_t>>> RepackBeforeSeam(const SeamFrames& seam,
                                                                       std::span<const std::uint8_t> reservoir,
                                                                       int freeLength)
{
    if (seam.frames.empty())
        return reservoir.empty() ? std::optional(seam.frames) : std::nullopt;
    std::vector<Frame> frames;
    frames.reserve(seam.frames.size());
    std::int64_t share = 0;
    for (const std::vector<std::uint8_t>& bytes : seam.frames) {
        const std::optional<FrameHeader> header = bytes.size() >= 4 ? DecodeFrameHeader(bytes.data()) : std::nullopt;
        const std::optional<LayerThreeSideInfo> side = ReadLayerThreeSideInfo(bytes);
        if (!header || !side || header->layer != 3)
            return std::nullopt;
        Frame frame{*header, *side};
        frame.area = static_cast<int>(bytes.size() - side->layout.MainDataOffset());
        frame.dataStart = share - side->mainDataBegin;
        frame.dataLength = (side->MainDataBits() + 7) / 8;
        share += frame.area;
        frames.push_back(frame);
    }
    const int reach = LongestReach(frames.front().side.layout.lowSamplingFrequency);
    const auto need = static_cast<std::int64_t>(reservoir.size());
    const auto beforeBytes = static_cast<std::int64_t>(seam.before.size());
    std::vector<int> own;
    own.reserve(frames.size());
    for (const Frame& frame : frames)
        own.push_back(frame.header.bitrateIndex);
    const bool free = frames.back().header.FreeFormat();
    const int highest = free ? 0 : 14;

    // First the least change: the data where it lies, the last frame at the lowest
    // rate from its own up whose room holds the bytes.
    for (int index = own.back(); index <= std::max(own.back(), highest); ++index) {
        std::vector<int> indices = own;
        indices.back() = index;
        const Layout layout = InPlace(frames, indices, freeLength);
        if (layout.areas.back() > 0 && Valid(frames, layout, need, reach, beforeBytes))
            return Build(seam, frames, layout, reservoir);
    }
    // Then the data moved later, over more frames raised to ever higher rates.
    for (std::size_t raised = 1; raised <= frames.size(); ++raised) {
        for (int index = 1; index <= std::max(1, highest); ++index) {
            std::vector<int> indices = own;
            for (std::size_t k = frames.size() - raised; k < frames.size(); ++k)
                indices[k] = free ? own[k] : std::max(own[k], index);
            const Layout layout = PackedLate(frames, indices, need, freeLength);
            if (Valid(frames, layout, need, reach, beforeBytes))
                return Build(seam, frames, layout, reservoir);
        }
    }
    return std::nullopt;
}

} // namespace korvane
