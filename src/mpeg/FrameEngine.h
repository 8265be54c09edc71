#pragma once

// The one interface to the two frame rules: the pattern rule the window uses by
// default, and the exact engine. Save as, Append to, the selection and korvane-cli
// call these functions with the rule the user chose and never ask which one runs.
//
// The pattern rule still reads its files by name; each call names the file as well
// as giving its open descriptor, which the exact engine reads.

#include "mpeg/ExactStream.h"
#include "mpeg/FrameScanner.h"
#include "mpeg/HeaderInfo.h"

#include <cstdint>
#include <string>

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
    HeaderInfo header;              // the codes of the first (audio) frame header
    std::int64_t frameCount = 0;
    std::int64_t firstFrameOffset = 0; // exact rule only
    StreamFacts exact;              // exact rule only
};

struct AnalyseResult {
    SourceEnd source = SourceEnd::Finished;
    int error = 0;
    bool cancelled = false;
};

// Probes and counts the source by the rule of `mode`. The pattern rule gives exactly
// ProbeHeader's and CountFrames' results.
AnalyseResult Analyse(FrameMode mode, const OpenFileRef& source, FrameFacts& facts);

// Reads what an append needs to know of its target by the rule of `mode`. The
// pattern rule joins bytes and only probes the header, exactly as ProbeHeader
// does; the exact engine analyses the whole stream, whose frames it rebuilds.
AnalyseResult ProbeTarget(FrameMode mode, const OpenFileRef& target, FrameFacts& facts);

// Writes frames first..last of the analysed source onto the output, by the rule the
// facts were made with. The pattern rule writes by the output's name (it creates or
// empties it), the exact engine onto its descriptor.
ExtractResult Extract(const FrameFacts& facts, const OpenFileRef& source, std::int64_t first, std::int64_t last,
                      const OpenFileRef& output);

} // namespace korvane
