// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/level/FrameGain.h"

#include "engine/layer3/LayerThreeSideInfo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace korvane {

namespace {

// Bits of a frame, highest bit of each byte first, at bit positions from the
// frame's first byte.
unsigned ReadBits(std::span<const std::uint8_t> bytes, std::size_t at, int count)
{
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++at)
        value = (value << 1) | ((bytes[at / 8] >> (7 - at % 8)) & 1u);
    return value;
}

// A gain field (at most 8 bits) lies within two bytes, so it is read and written
// through a window of 16 bits. The frame's bytes reach beyond the field: the side
// information and the scalefactors are never its last byte.
unsigned ReadField(std::span<const std::uint8_t> bytes, std::size_t at, int width)
{
    const std::size_t byte = at / 8;
    const unsigned window = unsigned{bytes[byte]} << 8 | (byte + 1 < bytes.size() ? bytes[byte + 1] : 0u);
    return (window >> (16 - static_cast<int>(at % 8) - width)) & ((1u << width) - 1);
}

void WriteField(std::span<std::uint8_t> bytes, std::size_t at, int width, unsigned value)
{
    const std::size_t byte = at / 8;
    const int shift = 16 - static_cast<int>(at % 8) - width;
    const unsigned mask = ((1u << width) - 1) << shift;
    const bool two = byte + 1 < bytes.size();
    unsigned window = unsigned{bytes[byte]} << 8 | (two ? bytes[byte + 1] : 0u);
    window = (window & ~mask) | ((value << shift) & mask);
    bytes[byte] = static_cast<std::uint8_t>(window >> 8);
    if (two)
        bytes[byte + 1] = static_cast<std::uint8_t>(window & 0xFF);
}

// One gain field of a frame: its bit position and the parts of the frame it covers.
struct GainField {
    std::uint32_t bit;
    std::uint8_t width;
    std::uint8_t parts; // bit g set: the field scales part g
};

// The gain fields of one frame, without a heap: every frame passes through here, and
// a frame has at most 32 subbands x 2 channels x 3 scalefactors.
class FieldList {
public:
    void Add(std::size_t bit, int width, unsigned parts)
    {
        fields_[size_++] = {static_cast<std::uint32_t>(bit), static_cast<std::uint8_t>(width),
                            static_cast<std::uint8_t>(parts)};
    }
    const GainField* begin() const { return fields_.data(); }
    const GainField* end() const { return fields_.data() + size_; }

private:
    std::array<GainField, std::size_t{32} * 2 * 3> fields_; // only the first size_ are set
    std::size_t size_ = 0;
};

constexpr int ScalefactorLimit = 62; // 63 is no scalefactor

// Layer III: the global_gain of every granule and channel. MPEG-1's side
// information begins with a 9-bit main_data_begin, 5 or 3 private bits and 4 scfsi
// bits a channel, then 59 bits a granule and channel; MPEG-2's with 8 bits and 1 or
// 2 private bits, then 63 bits a granule and channel. In each, global_gain follows
// part2_3_length (12) and big_values (9).
bool LayerThreeFields(std::span<const std::uint8_t> frame, FieldList& fields)
{
    const std::optional<LayerThreeLayout> layout = LayerThreeLayoutOf(frame);
    if (!layout || frame.size() < layout->MainDataOffset())
        return false;
    const bool one = layout->channels == 1;
    const std::size_t start = layout->sideInfoOffset * 8;
    const std::size_t head =
        layout->lowSamplingFrequency ? 8 + (one ? 1 : 2) : 9 + (one ? 5 : 3) + 4 * layout->channels;
    const std::size_t block = layout->lowSamplingFrequency ? 63 : 59;
    for (int granule = 0; granule < layout->Granules(); ++granule)
        for (int channel = 0; channel < layout->channels; ++channel) {
            const std::size_t index = static_cast<std::size_t>(granule) * static_cast<std::size_t>(layout->channels) +
                                      static_cast<std::size_t>(channel);
            fields.Add(start + head + index * block + 21, 8, 1u << granule);
        }
    return true;
}

// The bits of allocation of each subband in a table of Layer II, and how many
// subbands it has.
struct AllocationTable {
    int subbands = 0;
    std::array<std::uint8_t, 32> bits{};
};

AllocationTable MakeTable(std::initializer_list<std::pair<int, int>> runs)
{
    AllocationTable table;
    for (const auto& [count, bits] : runs)
        for (int i = 0; i < count; ++i)
            table.bits[static_cast<std::size_t>(table.subbands++)] = static_cast<std::uint8_t>(bits);
    return table;
}

// The allocation table a Layer II frame uses: by its version, sampling rate and bit
// rate a channel, as the standard chooses it. Nothing in free format.
std::optional<AllocationTable> LayerTwoTable(const FrameHeader& header, int channels)
{
    static const AllocationTable highRates = MakeTable({{11, 4}, {12, 3}, {4, 2}});     // 27 subbands
    static const AllocationTable highRatesWide = MakeTable({{11, 4}, {12, 3}, {7, 2}}); // 30 subbands
    static const AllocationTable lowRates = MakeTable({{2, 4}, {6, 3}});                // 8 subbands
    static const AllocationTable lowRatesWide = MakeTable({{2, 4}, {10, 3}});           // 12 subbands
    static const AllocationTable lowSampling = MakeTable({{4, 4}, {7, 3}, {19, 2}});    // MPEG-2 and 2.5
    if (header.version != MpegVersion::Mpeg1)
        return lowSampling;
    if (header.FreeFormat())
        return std::nullopt;
    const int perChannel = header.bitrateKbps / channels;
    if ((header.sampleRate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80))
        return highRates;
    if (header.sampleRate != 48000 && perChannel >= 96)
        return highRatesWide;
    if (header.sampleRate != 32000 && perChannel <= 48)
        return lowRates;
    return lowRatesWide;
}

// Layer I and II: every scalefactor index of the subbands with bits allocated.
bool ScalefactorFields(std::span<const std::uint8_t> frame, const FrameHeader& header, FieldList& fields)
{
    const int channels = header.Mono() ? 1 : 2;
    const int modeExtension = static_cast<int>((header.bits >> 4) & 3u);
    AllocationTable table;
    if (header.layer == 1) {
        table = MakeTable({{32, 4}});
    } else {
        std::optional<AllocationTable> chosen = LayerTwoTable(header, channels);
        if (!chosen)
            return false;
        table = *chosen;
    }
    const int bound = header.modeCode == 1 ? std::min(4 * (modeExtension + 1), table.subbands) : table.subbands;
    const std::size_t size = frame.size() * 8;
    std::size_t at = std::size_t{header.crc ? 6u : 4u} * 8;
    std::array<std::array<unsigned, 32>, 2> allocation{};
    for (int sb = 0; sb < table.subbands; ++sb) {
        const int width = table.bits[static_cast<std::size_t>(sb)];
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            if (at + static_cast<std::size_t>(width) > size)
                return false;
            allocation[static_cast<std::size_t>(ch)][static_cast<std::size_t>(sb)] = ReadBits(frame, at, width);
            at += static_cast<std::size_t>(width);
        }
        if (sb >= bound && channels == 2)
            allocation[1][static_cast<std::size_t>(sb)] = allocation[0][static_cast<std::size_t>(sb)];
    }
    // Layer I's allocation 15 is forbidden: such a frame is not one to change.
    if (header.layer == 1)
        for (const auto& channel : allocation)
            if (std::find(channel.begin(), channel.end(), 15u) != channel.end())
                return false;
    std::array<std::array<unsigned, 32>, 2> scfsi{};
    if (header.layer == 2)
        for (int sb = 0; sb < table.subbands; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (allocation[static_cast<std::size_t>(ch)][static_cast<std::size_t>(sb)] != 0) {
                    if (at + 2 > size)
                        return false;
                    scfsi[static_cast<std::size_t>(ch)][static_cast<std::size_t>(sb)] = ReadBits(frame, at, 2);
                    at += 2;
                }
    // Which of the three parts of 12 samples each scalefactor of a Layer II subband
    // covers, by its scfsi: three of their own, the first two shared, one for all,
    // the last two shared.
    // Each row: how many scalefactors, and the parts each covers (bit g: part g).
    struct Covers {
        int count;
        std::array<unsigned, 3> parts;
    };
    static constexpr std::array<Covers, 4> covers = {Covers{3, {1, 2, 4}}, Covers{2, {3, 4, 0}}, Covers{1, {7, 0, 0}},
                                                     Covers{2, {1, 6, 0}}};
    static constexpr Covers layerOne = {1, {1, 0, 0}};
    for (int sb = 0; sb < table.subbands; ++sb)
        for (int ch = 0; ch < channels; ++ch) {
            if (allocation[static_cast<std::size_t>(ch)][static_cast<std::size_t>(sb)] == 0)
                continue;
            const Covers& cover = header.layer == 1
                                      ? layerOne
                                      : covers[scfsi[static_cast<std::size_t>(ch)][static_cast<std::size_t>(sb)]];
            for (int i = 0; i < cover.count; ++i) {
                if (at + 6 > size)
                    return false;
                fields.Add(at, 6, cover.parts[static_cast<std::size_t>(i)]);
                at += 6;
            }
        }
    return true;
}

bool FieldsOf(std::span<const std::uint8_t> frame, const FrameHeader& header, FieldList& fields)
{
    if (frame.size() < 4)
        return false;
    return header.layer == 3 ? LayerThreeFields(frame, fields) : ScalefactorFields(frame, header, fields);
}

} // namespace

double GainStepDecibels(int layer) { return layer == 3 ? 1.5 : 20 * std::log10(std::cbrt(2.0)); }

int GainParts(const FrameHeader& header)
{
    if (header.layer == 3)
        return header.version == MpegVersion::Mpeg1 ? 2 : 1;
    return header.layer == 2 ? 3 : 1;
}

std::optional<GainFields> ReadGainFields(std::span<const std::uint8_t> frame, const FrameHeader& header)
{
    FieldList fields;
    if (!FieldsOf(frame, header, fields))
        return std::nullopt;
    GainFields gains;
    for (const GainField& field : fields) {
        const int value = static_cast<int>(ReadField(frame, field.bit, field.width));
        // An index of 63 is no scalefactor: it has no level to keep in range.
        if (header.layer == 3 || value <= ScalefactorLimit)
            gains.Take(value);
    }
    return gains;
}

StepLimits LimitsOf(const GainFields& fields, int layer)
{
    if (!fields.any)
        return {-1000, 1000};
    if (layer == 3)
        return {-fields.lowest, 255 - fields.highest};
    return {-(ScalefactorLimit - fields.highest), fields.lowest};
}

bool ShiftGain(std::span<std::uint8_t> frame, const FrameHeader& header, std::span<const int> steps)
{
    FieldList fields;
    if (steps.empty() || !FieldsOf(frame, header, fields))
        return false;
    for (const GainField& field : fields) {
        // A field that covers several parts (a Layer II scalefactor that its scfsi
        // shares) takes the nearest whole step to their mean: the level of those
        // parts together is then as near the asked one as a step allows.
        int sum = 0, count = 0;
        for (std::size_t part = 0; part < 3; ++part)
            if ((field.parts >> part) & 1u) {
                sum += steps[std::min(part, steps.size() - 1)];
                ++count;
            }
        const int step =
            count > 1 ? static_cast<int>(std::lround(static_cast<double>(sum) / count)) : (count ? sum : 0);
        const int value = static_cast<int>(ReadField(frame, field.bit, field.width));
        int changed;
        if (header.layer == 3)
            changed = std::clamp(value + step, 0, 255);
        else if (value > ScalefactorLimit)
            continue;
        else
            changed = std::clamp(value - step, 0, ScalefactorLimit);
        WriteField(frame, field.bit, field.width, static_cast<unsigned>(changed));
    }
    if (header.layer == 3 && header.crc)
        if (const std::optional<std::uint16_t> crc = LayerThreeCrcOf(frame)) {
            frame[4] = static_cast<std::uint8_t>(*crc >> 8);
            frame[5] = static_cast<std::uint8_t>(*crc & 0xFF);
        }
    return true;
}

bool ShiftGain(std::span<std::uint8_t> frame, const FrameHeader& header, int steps)
{
    const std::array<int, 3> all = {steps, steps, steps};
    return ShiftGain(frame, header, all);
}

} // namespace korvane
