// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/SaveFile.h"

#include "engine/files/CopyBlocks.h"
#include "engine/files/RegularFile.h"
#include "engine/support/WorkHook.h"

#include <sys/stat.h>

namespace korvane {

SaveOutcome SaveEnded(SaveEnd end, int error, const std::string& name)
{
    SaveOutcome outcome;
    outcome.end = end;
    outcome.error = error;
    outcome.failedName = name;
    return outcome;
}

SaveOutcome SaveOutcomeOf(NewFileEnd end, int error, const std::string& name)
{
    switch (end) {
    case NewFileEnd::Done: return {};
    case NewFileEnd::Exists: return SaveEnded(SaveEnd::Exists, error, name);
    case NewFileEnd::NotRegular: return SaveEnded(SaveEnd::NotRegular, 0, name);
    case NewFileEnd::HardLinked: return SaveEnded(SaveEnd::HardLinked, 0, name);
    case NewFileEnd::Changed: return SaveEnded(SaveEnd::Changed, 0, name);
    case NewFileEnd::SystemError: break;
    }
    return SaveEnded(SaveEnd::CreateFailed, error, name);
}

namespace {

bool Spares(const NewFile& file, const std::optional<FileIdentity>& spared)
{
    const struct stat* replaced = file.Replaced();
    return replaced && spared &&
           FileIdentity{static_cast<std::uint64_t>(replaced->st_dev), static_cast<std::uint64_t>(replaced->st_ino)} ==
               *spared;
}

// Puts the finished file in place and gathers what its attributes lost.
SaveOutcome Finish(NewFile& file, const std::string& target)
{
    NewFileEnd end = file.PutInPlace();
    SaveOutcome outcome = SaveOutcomeOf(end, file.Error(), target);
    if (outcome.Ok())
        outcome.attributesLost = file.Losses();
    return outcome;
}

} // namespace

SaveOutcome SaveCopy(const std::string& source, const std::string& target, Placing placing, OpenAccess sourceAccess,
                     std::optional<std::int64_t> analysedBytes)
{
    OpenedFile input = OpenRegular(source, sourceAccess);
    if (!input.Ok())
        return SaveEnded(input.notRegular ? SaveEnd::NotRegular : SaveEnd::CannotOpen, input.error, source);
    const std::optional<FileIdentity> sourceIdentity = IdentityOf(input.file.Get());
    const std::optional<FileIdentity> targetIdentity = IdentityOf(target);
    if (sourceIdentity && targetIdentity && *sourceIdentity == *targetIdentity)
        return SaveEnded(SaveEnd::SameFile, 0, target);

    NewFile file = NewFile::Beside(target, placing);
    if (!file.Ok())
        return SaveOutcomeOf(file.End(), file.Error(), target);
    if (Spares(file, sourceIdentity))
        return SaveEnded(SaveEnd::SameFile, 0, target);
    CopyResult copy;
    {
        struct stat status {};
        WorkScope copying("Copying", ::fstat(input.file.Get(), &status) == 0 ? status.st_size : 0);
        copy = CopyBlocks(input.file.Get(), file.Fd(), &copying);
    }
    if (copy.end == CopyEnd::Cancelled)
        return SaveEnded(SaveEnd::Cancelled, 0, {});
    if (copy.end == CopyEnd::ReadError)
        return SaveEnded(SaveEnd::ReadFailed, copy.error, source);
    if (!copy.Complete())
        return SaveEnded(SaveEnd::WriteFailed, copy.error, target);
    if (analysedBytes && copy.bytesWritten < *analysedBytes)
        return SaveEnded(SaveEnd::EndedEarly, 0, source);
    return Finish(file, target);
}

} // namespace korvane
