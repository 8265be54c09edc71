// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/SeekTablePositions.h"

namespace korvane {

// Gathers positions through Frame, which Table replays in the same order; infoLength_ must be set
// before the first wanted frame, since Frame adds it in.
SeekTablePositions::SeekTablePositions(std::uint32_t frames, std::int64_t infoLength)
    : wanted_(SeekTableFrames(frames)), infoLength_(infoLength)
{}

void SeekTablePositions::Frame(std::uint64_t index, std::int64_t audioBytesBefore)
{
    // Indexes must ascend without skipping a wanted one, which would block every later entry; a
    // repeated number fills several.
    while (next_ < wanted_.size() && wanted_[next_] == index)
        positions_[next_++] = static_cast<std::uint64_t>(infoLength_ + audioBytesBefore);
}

SeekTable SeekTablePositions::Table(std::uint32_t frames, std::uint64_t totalBytes) const
{
    std::size_t i = 0;
    return BuildSeekTable(frames, totalBytes, [&](std::uint64_t) { return positions_[i++]; });
}

} // namespace korvane
