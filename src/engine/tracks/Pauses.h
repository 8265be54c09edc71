// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The pauses of a recording: stretches where the decoded audio stays quieter than a
// threshold for at least a minimum time. The level is that of the decoded samples
// (libmpg123), measured in blocks of 10 ms as the root mean square over every
// channel, so a quiet hiss counts as quiet where a single sample would not.

#include "engine/support/Failure.h"

#include <cstdint>
#include <vector>

namespace korvane {

struct PauseSearch {
    double thresholdDb = -48.0;  // dBFS; a block quieter than this is quiet
    double minimumSeconds = 1.0; // the shortest pause
    unsigned threads = 1;        // decoders that run at once; 0 for one a core
};

// A pause as samples [begin, end) of the timeline a gapless player plays.
struct Pause {
    std::int64_t begin = 0, end = 0;
    std::int64_t Middle() const { return begin + (end - begin) / 2; }
};

struct PauseFinding {
    long rate = 0;           // the decoded sampling rate
    std::int64_t length = 0; // the samples of the timeline
    std::vector<Pause> pauses;
    // The quiet at the very start and at the very end, when it lasts at least the
    // shortest pause (each empty otherwise: {0, 0} and {length, length}).
    Pause leading, trailing;
};

// Decodes the MPEG audio file open as `fd` and finds its pauses, or why it could
// not be decoded. A pause that touches the start or the end of the recording is no
// pause between two parts and is left out of `pauses`; it is the leading or
// trailing quiet. Blocks the decoder gives no samples for
// (a stream that ends before its length) are not loud.
Result<PauseFinding> FindPauses(int fd, const PauseSearch& search);

} // namespace korvane
