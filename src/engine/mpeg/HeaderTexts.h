// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The texts the information panel shows for a header's codes. The window and
// korvane-cli both take them from here, so they can never disagree.

#include <cstdint>
#include <string>

namespace korvane {

std::string LayerText(std::int16_t layerCode);        // "Layer 1" .. "Layer 3", "Layer ?"
std::string ModeText(std::int16_t modeCode);          // "Stereo" .. "Single Stereo", "? mode"
std::string SamplingText(std::int16_t samplingIndex); // "44.1 kHz", "48 kHz", "32 kHz", "? kHz"
// The table rate in bits per second, or "bitr ?", followed by " bits/s".
std::string BitrateText(std::int16_t layerCode, std::int16_t bitrateIndex);
std::string ProtectionText(std::int16_t protectionBit); // "not protected", "protected"
std::string PrivateText(std::int16_t privateBit);       // "private", "not private"
std::string CopyrightText(std::int16_t copyrightBit);   // "copyrighted", "not copyrigthed"
std::string OriginalText(std::int16_t originalBit);     // "original", "no original"

} // namespace korvane
