#pragma once

// The bit rates of MPEG-1 audio (ISO/IEC 11172-3) in kbit/s, indexed by the header's
// bit-rate index 0..14. Index 0 is free format; index 15 is forbidden and has no entry.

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

} // namespace korvane
