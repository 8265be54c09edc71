// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the commands share: opening and analysing a source by the frame rule the
// user chose, the times of the command line, and writing an output whole or not at
// all. The commands work through the frame engine's one interface and ask which
// rule runs only where what they print differs.

#include "cli/CliSupport.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/NewFile.h"
#include "engine/frames/FrameEngine.h"
#include "engine/support/TypedTimes.h"
#include "engine/tracks/Pauses.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane::cli {

// A source opened once and analysed through that descriptor.
struct Source {
    std::string name;
    OpenedFile file;
    FrameFacts facts;

    // The descriptor with the name for the engine's words: escaped, as every name on
    // standard error is.
    OpenFileRef Ref() const { return {file.file.Get(), PrintableName(name)}; }
};

// Opens (only a regular file, for reading) and analyses the source by the
// invocation's frame rule. A source that cannot be opened or read, or holds no MPEG
// audio, is a failure that names it as the user typed it, for ReportFailure.
Result<Source> OpenSource(const Invocation& invocation, const std::string& name);

// Opens every operand of the invocation so, in order; the first that fails is the
// failure.
Result<std::vector<Source>> OpenSources(const Invocation& invocation);

// Opens a file by name as OpenSource does, without analysing it.
Result<OpenedFile> OpenFile(const std::string& name);

// Analyses a file OpenFile opened as OpenSource does.
Result<Source> AnalyseOpened(const Invocation& invocation, const std::string& name, OpenedFile file);

// A time of the command line, in every form ParseTypedTime reads.
std::optional<TypedTime> ParseTime(std::string_view text);

// The sample a time names in what a gapless decoder plays of the source:
// round(time x sampling rate), each run of frames at its own rate.
std::int64_t SampleAt(const StreamFacts& facts, const TypedTime& time);

// How long samples [from, to) of what a gapless decoder plays last, as
// "h:mm:ss.fff", each run of frames at its own sampling rate.
std::string PlayedText(const StreamFacts& facts, std::int64_t from, std::int64_t to);
// "x.mp3 lasts 0:00:10.031; " for the messages that refuse a time.
std::string LastsText(const std::string& name, const StreamFacts& facts);

// Reads the --threshold and --min-pause of a search for pauses (split --silence,
// cut --trim-silence) into `search`, with the threads it may use. Tells why not.
bool ReadPauseSearch(const Invocation& invocation, PauseSearch& search);

// An output is written into a file of no name beside it (NewFile.h) and put in its
// place only when whole, so that a failure leaves nothing of it. StartOutput makes
// that file; an existing output is refused (Exists) unless `replace`, and the
// source, the open descriptor `source`, is never replaced (SameFile), under any
// name. PlaceOutput puts it in place, and warns of the attributes of a replaced
// file that could not be kept. Neither tells a failure: a command that writes
// several outputs, or that makes its output before it has read its source, tells it
// where it fits (ReportFailure).
Result<NewFile> StartOutput(const std::string& output, int source, bool replace);
Done PlaceOutput(NewFile& file, const std::string& output);

// Frames first..last of the source onto the descriptor `fd` of `output`, with the
// line for the user about the output that was written (Extracted::warning). A range
// that could not be written whole is a failure that names the source or the output
// as the user typed them, for ReportFailure: a source that ends before frame last
// (shortened since it was analysed) is such a failure (EndedEarly).
Result<Extracted> ExtractOnto(const Source& source, std::int64_t first, std::int64_t last, int fd,
                              const std::string& output, const std::vector<FrameEdit*>& edits = {});

// "NAME exists; give --force to replace it", and when NAME holds MPEG audio, what
// it holds: "out.mp3 exists and is 3:40 of MPEG audio; give --force to replace it",
// so that a user who swapped the operands sees what the hint would replace.
std::string ExistsText(const std::string& output);

// Writes an output through `write` into a file of no name and then copies it whole
// to standard output (OUTPUT "-"), which may be a pipe: the output is made where it
// can be read back (its header frame is written last), and nothing reaches standard
// output unless it was made whole. True when all of it was written.
bool WriteToStandardOutput(const std::function<bool(int fd)>& write);

// Tells why standard output may not take an output read from the open `input`, and
// true then: standard output was closed when the program started (or is open only
// for reading), or it is `input` itself, by whatever name, which the output would
// change while it is read ("input file is output file", as cat says).
bool StandardOutputRefused(int input, const std::string& name);

// A file of no name to build an output in, in the folder of `near` when the file
// system allows it, else among the system's temporary files; -1 with errno set when
// none can be made.
FileDescriptor UnnamedWorkFile(const std::string& near);

// Samples [from, to) of what a gapless decoder plays of the source onto `fd`, as
// ExtractOnto does for frames.
Result<Extracted> ExtractSamplesOnto(const Source& source, std::int64_t from, std::int64_t to, int fd,
                                     const std::string& output, const std::vector<FrameEdit*>& edits = {});

} // namespace korvane::cli
