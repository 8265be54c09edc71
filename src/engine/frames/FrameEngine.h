// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The one interface to the two frame rules: the pattern rule the window uses by
// default, and the exact engine. Save as, Append to, the selection and korvane-cli
// call these functions with the rule the user chose and never ask which one runs.
//
// Both rules read the open descriptor each call is given, so that a source is opened
// once and what was analysed is what is copied; the name is for the messages.

#include "engine/edit/CutPlan.h"
#include "engine/edit/WritePlan.h"
#include "engine/frames/ExactCuts.h"
#include "engine/mpeg/HeaderInfo.h"
#include "engine/pattern/FrameScanner.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace korvane {

enum class FrameMode { Pattern, Exact };

// An open file and the name it was opened by.
struct OpenFileRef {
    int fd = -1;
    std::string name;
};

// What the panel and the commands need to know of a source.
struct FrameFacts {
    FrameMode mode = FrameMode::Pattern;
    bool isMpeg = false;
    HeaderInfo header; // the codes of the first (audio) frame header
    std::int64_t frameCount = 0;
    // The pattern rule's count stopped at the largest 32-bit frame number: the file
    // holds more frame starts than that.
    bool countCapped = false;
    std::int64_t firstFrameOffset = 0; // exact rule only
    StreamFacts exact;                 // exact rule only
};

// What an analysed source can do. The front ends ask these instead of the frame
// rule or the layer, so that a rule or a layer that learns more is a change here.

// The time base of a source whose rule knows its samples: the samples of a frame,
// the sampling rate, the samples a gapless decoder drops before moment 0 and the
// samples it plays. Nothing under the pattern rule, which knows frames only.
struct SourceClock {
    int frameSamples = 0;
    int rate = 0;
    std::int64_t skip = 0;
    std::int64_t playable = 0;
    friend bool operator==(const SourceClock&, const SourceClock&) = default;
};
std::optional<SourceClock> ClockOf(const FrameFacts& facts);

// Whether a range of the source may start and end at any sample of what a gapless
// decoder plays: a Layer III stream by the exact engine, whose cut gets a warm-up
// frame and a LAME delay and padding of its own. Otherwise ranges are whole frames.
bool CutsAtSamples(const FrameFacts& facts);

// The first audio frame's header decoded in full (its own sampling rate and bit
// rate, which MPEG-2 and 2.5 take from tables of their own), when the rule decodes
// headers so; nothing under the pattern rule.
std::optional<FrameHeader> FirstAudioFrame(const FrameFacts& facts);

// Whether the facts tell where each frame lies in the file as it was analysed, so
// that a file changed since must be analysed anew before frames are cut from it.
bool PlacesFrames(const FrameFacts& facts);

// The frames FIRST..LAST that hold samples [from, to) of the played timeline (both
// from 1); for a source without a clock, frames from..to-1 taken as frame numbers
// from 0.
std::pair<std::int64_t, std::int64_t> FramesOfSamples(const FrameFacts& facts, std::int64_t from, std::int64_t to);

// What a window's panel tells of a stream beyond its first header: how long it
// plays (to the millisecond), its bit-rate mode and, for a variable rate, the
// average rate of its audio frames. Nothing under the pattern rule.
struct StreamSummary {
    std::int64_t milliseconds = 0;
    BitrateMode mode = BitrateMode::Constant;
    std::int64_t averageBitsPerSecond = 0;
};
std::optional<StreamSummary> SummaryOf(const FrameFacts& facts);
// "CBR", "free", or "VBR, average 121 kbit/s".
std::string BitrateSummaryText(const StreamSummary& summary);

// Where the analysed source's tags and stream lie, for the routines that read its
// tags; none under the pattern rule, which knows no tags.
const StreamLayout* LayoutOf(const FrameFacts& facts);

// Writes onto `output`, at its position, the spans `kept` of what a gapless decoder
// plays of the source, in order, as `korvane-cli cut` writes what it keeps: one
// plan through the one writer, the two ends where asked (at the sample in Layer
// III), the seams on the nearest frame boundaries, the frames before each Layer III
// seam re-packed. Only the exact engine cuts so; the pattern rule refuses (Refused).
// Every audio frame passes through `edits` (fades, gains) on the way.
Result<PlanWritten> WriteKept(const FrameFacts& facts, const OpenFileRef& source, const std::vector<SampleSpan>& kept,
                              int output, const std::vector<FrameEdit*>& edits = {});

// The last whole frame (from 1) of the analysed source, open as `fd`, that now ends
// at `size` (cut short since it was analysed), by the rule of the facts; 0 when none.
std::int64_t FramesWithin(const FrameFacts& facts, int fd, std::int64_t size);

// The words for a file in which the rule finds no MPEG audio: the window's own for
// the pattern rule, which knows MPEG-1 only.
std::string NotMpegWords(FrameMode mode);
// The same for a file the rule of `facts` analysed, telling, when the exact engine
// found frames but too few of them in steady runs (StreamFacts::scattered), how many
// it found and the share of the bytes they cover.
std::string NotMpegWords(const FrameFacts& facts);

// Probes and counts the source by the rule of `mode`. The pattern rule gives exactly
// ProbeHeader's and CountFrames' results, read through the descriptor. A file the
// rule finds no MPEG audio in is no failure (FrameFacts::isMpeg tells it); a read
// that fails is ReadFailed (or CannotOpen), with the source's name, and a count the
// user stops is Cancelled.
Done Analyse(FrameMode mode, const OpenFileRef& source, FrameFacts& facts);

// Reads what an append needs to know of its target by the rule of `mode`. The
// pattern rule joins bytes and only probes the header, exactly as ProbeHeader
// does; the exact engine analyses the whole stream, whose frames it rebuilds.
Done ProbeTarget(FrameMode mode, const OpenFileRef& target, FrameFacts& facts);

// Writes frames first..last of the analysed source onto the output's descriptor, at
// its position, by the rule the facts were made with. A source that no longer holds
// frame LAST (shortened since it was analysed) is, by either rule, a failure of kind
// EndedEarly with the frame it `reached` and LAST `wanted`: the frames that are
// there are not the range. Failures of the source name it and those of the output
// name the output, with their FileRole.
//
// Every audio frame the exact engine writes passes through `edits` (a fade); the
// pattern rule copies bytes and takes none.
Result<Extracted> Extract(const FrameFacts& facts, const OpenFileRef& source, std::int64_t first, std::int64_t last,
                          const OpenFileRef& output, const std::vector<FrameEdit*>& edits = {});

// Writes the samples [from, to) of what a gapless decoder plays of the source onto the
// output's descriptor, as the exact engine's ExtractSamples does; the pattern rule
// knows no samples and refuses (ReadFailed, EINVAL). A source that ends before
// LastFrameOfSamples is EndedEarly, as for Extract.
Result<Extracted> ExtractSamples(const FrameFacts& facts, const OpenFileRef& source, std::int64_t from, std::int64_t to,
                                 const OpenFileRef& output, const std::vector<FrameEdit*>& edits = {});

// The last source frame an extraction of samples [from, to) copies.
std::int64_t LastFrameOfSamples(const FrameFacts& facts, std::int64_t from, std::int64_t to);

// What an append learns of its addition before anything is written. The pattern rule
// adds any bytes, so it reads nothing of the addition and refuses nothing. The exact
// engine adds frames: it analyses the addition, refuses one with no stream and a
// target whose stream lies in a RIFF/WAVE data chunk, and names what differs between
// the two streams. A read of the addition that fails, and a refusal (Refused, with
// the role of the file refused and the engine's words), are failures; a mismatch is
// not, since --force lets it pass, so the caller decides. The files' names are used
// in the words and the failures.
struct AppendCheck {
    FrameFacts addition;                 // the addition's facts, when they were read
    std::optional<std::string> mismatch; // "x.mp2 is 48 kHz, show.mp2 is 44.1 kHz"
};
Result<AppendCheck> CheckAppend(const FrameFacts& target, const OpenFileRef& targetFile, const OpenFileRef& addition);
// The same for an addition whose facts by the target's rule are known already.
Result<AppendCheck> CheckAnalysedAppend(const FrameFacts& target, const OpenFileRef& targetFile,
                                        const FrameFacts& addition, const std::string& additionName);

// Writes onto `output`, at its position, the target with the addition added, by the
// rule the target's facts were made with: the pattern rule the target's bytes and
// then the addition's, both read from their first byte; the exact engine as
// AppendExact does. `check` is CheckAppend's answer, which let the append pass.
// A read that fails names the input by its name and FileRole (Target or Addition),
// both rules alike; the exact engine also finds an input that ends before the
// frames it was analysed with (shortened meanwhile): EndedEarly, with its last whole
// frame `reached` and its analysed frames `wanted`. A failed write is WriteFailed.
Done Append(const FrameFacts& target, const OpenFileRef& targetFile, const AppendCheck& check,
            const OpenFileRef& addition, int output);

// A join: the streams of several exact-engine sources, in order, in one new file.
// Neighbours are checked as an append checks its two files: a first source whose
// stream lies in a RIFF/WAVE data chunk, and a later one with no stream, are
// refused (Refused, with the source's name and the engine's words); the value is
// the words of the first pair of neighbours whose streams differ ("x.mp2 is 48 kHz,
// show.mp2 is 44.1 kHz"), which --force lets pass, or nothing.
Result<std::optional<std::string>> CheckJoin(std::span<const FrameFacts* const> facts,
                                             std::span<const OpenFileRef> sources);
// Writes the join onto `output`, at its position, in one pass over each source: the
// first source's leading and trailing tags, one header frame for the whole, every
// source's frames (a Layer III part of a split that continues the one before it
// without its warm-up frames, as Append). A read that fails names its source; a
// failed write is WriteFailed of FileRole::Output.
Done Join(std::span<const FrameFacts* const> facts, std::span<const OpenFileRef> sources, int output);

} // namespace korvane
