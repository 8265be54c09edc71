// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/mpeg/HeaderTexts.h"

#include "engine/mpeg/BitrateTables.h"
#include "engine/support/TextRoutines.h"

namespace korvane {

// Turns the numeric codes of a header into display texts, independently of one another and without
// keeping state. Codes outside the known set still yield a text, either a question-mark form or,
// for the one-bit flags, the wording for a bit that is not 1.
std::string LayerText(std::int16_t layerCode)
{
    switch (layerCode) {
    case 3: return "Layer 1";
    case 2: return "Layer 2";
    case 1: return "Layer 3";
    default: return "Layer ?";
    }
}

std::string ModeText(std::int16_t modeCode)
{
    switch (modeCode) {
    case 0: return "Stereo";
    case 1: return "Joint-Stereo";
    case 2: return "Dual Stereo";
    case 3: return "Single Stereo";
    default: return "? mode";
    }
}

std::string SamplingText(std::int16_t samplingIndex)
{
    switch (samplingIndex) {
    case 0: return "44.1 kHz";
    case 1: return "48 kHz";
    case 2: return "32 kHz";
    default: return "? kHz";
    }
}

std::string BitrateText(std::int16_t layerCode, std::int16_t bitrateIndex)
{
    const BitrateTable* table = BitrateTableForLayer(layerCode);
    std::string text;
    // The table may be absent for a layer code, so it is tested before its size is asked for. The
    // index is signed and must be checked from below before the cast to size_t. Widening to 64
    // bits comes before the multiplication: an entry of 128 is passed on as 128000.
    if (table && bitrateIndex >= 0 && bitrateIndex < static_cast<int>(table->size()))
        text = NumberToText(std::int64_t{(*table)[static_cast<std::size_t>(bitrateIndex)]} * 1000);
    else
        text = "bitr ?";
    return text + " bits/s";
}

std::string ProtectionText(std::int16_t protectionBit) { return protectionBit == 1 ? "not protected" : "protected"; }

std::string PrivateText(std::int16_t privateBit) { return privateBit == 1 ? "private" : "not private"; }

std::string CopyrightText(std::int16_t copyrightBit)
{
    // "copyrigthed" is the program's own spelling, which users and their scripts
    // read: keep it.
    return copyrightBit == 1 ? "copyrighted" : "not copyrigthed";
}

std::string OriginalText(std::int16_t originalBit) { return originalBit == 1 ? "original" : "no original"; }

} // namespace korvane
