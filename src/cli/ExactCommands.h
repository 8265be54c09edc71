#pragma once

// What the exact commands share: opening and analysing a source, the times of the
// command line, and writing an output whole or not at all.

#include "cli/CliSupport.h"
#include "mpeg/FrameEngine.h"
#include "transfer/engine/FileDescriptor.h"
#include "transfer/engine/NewFile.h"

#include <functional>
#include <optional>
#include <string>

namespace korvane::cli {

// A source opened for reading and analysed by the exact engine.
struct ExactSource {
    std::string name;
    OpenedFile file;
    FrameFacts facts;
};

// Opens and analyses the source; reports and returns nothing when it cannot be
// read or holds no MPEG audio stream.
// With `lock`, the file is held under the exclusive lock that appenders take, from
// before it is read until the ExactSource ends.
std::optional<ExactSource> OpenExactSource(const std::string& name, bool lock = false);

// A time of the command line: seconds ("90.5") or [h:]mm:ss[.fff].
std::optional<double> ParseTime(std::string_view text);

// The first sample at or after `seconds`.
std::int64_t SampleAt(const StreamFacts& facts, double seconds);

// Writes `output` through `write`, which fills the open descriptor it is given: into
// a temporary file beside the output, put in the output's place only when whole.
// An existing output is refused unless `replace`; the source itself never. True when
// the output was written; otherwise the reason has been reported and nothing of the
// output remains.
bool WriteWhole(const std::string& output, const ExactSource& source, bool replace,
                const std::function<WorkResult(int fd)>& write);

// Tells why a new output could not be made or put in place; true when it was.
bool ReportPlacing(NewFileEnd end, int error, const std::string& output);

// Reports a failed exact operation.
void ReportWork(const WorkResult& result, const std::string& input, const std::string& output);

} // namespace korvane::cli
