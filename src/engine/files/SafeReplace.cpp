// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/SafeReplace.h"

#include "engine/files/CopyBlocks.h"
#include "engine/files/FileDescriptor.h"
#include "engine/support/WorkHook.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane {

namespace {

// The replacement takes the old file's owner first (a change of owner clears the
// set-user-ID bits) and then its permission bits. Neither failure stops the
// replacement: the bytes are what the user asked for.
void TakeOverAttributes(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
        (void)!::fchown(fd, old.st_uid, old.st_gid);
    (void)!::fchmod(fd, old.st_mode & 07777);
}

// A new, empty file of a name no other file has, made only for this run.
struct TemporaryFile {
    FileDescriptor file;
    std::string name;
    int error = 0; // the system's error number when it could not be made

    bool Ok() const { return file.IsOpen(); }
};

// A temporary file in the folder of the file that `target` leads to (links
// resolved), hidden and short whatever the target's name (".korvane-XXXXXX"), readable and
// writable by its owner only. Being on the target's own file system, it can be
// renamed over the target in one step.
TemporaryFile CreateBeside(const std::string& target)
{
    TemporaryFile temporary;
    const std::string realTarget = RealName(target, temporary.error);
    if (realTarget.empty())
        return temporary;
    // A short name of its own, so that a target of the longest name the file system
    // takes still has room for its temporary beside it.
    std::string pattern = FolderOf(realTarget) + "/.korvane-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        temporary.error = errno;
        return temporary;
    }
    temporary.file = FileDescriptor(fd);
    temporary.name = name.data();
    return temporary;
}

// Copies the finished file into a new temporary file beside the target and renames
// that over the target.
int ReplaceAcross(int finished, const std::string& realTarget, const struct stat& old)
{
    TemporaryFile temporary = CreateBeside(realTarget);
    if (!temporary.Ok())
        return temporary.error;

    int error = 0;
    CopyResult copied = CopyBlocks(finished, temporary.file.Get());
    if (!copied.Complete())
        error = copied.error;
    if (error == 0) {
        TakeOverAttributes(temporary.file.Get(), old);
        error = FlushFile(temporary.file.Get());
    }
    if (error == 0)
        error = temporary.file.Close();
    if (error == 0 && ::rename(temporary.name.c_str(), realTarget.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.name.c_str());
    return error;
}

} // namespace

ReplaceResult ReplaceFile(const std::string& finished, const std::string& target)
{
    ReplaceResult result;
    const std::string realTarget = RealName(target, result.error);
    if (!result.Ok())
        return result;
    struct stat old;
    if (::stat(realTarget.c_str(), &old) != 0) {
        result.error = errno;
        return result;
    }
    OpenedFile work = OpenExisting(finished, OpenAccess::ReadOnly);
    if (!work.Ok()) {
        result.error = work.error;
        return result;
    }

    // Same file system: the finished file itself becomes the target. Should the
    // rename fail, the finished file gets its own permissions back.
    struct stat own;
    if (::fstat(work.file.Get(), &own) != 0) {
        result.error = errno;
        return result;
    }
    TakeOverAttributes(work.file.Get(), old);
    result.error = FlushFile(work.file.Get());
    if (result.Ok() && ::rename(finished.c_str(), realTarget.c_str()) == 0) {
        FlushFolder(FolderOf(realTarget));
        return result;
    }
    const int renameError = result.Ok() ? errno : result.error;
    TakeOverAttributes(work.file.Get(), own);
    if (renameError != EXDEV) {
        result.error = renameError;
        return result;
    }

    {
        // Copying across reads and writes the whole file: the hourglass shows.
        WorkScope copying("Copying", 0);
        result.error = ReplaceAcross(work.file.Get(), realTarget, old);
    }
    if (!result.Ok())
        return result;
    work.file.Close();
    ::unlink(finished.c_str());
    FlushFolder(FolderOf(realTarget));
    return result;
}

} // namespace korvane
