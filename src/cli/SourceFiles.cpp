// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/SourceFiles.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/NewFile.h"
#include "engine/files/RegularFile.h"
#include "engine/frames/AppendFile.h"
#include "engine/support/ClockTimes.h"
#include "engine/support/Posix.h"
#include "engine/support/TextRoutines.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::cli {

std::optional<OpenedFile> OpenFile(const std::string& name, SourceOpening how)
{
    // Only a regular file is opened, so no pipe or device can make the command wait.
    // A locked file is opened again when a rival appender replaced it meanwhile.
    bool lockFailed = false;
    OpenedFile file = how.lock ? OpenLocked(name, how.access, &lockFailed) : OpenRegular(name, how.access);
    // A folder is refused as every other file that is not a regular file is.
    if (file.notRegular || file.error == EISDIR) {
        ReportNotRegular(name);
        return std::nullopt;
    }
    if (!file.Ok()) {
        ReportSystemError(lockFailed ? "lock" : "open", name, file.error);
        return std::nullopt;
    }
    return file;
}

std::optional<Source> OpenSource(const Invocation& invocation, const std::string& name, SourceOpening how)
{
    std::optional<OpenedFile> file = OpenFile(name, how);
    if (!file)
        return std::nullopt;
    return AnalyseOpened(invocation, name, std::move(*file), how);
}

std::optional<Source> AnalyseOpened(const Invocation& invocation, const std::string& name, OpenedFile file,
                                    SourceOpening how)
{
    Source source;
    source.name = name;
    source.file = std::move(file);
    const Done analysed = how.appendTarget ? ProbeTarget(invocation.Mode(), source.Ref(), source.facts)
                                           : Analyse(invocation.Mode(), source.Ref(), source.facts);
    if (analysed.Failed(FailureKind::Cancelled)) {
        Report("cancelled; nothing was written");
        return std::nullopt;
    }
    if (!analysed) {
        ReportSystemError(analysed.Failed(FailureKind::CannotOpen) ? "open" : "read", name, analysed.Error().error);
        return std::nullopt;
    }
    if (!source.facts.isMpeg) {
        ReportAbout(name, NotMpegWords(source.facts));
        return std::nullopt;
    }
    return source;
}

std::optional<TypedTime> ParseTime(std::string_view text) { return ParseTypedTime(text); }

std::int64_t SampleAt(const StreamFacts& facts, const TypedTime& time)
{
    return SampleAtTime(time, facts.first.sampleRate);
}

std::string LastsText(const std::string& name, const StreamFacts& facts)
{
    return PrintableName(name) + " lasts " + SamplesDurationText(facts.PlayableSamples(), facts.first.sampleRate) +
           "; ";
}

Result<NewFile> StartOutput(const std::string& output, int source, bool replace)
{
    // The output is compared by its name's identity, never opened: a FIFO in its
    // place must not be opened for reading, which would let its writer through.
    const std::optional<FileIdentity> sourceIdentity = IdentityOf(source);
    const std::optional<FileIdentity> outputIdentity = IdentityOf(output);
    const Failure same = Fail(FailureKind::SameFile, 0, output, FileRole::Output);
    if (sourceIdentity && outputIdentity && *sourceIdentity == *outputIdentity)
        return same;
    // The output is written as a file of no name beside OUTPUT and given the name,
    // or put in the old file's place, only when whole.
    Result<NewFile> out = NewFile::Beside(output, replace ? Placing::Replace : Placing::NewName);
    if (!out) {
        out.Error().role = FileRole::Output;
        return out;
    }
    const struct stat* replaced = out->Replaced();
    if (replaced && sourceIdentity &&
        FileIdentity{static_cast<std::uint64_t>(replaced->st_dev), static_cast<std::uint64_t>(replaced->st_ino)} ==
            *sourceIdentity)
        return same;
    return out;
}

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

// Tells how an extraction ended; true when it wrote its whole range. When given,
// `toldNothingWritten` says whether the message it gave already says that nothing
// was written.
bool ReportExtraction(const Source& source, const Result<Extracted>& result, const std::string& outputName,
                      std::string* warning, bool* toldNothingWritten)
{
    if (result) {
        if (toldNothingWritten)
            *toldNothingWritten = true;
        if (warning)
            *warning = result->warning;
        return true;
    }
    const Failure& failure = result.Error();
    if (toldNothingWritten)
        *toldNothingWritten = failure.Is(FailureKind::Cancelled) || failure.Is(FailureKind::EndedEarly);
    if (failure.Is(FailureKind::Cancelled))
        Report("cancelled; nothing was written");
    else if (failure.Is(FailureKind::EndedEarly))
        // A source shortened since it was counted holds fewer frames than were asked
        // for: the frames that are there are not the range.
        Report(PrintableName(source.name) + " ended at frame " + NumberToText(failure.reached) + ", before frame " +
               NumberToText(failure.wanted) + "; nothing was written");
    else if (failure.role == FileRole::Output)
        ReportSystemError("write", outputName, failure.error);
    else
        ReportSystemError("read", source.name, failure.error);
    return false;
}

} // namespace

bool ExtractOnto(const Source& source, std::int64_t first, std::int64_t last, int fd, const std::string& output,
                 std::string* warning, bool* toldNothingWritten)
{
    return ReportExtraction(source, Extract(source.facts, source.Ref(), first, last, {fd, PrintableName(output)}),
                            output, warning, toldNothingWritten);
}

bool ExtractSamplesOnto(const Source& source, std::int64_t from, std::int64_t to, int fd, const std::string& output,
                        bool* toldNothingWritten)
{
    return ReportExtraction(source, ExtractSamples(source.facts, source.Ref(), from, to, {fd, PrintableName(output)}),
                            output, nullptr, toldNothingWritten);
}

FileDescriptor UnnamedWorkFile(const std::string& near)
{
    const std::size_t slash = near.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : near.substr(0, slash);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        const char* tmp = std::getenv("TMPDIR");
        fd = ::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    return FileDescriptor(fd);
}

bool WriteToStandardOutput(const std::string& output, const std::function<bool(int fd)>& write)
{
    (void)output;
    FileDescriptor work = UnnamedWorkFile(".");
    if (!work.IsOpen()) {
        ReportSystemError("create a work file for", "standard output", errno);
        return false;
    }
    if (!write(work.Get()))
        return false;
    std::fflush(stdout);
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t got = RetryOnInterrupt([&] { return ::pread(work.Get(), buffer.data(), buffer.size(), at); });
        if (got < 0) {
            ReportSystemError("read", "the work file", errno);
            return false;
        }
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
    std::string text = PrintableName(output) + " exists";
    // Only a regular file is opened, so that no FIFO in its place lets a writer through.
    OpenedFile file = OpenRegular(output, OpenAccess::ReadOnly);
    StreamFacts facts;
    if (file.Ok() && AnalyseStream(file.file.Get(), facts).Ok() && facts.IsMpeg() && facts.frameCount > 0) {
        const auto seconds = static_cast<std::int64_t>(facts.DurationSeconds() + 0.5);
        char clock[64];
        if (seconds >= 3600)
            std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                          static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
        else
            std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(seconds / 60),
                          static_cast<long long>(seconds % 60));
        text += std::string(" and is ") + clock + " of MPEG audio";
    }
    return text + "; give --force to replace it";
}

} // namespace korvane::cli
