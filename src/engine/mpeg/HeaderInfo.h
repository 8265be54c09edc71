// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the probe found in the file it looked at last: the file's size and the eight
// codes of its first frame header.

#include "engine/mpeg/HeaderWord.h"

#include <cstdint>

namespace korvane {

struct HeaderInfo {
    // Length of the file probed last; -1 when it could not be opened, 0 before the
    // first probe. 64 bits, so that recordings of 2 GiB and more show their true size.
    std::int64_t fileSize = 0;

    // The header's codes, -1 until a probe succeeds. Stored as the bits give them,
    // reserved and forbidden values included.
    std::int16_t layerCode = -1;     // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
    std::int16_t protectionBit = -1; // 0 a CRC follows the header, 1 none
    std::int16_t bitrateIndex = -1;  // 0 free format, 1..14 table entry, 15 forbidden
    std::int16_t samplingIndex = -1; // 0 44.1 kHz, 1 48 kHz, 2 32 kHz, 3 reserved
    std::int16_t privateBit = -1;
    std::int16_t modeCode = -1;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    std::int16_t copyrightBit = -1; // 1 copyrighted
    std::int16_t originalBit = -1;  // 1 original, 0 copy

    friend bool operator==(const HeaderInfo&, const HeaderInfo&) = default;
};

// Stores the eight codes of `word` in `info`, leaving its size as it was.
constexpr void StoreCodes(HeaderWord word, HeaderInfo& info)
{
    info.layerCode = static_cast<std::int16_t>(word.LayerCode());
    info.protectionBit = static_cast<std::int16_t>(word.ProtectionBit());
    info.bitrateIndex = static_cast<std::int16_t>(word.BitrateIndex());
    info.samplingIndex = static_cast<std::int16_t>(word.SamplingIndex());
    info.privateBit = static_cast<std::int16_t>(word.PrivateBit());
    info.modeCode = static_cast<std::int16_t>(word.ModeCode());
    info.copyrightBit = static_cast<std::int16_t>(word.CopyrightBit());
    info.originalBit = static_cast<std::int16_t>(word.OriginalBit());
}

} // namespace korvane
