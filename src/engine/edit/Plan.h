// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Every file the exact engine writes is a plan: an ordered list of segments (a
// source and a range of its frames or, in Layer III, of the samples a gapless
// decoder plays of it), the tags to write around them, the edits every audio frame
// passes through, and what happens where two segments meet. WritePlan.h writes a
// plan in one pass; an extraction is a plan of one segment, an append or a join one
// of whole sources, a cut several segments of one source.

#include "engine/exact/ExactStream.h"
#include "engine/exact/FrameHeader.h"
#include "engine/support/Failure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// An open source of a plan: its descriptor, the exact engine's facts of it (which
// must outlive the writing), and how failures of reading it are told: the name
// they carry (none leaves the caller to name it) and the part the file plays.
struct PlanSource {
    int fd = -1;
    const StreamFacts* facts = nullptr;
    std::string name;
    FileRole role = FileRole::Source;
};

// What a segment takes of its source.
enum class SegmentUnit {
    Frames,  // frames first..last (from 1) as they are
    Samples, // the samples [from, to) of what a gapless decoder plays of the source
};

// One segment of a plan. A segment in samples cuts its source at any sample where it
// begins or ends the output (in Layer III: warm-up frames in front, the delay and
// padding of the header frame's LAME extension); where it meets another segment it
// takes the whole frames that hold its samples. Layer I and II segments in samples
// are always the frames that hold them.
struct PlanSegment {
    PlanSource source;
    SegmentUnit unit = SegmentUnit::Frames;
    std::int64_t first = 1, last = 0; // frames, when unit is Frames
    std::int64_t from = 0, to = 0;    // samples, when unit is Samples

    // The whole stream of `source`: frames 1..frameCount.
    static PlanSegment Whole(PlanSource source);
    static PlanSegment Frames(PlanSource source, std::int64_t first, std::int64_t last);
    static PlanSegment Samples(PlanSource source, std::int64_t from, std::int64_t to);
};

// The tags a plan writes: the leading tags (every kind before the stream) of one of
// its segments' sources, before the header frame, and the trailing tags (every kind
// after the stream, in their order) of one, after the last frame. A source in a
// RIFF/WAVE file gives none, and one whose facts clear copyLeadingTags no leading
// ones. `leadingBytes` (a tag made for the output) goes before the header frame
// after the leading tags copied, `trailingBytes` after the trailing ones. A new file
// (`joinLeadingId3v2`) gets ID3v2 tags in a row at the source's start as one tag (see
// MergeLeadingId3v2), so that a reader that skips one tag finds its frames.
struct PlanTags {
    static constexpr int None = -1;
    int leadingFrom = None;  // the index of the segment whose source's leading tags are copied
    int trailingFrom = None; // the same for the trailing tags
    bool joinLeadingId3v2 = false;
    std::vector<std::uint8_t> leadingBytes;
    std::vector<std::uint8_t> trailingBytes;
    // When set, made once every audio frame is written and written in place of
    // `trailingBytes`: a tag that tells what the frames turned out to hold (the undo
    // record of a gain change whose fields are read in the pass that changes them).
    std::function<std::vector<std::uint8_t>()> trailingMade;
};

// Where a frame lies in the output, for an edit that depends on it (a fade).
struct FramePlace {
    std::int64_t outputFrame = 0;    // the frame's number among the output's audio frames, from 1
    std::int64_t firstSample = 0;    // its first sample on the output's audible timeline
                                     // (negative for the frames of the delay a decoder drops)
    std::int64_t samples = 0;        // the samples the frame holds
    std::int64_t audibleSamples = 0; // the samples a gapless decoder plays of the whole output
    std::size_t segment = 0;         // the segment the frame belongs to
    std::int64_t sourceFrame = 0;    // its number in that segment's source; 0 for a frame made for the output
    bool warmUp = false;             // written before the segment's first frame for a decoder to start on
};

// An edit every audio frame of a plan passes through, in order, before it is
// written (never the header frame): the frame's bytes, which the edit may change
// but not lengthen or shorten, its header as it was read, and its place.
class FrameEdit {
public:
    virtual ~FrameEdit() = default;
    virtual void Edit(std::span<std::uint8_t> frame, const FrameHeader& header, const FramePlace& place) = 0;
    // Whether the change of a frame depends on its bytes and header alone, never on
    // its place or on the frames before it, and may be made on any thread: then the
    // writer may edit the frames of a whole source in stretches at once.
    virtual bool FrameAlone() const { return false; }
    // For such an edit that gathers what it reads of the frames: an edit of its own
    // for one stretch of them, edited on another thread, whose gathering Gather then
    // adds to this one's, stretch after stretch in their order. None (the default):
    // this edit itself serves every thread.
    virtual std::unique_ptr<FrameEdit> ForStretch() const { return nullptr; }
    virtual void Gather(const FrameEdit& /*stretch*/) {}
};

// A frame the writer holds back before a seam, for a SeamPolicy to rewrite.
struct HeldFrame {
    FrameHeader header;
    std::vector<std::uint8_t> bytes;
    std::int64_t sourceFrame = 0;
};

// Where two segments meet: the index of the segment after the seam, and the two.
struct Seam {
    std::size_t after = 0;
    const PlanSegment& previous;
    const PlanSegment& next;
};

// What happens where two segments meet. Only the first segment of a plan gets warm-up
// and made frames: every later one begins with its own first frame, right after the
// frames before the seam. Without a policy the frames on both sides are written as
// they are, but for a Layer III segment of a whole source that continues the one
// before it (the part after it in a split, whose warm-up frames are the previous
// segment's last): its made and warm-up frames are left out. A policy may hold
// back the last frames before a seam and rewrite them before they are written: in
// Layer III, move into them the reservoir bytes the frames after the seam reach
// back for, or give them a higher bit-rate index where they have no room.
class SeamPolicy {
public:
    virtual ~SeamPolicy() = default;
    // How many of the last frames of `seam.previous` the writer holds back; 0 lets
    // them be written as they come.
    virtual int HeldFrames(const Seam& seam) = 0;
    // Rewrites the held frames (in order; their bytes, headers and lengths may
    // change) once the frames before them are written and before the next segment's
    // first frame is read. The writer writes them then, through the frame edits. A
    // failure ends the plan with it.
    virtual Done Join(const Seam& seam, std::vector<HeldFrame>& held) = 0;
};

// An output's plan.
struct Plan {
    std::vector<PlanSegment> segments;
    PlanTags tags;
    // Applied to every audio frame in this order; not owned.
    std::vector<FrameEdit*> edits;
    SeamPolicy* seams = nullptr; // not owned; none for the writer's own seams
    // A plan of one whole source whose frames keep their lengths and places (a gain)
    // keeps that source's own header frame byte for byte where the output's stream
    // turns out as long as the source's (see WriteGainPlan): its seek table, counts
    // and music check word stay true, and the writer reads no check word back for a
    // header frame that the source's replaces.
    bool keepSourceHeaderFrame = false;
    // The words of the work hook's busy report ("Extracting frames").
    std::string work = "Writing frames";
};

// The plans of the outputs every front end writes.
//
// An extraction: one segment, with the leading tags of its source and none after.
Plan ExtractionPlan(PlanSegment segment);
// An append: the target's whole stream and then the addition's, with the target's
// leading and trailing tags.
Plan AppendPlan(PlanSource target, PlanSource addition);
// A join: every source whole, in order, with the first one's leading and trailing
// tags; a join of one source is its extraction.
Plan JoinPlan(std::vector<PlanSource> sources);

} // namespace korvane
