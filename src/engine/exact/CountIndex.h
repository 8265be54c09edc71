// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The count index: a small record, kept in a folder of the user's cache, of the
// count of each large file counted lately, so that the next command on the same
// unchanged file takes its frames from there instead of walking the whole file
// again (as audio editors keep a peak file beside a recording).
//
// The index is only ever an optimisation: an entry is used only when the file's
// device, inode, size and change times and its stream's bounds are those it was
// counted with, when its checksum holds and when the headers it names are still
// frame headers of the stream. Anything else (no folder, a damaged or foreign entry,
// a failed write) leaves the count to be made afresh, and says nothing.

#include "engine/exact/ExactStream.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace korvane {

// When a count is worth keeping.
struct CountIndexLimits {
    // The file was last changed at least this long before its count began. Time
    // stamps are coarse: a file written again within the same tick keeps its times,
    // so only a file at rest for longer than a tick is known by them.
    std::int64_t restNanoseconds = std::int64_t{2'000'000'000};
    // The stream is at least this long: a shorter one is counted in less time than
    // reading an entry takes.
    std::int64_t minimumStreamBytes = std::int64_t{32} << 20;
    // The entries kept; beyond them the least lately used are removed.
    std::size_t entries = 64;
};

// The folder the front ends give UseCountIndex, from the values of XDG_CACHE_HOME,
// HOME and KORVANE_COUNT_INDEX (each null when not set): korvane/counts under the
// cache folder, which is $XDG_CACHE_HOME when that is an absolute path and
// $HOME/.cache otherwise. Empty (no index) when neither gives an absolute folder or
// the switch is "off".
std::string CountIndexFolderFrom(const char* xdgCacheHome, const char* home, const char* indexSwitch);

// Keeps the counts of the files analysed from now on in `folder` (made when first
// needed), or keeps none when it is empty. Set once by a front end at its start, or
// by a test; safe to call while other threads analyse.
void UseCountIndex(const std::string& folder, const CountIndexLimits& limits = {});

// How many analyses took their count from the index since the program started.
std::int64_t CountIndexHits();

// The count of the open file `fd`, whose `status` was taken before its layout in
// `facts` was read, from its entry in the index: true with the facts of the frames
// set in `facts` when there is a sound entry for this file, its layout and a count
// that keeps at most `checkpointLimit` checkpoints.
bool LookUpCount(int fd, const struct stat& status, StreamFacts& facts, std::size_t checkpointLimit);

// A count of the open file, which began at `countStart` (CLOCK_REALTIME) on the
// file as `status` saw it, to be kept in the index when the file was at rest then,
// has not changed since and is long enough to be worth it.
void StoreCount(int fd, const struct stat& status, const struct timespec& countStart, const StreamFacts& facts,
                std::size_t checkpointLimit);

} // namespace korvane
