// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The frames before a seam, where a cut joins two places of one Layer III stream.
// The frames after the seam keep their audio data partly in the frames before them
// (the bit reservoir, Reservoir.h), which in the source are other frames than those
// the output has there. So the frames written before the seam are re-packed: the
// bytes the frames after it draw on go into the free room at the end of the audio
// data of the frames before it, and where that room is too small, the frame before
// the seam gets a higher bit-rate index (a longer frame) and, if need be, the frames
// before it too, their audio data moved later within the room they then have. No
// frame is made or dropped, and no frame's audio data changes: only bit-rate
// indices, the fields that tell where each frame's data begins (and the check
// words over them) and the bytes that hold no frame's data.
//
// Pure functions over frame bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

struct SeamFrames {
    // The last frames before the seam, in order, each whole (header to its end).
    std::vector<std::vector<std::uint8_t>> frames;
    // The audio-data bytes of the stream right before the first of `frames`, latest
    // last: where the first frames' data may begin, as far as a frame may reach back.
    std::vector<std::uint8_t> before;
};

// The frames re-packed so that the `reservoir` bytes (the audio data before the
// first frame after the seam, as much of it as the frames after the seam draw on,
// latest last) end the audio data of the last frame. The frames come back in the
// same number and order; those the re-pack need not touch come back unchanged. In a
// free-format stream (`freeLength`, its frame length without padding) no frame can
// grow. nullopt when the frames cannot hold the bytes even at the highest rate.
std::optional<std::vector<std::vector<std::uint8_t>>> RepackBeforeSeam(const SeamFrames& seam,
                                                                       std::span<const std::uint8_t> reservoir,
                                                                       int freeLength = 0);

} // namespace korvane
