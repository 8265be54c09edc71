// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// ReplayGain 2.0 tags in an ID3v2.4 tag, as loudgain writes them: TXXX frames
// REPLAYGAIN_TRACK_GAIN ("-3.45 dB"), REPLAYGAIN_TRACK_PEAK (the true peak, "0.988831")
// and, for an album, REPLAYGAIN_ALBUM_GAIN and REPLAYGAIN_ALBUM_PEAK. Made by TagLib
// as bytes, so that they reach the file through the same safe writes as everything.

#include "engine/exact/StreamLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct ReplayGainValues {
    double trackGain = 0, trackPeak = 0;
    std::optional<double> albumGain, albumPeak;
};

// The texts of the values as the tags hold them, by tag name, in tag order.
std::vector<std::pair<std::string, std::string>> ReplayGainTexts(const ReplayGainValues& values);

// The ID3v2.4 tag `sourceTag` (the file's leading ID3v2 tag as it stands; none for a
// new one) with the ReplayGain frames of `values` in the place of any it had: a file
// measured as a track alone loses the album frames of an earlier measurement.
std::vector<std::uint8_t> RenderReplayGainTag(const ReplayGainValues& values,
                                              const std::vector<std::uint8_t>* sourceTag);

// The ReplayGain texts of the leading ID3v2 tag of the open file, by tag name (upper
// case), in tag order; empty when it has none.
std::vector<std::pair<std::string, std::string>> ReadReplayGainTags(int fd, const StreamLayout& layout);

} // namespace korvane
