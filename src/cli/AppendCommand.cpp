// korvane-cli append ADDITION TARGET: ADDITION's bytes added to the end of TARGET,
// an MPEG-1 audio file, as the window's Append to adds them. The new content is built
// in a temporary file beside TARGET and renamed over it only when it is whole, so a
// failure on the way leaves TARGET as it was.

#include "cli/Commands.h"

#include "mpeg/HeaderProbe.h"
#include "transfer/engine/CopyBlocks.h"
#include "transfer/engine/FileDescriptor.h"
#include "transfer/engine/FileIdentity.h"
#include "transfer/engine/SafeReplace.h"

#include <unistd.h>

namespace korvane::cli {

namespace {

// Reports a copy onto the new content that did not complete: a read of `input`
// that failed, or a write that the file system refused.
void ReportCopy(const CopyResult& copy, const std::string& input, const std::string& target)
{
    if (copy.end == CopyEnd::ReadError)
        ReportSystemError("read", input, copy.error);
    else
        ReportSystemError("append to", target, copy.error);
}

} // namespace

int RunAppend(const Invocation& invocation)
{
    if (invocation.ExactFrames())
        return RunExactAppend(invocation);
    const std::string& addition = invocation.operands[0];
    const std::string& target = invocation.operands[1];

    OpenedFile input = OpenExisting(addition, OpenAccess::ReadOnly);
    if (!input.Ok()) {
        ReportSystemError("open", addition, input.error);
        return ExitRefused;
    }
    // Like the window, a target that may not be written is not replaced either.
    OpenedFile old = OpenExisting(target, OpenAccess::ReadWrite);
    if (!old.Ok()) {
        ReportSystemError("open", target, old.error);
        return ExitRefused;
    }
    HeaderInfo header;
    if (!ProbeHeader(target, header)) {
        ReportAbout(target, NotMpegText);
        return ExitRefused;
    }
    std::optional<FileIdentity> additionIdentity = IdentityOf(input.file.Get());
    std::optional<FileIdentity> targetIdentity = IdentityOf(old.file.Get());
    if (!additionIdentity || !targetIdentity || *additionIdentity == *targetIdentity) {
        ReportAbout(target, SameFileText);
        return ExitRefused;
    }

    TemporaryFile work = CreateBeside(target);
    if (!work.Ok()) {
        ReportSystemError("append to", target, work.error);
        return ExitRefused;
    }
    CopyResult copy = CopyBlocks(old.file.Get(), work.file.Get());
    const std::string* failedInput = &target;
    if (copy.Complete()) {
        copy = CopyBlocks(input.file.Get(), work.file.Get());
        failedInput = &addition;
    }
    old.file.Close();
    input.file.Close();
    int closeError = work.file.Close();
    if (copy.Complete() && closeError != 0)
        copy = {CopyEnd::ShortWrite, closeError, copy.bytesWritten};
    if (!copy.Complete()) {
        ReportCopy(copy, *failedInput, target);
        ::unlink(work.name.c_str());
        return ExitRefused;
    }

    ReplaceResult replaced = ReplaceFile(work.name, target);
    if (!replaced.Ok()) {
        ReportSystemError("replace", target, replaced.error);
        ::unlink(work.name.c_str());
        return ExitRefused;
    }
    return ExitSuccess;
}

} // namespace korvane::cli
