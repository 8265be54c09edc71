// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The bit rates of MPEG audio in kbit/s, indexed by the header's bit-rate index
// 0..14. Index 0 is free format; index 15 is forbidden and has no entry. MPEG-1
// (ISO/IEC 11172-3) has one table per layer; the low sampling rates of MPEG-2
// (ISO/IEC 13818-3) and MPEG-2.5 share one table for Layer I and one for Layers II
// and III.

#include <array>
#include <cstdint>

namespace korvane {

using BitrateTable = std::array<std::int16_t, 15>;

inline constexpr std::array<BitrateTable, 3> BitrateTables = {{
    // index: 0   1   2   3    4    5    6    7    8    9   10   11   12   13   14
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}}, // Layer I
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},    // Layer II
    {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},     // Layer III
}};

// The table for a header's layer code (3 Layer I, 2 Layer II, 1 Layer III), or
// nullptr for any other code.
constexpr const BitrateTable* BitrateTableForLayer(int layerCode)
{
    switch (layerCode) {
    case 3: return &BitrateTables[0];
    case 2: return &BitrateTables[1];
    case 1: return &BitrateTables[2];
    default: return nullptr;
    }
}

// The tables of the low sampling rates, MPEG-2 and MPEG-2.5.
inline constexpr std::array<BitrateTable, 2> LowRateBitrateTables = {{
    // index: 0   1   2   3   4   5   6   7    8    9   10   11   12   13   14
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}}, // Layer I
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},      // Layers II and III
}};

// The table for a header's version code (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved)
// and layer code, or nullptr when either is reserved.
constexpr const BitrateTable* BitrateTableFor(int versionCode, int layerCode)
{
    if (versionCode == 3)
        return BitrateTableForLayer(layerCode);
    if (versionCode != 2 && versionCode != 0)
        return nullptr;
    switch (layerCode) {
    case 3: return &LowRateBitrateTables[0];
    case 2:
    case 1: return &LowRateBitrateTables[1];
    default: return nullptr;
    }
}

} // namespace korvane
