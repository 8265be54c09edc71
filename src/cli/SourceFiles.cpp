// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/SourceFiles.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/NewFile.h"
#include "engine/files/RegularFile.h"
#include "engine/files/StandardStreams.h"
#include "engine/support/ClockTimes.h"
#include "engine/support/Posix.h"
#include "engine/support/TextRoutines.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvane::cli {

// Turns names into opened and analysed sources, and brings outputs to their place or to standard
// output. OpenSource chains OpenFile and AnalyseOpened, and OpenSources does so for the operands
// in turn. For a named output, StartOutput makes the file, an extraction can fill its descriptor,
// and PlaceOutput comes last. Failures of the engine get their file name or role set on the way
// back, so that the message names what the user typed. The rest reads times and pause options and
// words the messages about them.
Result<OpenedFile> OpenFile(const std::string& name)
{
    // Only a regular file is opened, so no pipe or device can make the command wait.
    OpenedFile file = OpenRegular(name, OpenAccess::ReadOnly);
    // A folder is refused as every other file that is not a regular file is.
    if (file.notRegular || file.error == EISDIR)
        return Fail(FailureKind::NotRegular, 0, name, FileRole::Source);
    if (!file.Ok())
        return Fail(FailureKind::CannotOpen, file.error, name, FileRole::Source);
    return file;
}

Result<Source> OpenSource(const Invocation& invocation, const std::string& name)
{
    Result<OpenedFile> file = OpenFile(name);
    if (!file)
        return file.Error();
    // The descriptor itself is handed on, so the analysis reads the file that was opened even if
    // the name has since come to mean another.
    return AnalyseOpened(invocation, name, std::move(*file));
}

Result<std::vector<Source>> OpenSources(const Invocation& invocation)
{
    std::vector<Source> sources;
    sources.reserve(invocation.operands.size());
    for (const std::string& name : invocation.operands) {
        Result<Source> source = OpenSource(invocation, name);
        if (!source)
            return source.Error();
        // The order of the operands is kept, so an index into the result is also an index into the
        // operands.
        sources.push_back(std::move(*source));
    }
    return sources;
}

Result<Source> AnalyseOpened(const Invocation& invocation, const std::string& name, OpenedFile file)
{
    Source source;
    source.name = name;
    // The file must be moved in before Analyse is called, because Ref() takes the descriptor from
    // here.
    source.file = std::move(file);
    Done analysed = Analyse(invocation.Mode(), source.Ref(), source.facts);
    if (!analysed) {
        // The engine was given the name escaped for its own words; the words here
        // escape it themselves.
        if (!analysed.Failed(FailureKind::Cancelled))
            analysed.Error().file = name;
        return analysed.Error();
    }
    // An analysis can succeed and still find no MPEG audio, so this is asked apart from the error
    // above.
    if (!source.facts.isMpeg) {
        Failure notMpeg = Fail(FailureKind::NotMpeg, 0, name, FileRole::Source);
        notMpeg.words = NotMpegWords(source.facts);
        return notMpeg;
    }
    return source;
}

std::optional<TypedTime> ParseTime(std::string_view text) { return ParseTypedTime(text); }

std::int64_t SampleAt(const StreamFacts& facts, const TypedTime& time) { return facts.PlayedSampleAt(time); }

// With several rates, a difference of 2.5 seconds is passed on as 2500 samples at a rate of 1000;
// with one rate, the sample count and the rate go on unrounded.
std::string PlayedText(const StreamFacts& facts, std::int64_t from, std::int64_t to)
{
    // A stream whose rate changes lasts its runs' times, told in milliseconds.
    if (facts.rates.size() > 1)
        return SamplesDurationText(std::llround((facts.PlayedSeconds(to) - facts.PlayedSeconds(from)) * 1000), 1000);
    return SamplesDurationText(to - from, facts.first.sampleRate);
}

std::string LastsText(const std::string& name, const StreamFacts& facts)
{
    return PrintableName(name) + " lasts " + PlayedText(facts, 0, facts.PlayableSamples()) + "; ";
}

namespace {

// Takes the text only when strtod uses it to its last character: "-48" gives -48, while "-48dB",
// an empty text and "inf" give nothing.
std::optional<double> ParseNumber(const std::string& text)
{
    char* end = nullptr;
    // strtod tells a range error through errno but does not clear it on success, so an old value
    // would make a good number look bad.
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// An option that was not given leaves its field of `search` as the caller set it. After false,
// `search` may be half filled: a good --threshold is already stored when --min-pause is refused.
bool ReadPauseSearch(const Invocation& invocation, PauseSearch& search)
{
    if (std::optional<std::string> threshold = invocation.Value("--threshold")) {
        std::optional<double> db = ParseNumber(*threshold);
        // The lower bound is allowed and the upper is not: -140 passes, 0 does not.
        if (!db || *db >= 0 || *db < -140) {
            Report("--threshold takes a level in dBFS from -140 up to below 0, such as -48");
            return false;
        }
        search.thresholdDb = *db;
    }
    if (std::optional<std::string> pause = invocation.Value("--min-pause")) {
        std::optional<TypedTime> length = ParseTime(*pause);
        // The time is counted at 1000000 samples a second and divided back, so half a second
        // becomes 500000 and then 0.5. A text that is no time becomes 0 and meets the same refusal
        // as a length of 0.
        const double seconds = length ? static_cast<double>(SampleAtTime(*length, 1000000)) / 1e6 : 0.0;
        if (!(seconds > 0)) {
            Report(std::string("--min-pause takes a duration above 0; ") + TypedTimeFormsText);
            return false;
        }
        search.minimumSeconds = seconds;
    }
    // hardware_concurrency may return 0 when the count is not known, and the search needs at least
    // one thread.
    search.threads = std::max(1u, std::thread::hardware_concurrency());
    return true;
}

Result<NewFile> StartOutput(const std::string& output, int source, bool replace)
{
    // The output is compared by its name's identity, never opened: a FIFO in its
    // place must not be opened for reading, which would let its writer through.
    const std::optional<FileIdentity> sourceIdentity = IdentityOf(source);
    const std::optional<FileIdentity> outputIdentity = IdentityOf(output);
    const Failure same = Fail(FailureKind::SameFile, 0, output, FileRole::Output);
    // Both identities must be known before they can match; an output that has none goes on to
    // NewFile::Beside.
    if (sourceIdentity && outputIdentity && *sourceIdentity == *outputIdentity)
        return same;
    // The output is written as a file of no name beside OUTPUT and given the name,
    // or put in the old file's place, only when whole.
    Result<NewFile> out = NewFile::Beside(output, replace ? Placing::Replace : Placing::NewName);
    if (!out) {
        out.Error().role = FileRole::Output;
        return out;
    }
    // The name may have come to mean the source since the first comparison, so the file about to
    // be replaced is compared again by device and inode. Returning here gives up the new file
    // before it is put in place.
    const struct stat* replaced = out->Replaced();
    if (replaced && sourceIdentity &&
        FileIdentity{static_cast<std::uint64_t>(replaced->st_dev), static_cast<std::uint64_t>(replaced->st_ino)} ==
            *sourceIdentity)
        return same;
    return out;
}

// Attributes that were lost are only warned of, one line for each, and the output still counts as
// placed.
Done PlaceOutput(NewFile& file, const std::string& output)
{
    Result<std::vector<AttributeLoss>> placed = file.PutInPlace();
    if (!placed) {
        placed.Error().role = FileRole::Output;
        return placed.Error();
    }
    for (const AttributeLoss& loss : *placed)
        Warn(output, "could not keep its " + DescribeLosses({loss}));
    return {};
}

namespace {

// An extraction's failure, naming the source or the output as the user typed them.
Result<Extracted> NamedAsTyped(Result<Extracted> result, const Source& source, const std::string& output)
{
    // A failure whose role is not Output is put down to the source; a cancelled one keeps what it
    // has.
    if (!result && !result.Failed(FailureKind::Cancelled))
        result.Error().file = result.Error().role == FileRole::Output ? output : source.name;
    return result;
}

} // namespace

Result<Extracted> ExtractOnto(const Source& source, std::int64_t first, std::int64_t last, int fd,
                              const std::string& output, const std::vector<FrameEdit*>& edits)
{
    // The engine gets the escaped name for its own words, and NamedAsTyped then puts the typed one
    // into a failure, so that it is not escaped twice.
    return NamedAsTyped(Extract(source.facts, source.Ref(), first, last, {fd, PrintableName(output)}, edits), source,
                        output);
}

Result<Extracted> ExtractSamplesOnto(const Source& source, std::int64_t from, std::int64_t to, int fd,
                                     const std::string& output, const std::vector<FrameEdit*>& edits)
{
    return NamedAsTyped(ExtractSamples(source.facts, source.Ref(), from, to, {fd, PrintableName(output)}, edits),
                        source, output);
}

FileDescriptor UnnamedWorkFile(const std::string& near) { return UnnamedFileNear(near); }

bool StandardOutputRefused(int input, const std::string& name)
{
    if (!OpenForWriting(STDOUT_FILENO)) {
        // The error is given as EBADF outright and not read from errno.
        ReportSystemError("write", "standard output", EBADF);
        return true;
    }
    if (SameOpenFile(STDOUT_FILENO, input)) {
        ReportAbout(name, "input file is output file");
        return true;
    }
    return false;
}

bool WriteToStandardOutput(const std::function<bool(int fd)>& write)
{
    // Standard output has no folder of its own, so the work file is asked for near the current
    // one.
    FileDescriptor work = UnnamedWorkFile(".");
    if (!work.IsOpen()) {
        ReportSystemError("create a work file for", "standard output", errno);
        return false;
    }
    // Nothing is told here, so `write` has to report its own failure.
    if (!write(work.Get()))
        return false;
    // The copy below goes straight to the descriptor, so text still held by stdio has to leave
    // first or it would come out after the audio.
    std::fflush(stdout);
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
        // pread takes its own offset, so it does not matter where `write` left the file position,
        // and no rewind is needed.
        const ssize_t got = RetryOnInterrupt([&] { return ::pread(work.Get(), buffer.data(), buffer.size(), at); });
        if (got < 0) {
            ReportSystemError("read", "the work file", errno);
            return false;
        }
        // End of file is the one way out with success. With full reads, 150000 bytes come as
        // 65536, 65536 and 18928, and then 0.
        if (got == 0)
            return true;
        at += got;
        if (const int error = WriteAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(got)); error != 0) {
            ReportSystemError("write", "standard output", error);
            return false;
        }
    }
}

std::string ExistsText(const std::string& output)
{
    // That the output exists is taken from the caller and not checked. A file that cannot be
    // opened or holds no MPEG frames only makes the message shorter.
    std::string text = PrintableName(output) + " exists";
    // Only a regular file is opened, so that no FIFO in its place lets a writer through.
    OpenedFile file = OpenRegular(output, OpenAccess::ReadOnly);
    StreamFacts facts;
    if (file.Ok() && AnalyseStream(file.file.Get(), facts).Ok() && facts.IsMpeg() && facts.frameCount > 0) {
        const std::string clock = SecondsClockText(facts.DurationSeconds(), HourField::WhenNeeded, ClockFraction::None);
        text += " and is " + clock + " of MPEG audio";
    }
    return text + "; give --force to replace it";
}

} // namespace korvane::cli
