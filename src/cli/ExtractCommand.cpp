// korvane-cli extract SOURCE OUTPUT FIRST LAST [--force]: frames FIRST..LAST of
// SOURCE into OUTPUT, exactly as the selection dialog extracts them.

#include "cli/Commands.h"

#include "mpeg/BufferedStream.h"
#include "mpeg/FrameScanner.h"
#include "mpeg/HeaderProbe.h"
#include "support/TextRoutines.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::cli {

namespace {

// True when both names lead to one file, through links of either kind.
bool SameFile(const std::string& one, const std::string& other)
{
    struct stat a, b;
    if (::stat(one.c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes the output file, empty, only when no file of that name exists yet. Making
// it here rather than asking first leaves no moment in which another file of that
// name could appear and then be emptied by the extraction.
bool CreateNewOutput(const std::string& output)
{
    int fd;
    do
        fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST)
            Report(output + " exists; give --force to replace it");
        else
            ReportSystemError("create", output, errno);
        return false;
    }
    ::close(fd);
    return true;
}

int ReportExtraction(const ExtractResult& result, const std::string& source, const std::string& output)
{
    if (result.source == SourceEnd::NotOpened)
        ReportSystemError("open", source, result.sourceError);
    else if (result.source == SourceEnd::ReadError)
        ReportSystemError("read", source, result.sourceError);
    if (result.output == OutputEnd::NotCreated)
        ReportSystemError("create", output, result.outputError);
    else if (result.output == OutputEnd::WriteFailed)
        ReportSystemError("write", output, result.outputError);
    return result.Ok() ? ExitSuccess : ExitRefused;
}

} // namespace

int RunExtract(const Invocation& invocation)
{
    if (invocation.ExactFrames())
        return RunExactExtract(invocation);
    if (invocation.Has("--from") || invocation.Has("--to")) {
        Report("the window's frame rule takes frame numbers: extract SOURCE OUTPUT FIRST LAST");
        return ExitUsage;
    }
    const std::string& source = invocation.operands[0];
    const std::string& output = invocation.operands[1];

    std::optional<std::int32_t> first = ParseFrameNumber(invocation.operands[2]);
    std::optional<std::int32_t> last = ParseFrameNumber(invocation.operands[3]);
    if (!first || !last) {
        Report(std::string(WrongFramesText) + " FIRST and LAST must be whole numbers");
        return ExitRefused;
    }

    {
        BufferedStream stream(source, BufferedStream::Access::Read);
        if (stream.Failed()) {
            ReportSystemError("open", source, stream.Error());
            return ExitRefused;
        }
    }
    HeaderInfo header;
    if (!ProbeHeader(source, header)) {
        ReportAbout(source, NotMpegText);
        return ExitRefused;
    }
    std::int32_t frameCount = 0, firstFrame = 0, lastFrame = 0;
    CountResult counted = CountFrames(source, frameCount, header.fileSize, firstFrame, lastFrame);
    if (counted.source != SourceEnd::Finished) {
        ReportSystemError(counted.source == SourceEnd::NotOpened ? "open" : "read", source, counted.error);
        return ExitRefused;
    }
    if (!(1 <= *first && *first <= *last && *last <= frameCount)) {
        Report(std::string(WrongFramesText) + " " + source + " has " + NumberToText(frameCount) +
               " frames; FIRST and LAST must satisfy 1 <= FIRST <= LAST <= " + NumberToText(frameCount));
        return ExitRefused;
    }

    if (SameFile(source, output)) {
        ReportAbout(output, SameFileText);
        return ExitRefused;
    }
    if (!invocation.Has("--force") && !CreateNewOutput(output))
        return ExitRefused;

    return ReportExtraction(ExtractFrames(source, output, *first, *last), source, output);
}

} // namespace korvane::cli
