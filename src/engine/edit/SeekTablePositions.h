// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The positions a Xing or Info frame's seek table needs, gathered while an output's
// frames are written, since they are known only then.

#include "engine/exact/InfoFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane {

class SeekTablePositions {
public:
    // For an output of `frames` audio frames behind a header frame of `infoLength`
    // bytes (set later, when it is known only with the first frame).
    SeekTablePositions(std::uint32_t frames, std::int64_t infoLength);

    // Frame `index` (0-based in the output) begins `audioBytesBefore` bytes after the
    // header frame.
    void Frame(std::uint64_t index, std::int64_t audioBytesBefore);
    // The header frame's length, known once the first frame it stands before is.
    void SetInfoLength(std::int64_t infoLength) { infoLength_ = infoLength; }
    // The table of an output that holds `frames` frames and `totalBytes` bytes from
    // the start of its header frame.
    SeekTable Table(std::uint32_t frames, std::uint64_t totalBytes) const;

private:
    std::array<std::uint64_t, 100> wanted_;
    std::array<std::uint64_t, 100> positions_{};
    std::size_t next_ = 0;
    std::int64_t infoLength_;
};

} // namespace korvane
