// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/SaveFile.h"

#include "engine/exact/ExactStream.h"
#include "engine/files/CopyBlocks.h"
#include "engine/files/FileIdentity.h"
#include "engine/files/RegularFile.h"
#include "engine/frames/FrameEngine.h"
#include "engine/support/WorkHook.h"

#include <sys/stat.h>

namespace korvane {

namespace {

bool Spares(const NewFile& file, const std::optional<FileIdentity>& spared)
{
    // True when the file about to be replaced is the spared one, compared by device and inode and
    // not by name. With nothing to replace, or no known identity, it is false.
    const struct stat* replaced = file.Replaced();
    return replaced && spared &&
           FileIdentity{static_cast<std::uint64_t>(replaced->st_dev), static_cast<std::uint64_t>(replaced->st_ino)} ==
               *spared;
}

// `failure` as a failure of `name`, which plays `role` in the save.
Failure Of(Failure failure, const std::string& name, FileRole role)
{
    failure.file = name;
    failure.role = role;
    return failure;
}

} // namespace

Result<Saved> PlaceSaved(NewFile& file, const std::string& target)
{
    // The last step of a save: until it succeeds, the target's name keeps its old contents.
    Result<std::vector<AttributeLoss>> placed = file.PutInPlace();
    if (!placed)
        return Of(placed.Error(), target, FileRole::Target);
    Saved saved;
    saved.attributesLost = std::move(placed.Value());
    return saved;
}

Result<Saved> SaveCopy(const std::string& source, const std::string& target, Placing placing, OpenAccess sourceAccess,
                       const FrameFacts* analysed)
{
    OpenedFile input = OpenRegular(source, sourceAccess);
    if (!input.Ok())
        return OpenFailure(input, source, FileRole::Source);
    // Taken from the open descriptor, so it belongs to the file being read even if its name is
    // moved meanwhile. Two hard links to one file share an identity and are caught below.
    const std::optional<FileIdentity> sourceIdentity = IdentityOf(input.file.Get());
    const std::optional<FileIdentity> targetIdentity = IdentityOf(target);
    if (sourceIdentity && targetIdentity && *sourceIdentity == *targetIdentity)
        return Fail(FailureKind::SameFile, 0, target, FileRole::Target);

    Result<NewFile> file = NewFile::Beside(target, placing);
    if (!file)
        return Of(file.Error(), target, FileRole::Target);
    // The same test on the file NewFile found under the name, which may have changed since the
    // first look.
    if (Spares(*file, sourceIdentity))
        return Fail(FailureKind::SameFile, 0, target, FileRole::Target);
    std::int64_t written = 0;
    Done copied;
    {
        struct stat status {};
        // The inner block ends the progress scope before failures are handled or the file is
        // placed.
        WorkScope copying("Copying", ::fstat(input.file.Get(), &status) == 0 ? status.st_size : 0);
        copied = CopyBlocks(input.file.Get(), file->Fd(), written, &copying);
    }
    if (copied.Failed(FailureKind::Cancelled))
        return copied.Error();
    if (copied.Failed(FailureKind::ReadFailed))
        return Of(copied.Error(), source, FileRole::Source);
    if (!copied)
        return Of(copied.Error(), target, FileRole::Target);
    // Fewer bytes than analysed, say 900000 of 1000000, end the save before PlaceSaved, so the
    // target is left alone. A source that has grown passes.
    if (analysed && written < analysed->header.fileSize) {
        // Told as the extraction of the whole stream that it is: the frame the
        // source now ends in, by the rule it was counted with.
        Failure early = Fail(FailureKind::EndedEarly, 0, source, FileRole::Source);
        early.reached = FramesWithin(*analysed, input.file.Get(), written);
        early.wanted = analysed->frameCount;
        return early;
    }
    return PlaceSaved(*file, target);
}

} // namespace korvane
