// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The count of a stream's frames, walked by several threads at once when the file is
// large and in memory, and still exactly the frames a walk from the start finds.
//
// The stream is cut into stretches of bytes. The caller's thread walks the first from
// the start; each other stretch is walked ahead, on a thread of its own, from the
// first confirmed header at or after its first byte. A walk goes on the same way from
// any frame it stands at, so a stretch walked ahead is taken when the walk before it
// ends exactly where the stretch's first frame begins; the walk then stands where the
// stretch's walk stopped. A stretch that does not join so (its walk began at a false
// sync inside a frame) is walked again by the caller's thread, on from where the walk
// before it ended. Free-format streams, whose frame length a walk carries along, are
// walked by the caller's thread alone.

#include "engine/exact/ExactStream.h"

#include <cstdint>

namespace korvane {

class WorkScope;

// How a count cuts its stream: stretches of at least `stretchBytes`, walked by at
// most `threads` threads (1: the caller's thread walks it all), keeping at most
// `checkpoints` checkpoints spread evenly over the stream.
struct CountSplit {
    std::int64_t stretchBytes = std::int64_t{8} << 20;
    int threads = 1;
    std::size_t checkpoints = StreamFacts::MaxCheckpoints;
};

// The split for the open file's stream: as many threads as the machine has cores (at
// most 16) when the stream's bytes are in the page cache, where the walk waits for
// no disk and the copying of its bytes is what it spends its time on; the caller's
// thread alone for a file still on the disk, read best in one sequential pass.
CountSplit ChooseCountSplit(int fd, const StreamLayout& layout);

// Walks the stream of the open file whose layout `facts` holds, and sets the facts
// of its frames: whether a stream was found, its first header and frame, the count,
// the audio bytes, the skipped bytes, the bit-rate mode, the header frame and the
// checkpoints. Progress and the user's cancel go through `scope`, on the caller's
// thread only.
Done CountStream(int fd, StreamFacts& facts, WorkScope& scope, const CountSplit& split);

} // namespace korvane
