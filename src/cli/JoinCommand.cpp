// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli join INPUT... -o OUTPUT [--force]: a new file of the inputs' frames in
// order, with the first input's ID3v2 tag and one header frame for the whole. It is
// the append of each input in turn to what the inputs before it made, so it checks
// and refuses what append does (streams that differ, unless --force), and parts of
// a split join back to the source's frames.
//
// What the inputs before make is built in files of no name; OUTPUT is written as
// any output is, whole or not at all.

#include "cli/Commands.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/files/FileIdentity.h"
#include "engine/support/TextRoutines.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace korvane::cli {

namespace {

// `failure` of the append of input `i` to the join of the inputs before it, with
// the file named as the user gave it: the target of that append is the first input
// at first and later the join so far, which is written for `output`.
Failure Named(Failure failure, const std::vector<Source>& inputs, std::size_t i, const std::string& output)
{
    switch (failure.role) {
    case FileRole::Addition: failure.file = inputs[i].name; break;
    case FileRole::Target: failure.file = i == 1 ? inputs[0].name : inputs[i - 1].name; break;
    default:
        failure.file = output;
        failure.role = FileRole::Output;
        break;
    }
    return failure;
}

// Writes the join of the opened inputs onto `fd`; reports why not.
bool JoinOnto(const Invocation& invocation, std::vector<Source>& inputs, int fd, const std::string& output)
{
    if (inputs.size() == 1) {
        const Result<Extracted> copied = ExtractOnto(inputs[0], 1, inputs[0].facts.frameCount, fd, output);
        if (!copied)
            ReportFailure(copied.Error());
        return copied.Ok();
    }
    // The join so far, as the target of the next append: at first the first input.
    FileDescriptor joined;
    FrameFacts joinedFacts = inputs[0].facts;
    int joinedFd = inputs[0].file.file.Get();
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        const bool last = i + 1 == inputs.size();
        FileDescriptor next;
        if (!last) {
            next = UnnamedWorkFile(output);
            if (!next.IsOpen()) {
                ReportSystemError("create a work file for", output, errno);
                return false;
            }
        }
        const OpenFileRef target{joinedFd, i == 1 ? PrintableName(inputs[0].name) : PrintableName(output)};
        Result<AppendCheck> check = CheckAppend(joinedFacts, target, inputs[i].Ref());
        if (!check) {
            ReportFailure(Named(check.Error(), inputs, i, output));
            return false;
        }
        if (check->mismatch && !invocation.Has("--force")) {
            Report("cannot join: " + *check->mismatch + " (give --force to join all the same)");
            return false;
        }
        if (Done appended = Append(joinedFacts, target, *check, inputs[i].Ref(), last ? fd : next.Get()); !appended) {
            ReportFailure(Named(appended.Error(), inputs, i, output));
            return false;
        }
        if (last)
            return true;
        // The join so far is read again as the next append's target.
        joined = std::move(next);
        joinedFd = joined.Get();
        const OpenFileRef again{joinedFd, PrintableName(output)};
        const Done analysed = Analyse(FrameMode::Exact, again, joinedFacts);
        if (!analysed || !joinedFacts.isMpeg) {
            const int error = analysed ? 0 : analysed.Error().error;
            ReportSystemError("read", "the work file of " + output, error ? error : EIO);
            return false;
        }
    }
    return true;
}

} // namespace

int RunJoin(const Invocation& invocation)
{
    if (!invocation.ExactFrames()) {
        Report("join puts frames together, which needs the exact frames; leave out --frames=pattern "
               "(append joins bytes by the byte-pattern rule)");
        return ExitUsage;
    }
    std::optional<std::string> output = invocation.Value("--output");
    if (!output || output->empty()) {
        Report("join needs -o OUTPUT");
        return ExitUsage;
    }
    std::vector<Source> inputs;
    for (const std::string& name : invocation.operands) {
        Result<Source> source = OpenSource(invocation, name);
        if (!source) {
            ReportFailure(source.Error());
            return ExitRefused;
        }
        inputs.push_back(std::move(*source));
    }
    if (*output == "-")
        for (const Source& input : inputs)
            if (StandardOutputRefused(input.file.file.Get(), input.name))
                return ExitRefused;
    if (*output == "-")
        return WriteToStandardOutput([&](int fd) { return JoinOnto(invocation, inputs, fd, "standard output"); })
                   ? ExitSuccess
                   : ExitRefused;
    const std::optional<FileIdentity> outputIdentity = IdentityOf(*output);
    for (const Source& input : inputs)
        if (outputIdentity && IdentityOf(input.file.file.Get()) == outputIdentity) {
            ReportFailure(Fail(FailureKind::SameFile, 0, *output, FileRole::Output));
            return ExitRefused;
        }
    Result<NewFile> out = StartOutput(*output, inputs[0].file.file.Get(), invocation.Has("--force"));
    if (!out) {
        ReportFailure(out.Error());
        return ExitRefused;
    }
    if (!JoinOnto(invocation, inputs, out->Fd(), *output))
        return ExitRefused;
    if (Done placed = PlaceOutput(*out, *output); !placed) {
        ReportFailure(placed.Error());
        return ExitRefused;
    }
    return ExitSuccess;
}

} // namespace korvane::cli
