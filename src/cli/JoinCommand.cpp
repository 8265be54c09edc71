// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli join INPUT... -o OUTPUT [--force]: a new file of the inputs' frames in
// order, with the first input's tags and one header frame for the whole, written in
// one pass over the inputs. Each input is checked against the one before it as
// append checks its two files (streams that differ are refused unless --force), and
// parts of a split join back to the source's frames. OUTPUT is written as any
// output is, whole or not at all.

#include "cli/Commands.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/files/FileIdentity.h"
#include "engine/support/TextRoutines.h"

#include <vector>

namespace korvane::cli {

namespace {

// Writes the join of the opened inputs onto `fd`; reports why not.
bool JoinOnto(const Invocation& invocation, std::vector<Source>& inputs, int fd, const std::string& output)
{
    if (inputs.size() == 1) {
        const Result<Extracted> copied = ExtractOnto(inputs[0], 1, inputs[0].facts.frameCount, fd, output);
        if (!copied)
            ReportFailure(copied.Error());
        return copied.Ok();
    }
    std::vector<const FrameFacts*> facts;
    std::vector<OpenFileRef> words, files;
    for (const Source& input : inputs) {
        facts.push_back(&input.facts);
        words.push_back(input.Ref());
        files.push_back({input.file.file.Get(), input.name});
    }
    const Result<std::optional<std::string>> mismatch = CheckJoin(facts, words);
    if (!mismatch) {
        // Told of the input by its name as the user typed it.
        Failure failure = mismatch.Error();
        for (std::size_t i = 0; i < words.size(); ++i)
            if (failure.file == words[i].name)
                failure.file = files[i].name;
        ReportFailure(failure);
        return false;
    }
    if (*mismatch && !invocation.Has("--force")) {
        Report("cannot join: " + **mismatch + " (give --force to join all the same)");
        return false;
    }
    if (Done joined = Join(facts, files, fd); !joined) {
        Failure failure = joined.Error();
        if (failure.role == FileRole::Output || failure.file.empty()) {
            failure.file = output;
            failure.role = FileRole::Output;
        }
        ReportFailure(failure);
        return false;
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
    Result<std::vector<Source>> opened = OpenSources(invocation);
    if (!opened) {
        ReportFailure(opened.Error());
        return ExitRefused;
    }
    std::vector<Source>& inputs = *opened;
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
    // The join takes about what its inputs take together.
    std::int64_t bytes = 0;
    for (const Source& input : inputs)
        if (const StreamLayout* layout = LayoutOf(input.facts))
            bytes += layout->fileSize;
    out->Reserve(bytes);
    if (!JoinOnto(invocation, inputs, out->Fd(), *output))
        return ExitRefused;
    if (Done placed = PlaceOutput(*out, *output); !placed) {
        ReportFailure(placed.Error());
        return ExitRefused;
    }
    return ExitSuccess;
}

} // namespace korvane::cli
