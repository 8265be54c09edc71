// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/NewFile.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/Leftovers.h"
#include "engine/support/PathParts.h"
#include "engine/support/Posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace korvane {

namespace {

int RetryingOpen(const char* name, int flags, mode_t mode)
{
    return RetryOnInterrupt([&] { return ::open(name, flags | O_CLOEXEC, mode); });
}

std::string Within(const std::string& folder, const std::string& last)
{
    return folder == "/" ? "/" + last : folder + "/" + last;
}

// Gives the file of no name behind `fd` the name `name`, which must be free.
int LinkUnnamed(int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // Without /proc the descriptor itself can be linked, where this user may.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Renames `from` to `to` only when `to` is free.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that rename: a second hard link, then the first name goes.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

FileDescriptor UnnamedFileNear(const std::string& near)
{
    int fd = RetryingOpen(PathFolder(near).c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) {
        const char* tmp = std::getenv("TMPDIR");
        fd = RetryingOpen(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR, 0600);
    }
    return FileDescriptor(fd);
}

std::string TemporaryNameIn(const std::string& folder)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the system's random bytes the time and the process still differ
        // from run to run; a name that is taken is tried again by the caller.
        unsigned long mix =
            static_cast<unsigned long>(::getpid()) * 2654435761u ^ static_cast<unsigned long>(std::rand());
        for (unsigned char& byte : random) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005u + 1442695040888963407u;
        }
    }
    std::string name = ".korvane-";
    for (unsigned char byte : random)
        name += letters[byte % (sizeof letters - 1)];
    return Within(folder, name);
}

NewFile::NewFile(NewFile&& other) noexcept { *this = std::move(other); }

NewFile& NewFile::operator=(NewFile&& other) noexcept
{
    if (this != &other) {
        Abandon();
        file_ = std::move(other.file_);
        name_ = std::move(other.name_);
        placing_ = other.placing_;
        unnamed_ = other.unnamed_;
        replaces_ = other.replaces_;
        reserved_ = other.reserved_;
        expected_ = other.expected_;
        finalName_ = std::move(other.finalName_);
        temporaryName_ = std::move(other.temporaryName_);
        other.temporaryName_.clear();
    }
    return *this;
}

Failure NewFile::Failed(FailureKind kind, int error)
{
    Abandon();
    return Fail(kind, error, name_);
}

Result<NewFile> NewFile::Beside(const std::string& name, Placing placing, const struct stat* expected, Holding holding)
{
    NewFile made;
    made.name_ = name;
    made.placing_ = placing;
    if (Done found = made.FindPlace(name, expected); !found)
        return found.Error();
    if (Done held = made.Hold(holding); !held)
        return held.Error();
    return made;
}

Done NewFile::FindPlace(const std::string& name, const struct stat* expected)
{
    const std::string last = PathBase(name);
    if (last.empty() || last == "." || last == "..")
        return Failed(FailureKind::CreateFailed, last.empty() && name.empty() ? ENOENT : EISDIR);
    struct stat found;
    if (::stat(name.c_str(), &found) == 0) {
        if (placing_ == Placing::NewName)
            return Failed(FailureKind::Exists, EEXIST);
        return FindReplaced(name, found, expected);
    }
    if (errno != ENOENT)
        return Failed(FailureKind::CreateFailed, errno);
    return FindNewName(name, last, expected);
}

// The existing file `found` that `name` leads to, to be replaced.
Done NewFile::FindReplaced(const std::string& name, struct stat found, const struct stat* expected)
{
    if (S_ISDIR(found.st_mode))
        return Failed(FailureKind::CreateFailed, EISDIR);
    if (!S_ISREG(found.st_mode))
        return Failed(FailureKind::NotRegular, 0);
    if (expected)
        found = *expected;
    if (found.st_nlink > 1)
        return Failed(FailureKind::HardLinked, 0);
    int error = 0;
    finalName_ = RealName(name, error);
    if (finalName_.empty())
        return Failed(FailureKind::CreateFailed, error);
    replaces_ = true;
    expected_ = found;
    return {};
}

// A name that leads to no file, whose last part is `last`.
Done NewFile::FindNewName(const std::string& name, const std::string& last, const struct stat* expected)
{
    if (expected)
        return Failed(FailureKind::Changed, ENOENT);
    struct stat found;
    if (::lstat(name.c_str(), &found) == 0) {
        // A link that leads nowhere: the name is taken all the same.
        return Failed(FailureKind::Exists, EEXIST);
    }
    int error = 0;
    const std::string folder = RealName(PathFolder(name), error);
    if (folder.empty())
        return Failed(FailureKind::CreateFailed, error);
    finalName_ = Within(folder, last);
    return {};
}

Done NewFile::Hold(Holding holding)
{
    const std::string folder = PathFolder(finalName_);
    int fd = -1;
    errno = EOPNOTSUPP;
    if (holding == Holding::Unnamed)
        fd = RetryingOpen(folder.c_str(), O_TMPFILE | O_RDWR, 0666);
    if (fd >= 0)
        unnamed_ = true;
    else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        fd = HoldNamed(folder);
    if (fd < 0)
        return Failed(FailureKind::CreateFailed, errno);
    file_ = FileDescriptor(fd);
    return {};
}

// Opens a named temporary in `folder`, noted for removal by an interruption;
// returns its descriptor, or -1 with errno set.
int NewFile::HoldNamed(const std::string& folder)
{
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        const std::string temporary = TemporaryNameIn(folder);
        InterruptionsHeld held;
        bool noted = NoteLeftover(temporary);
        fd = RetryingOpen(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd >= 0)
            temporaryName_ = temporary;
        else if (noted)
            ForgetLeftover(temporary);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return fd;
}

void NewFile::Reserve(std::int64_t bytes)
{
    if (!Ok() || bytes <= 0)
        return;
    // A file system in memory has no blocks to find: reserving there takes pages and
    // clears them, only for the writes to fill them again.
    struct statfs system {};
    if (::fstatfs(file_.Get(), &system) == 0 && system.f_type == TMPFS_MAGIC)
        return;
    if (::fallocate(file_.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) {
        reserved_ = true;
        return;
    }
    // A file system may keep part of a reservation that failed: it is given back.
    struct stat written;
    if (::fstat(file_.Get(), &written) == 0)
        (void)::ftruncate(file_.Get(), written.st_size);
}

Result<std::vector<AttributeLoss>> NewFile::PutInPlace()
{
    if (!Ok())
        return Failed(replaces_ ? FailureKind::ReplaceFailed : FailureKind::CreateFailed, EBADF);
    if (Done flushed = Flush(); !flushed)
        return flushed.Error();
    std::vector<AttributeLoss> losses;
    if (replaces_)
        losses = KeepAttributes(file_.Get(), expected_, finalName_);
    {
        // From the check to the rename nothing may stop half-way and leave a name.
        InterruptionsHeld held;
        if (Done named = replaces_ ? TakeOldPlace() : TakeNewName(); !named)
            return named.Error();
        if (!temporaryName_.empty()) {
            ForgetLeftover(temporaryName_);
            temporaryName_.clear();
        }
    }
    FlushFolder(PathFolder(finalName_));
    file_.Close();
    return losses;
}

// Gives back the room the content did not take, and writes the content to the disk.
Done NewFile::Flush()
{
    const FailureKind failed = replaces_ ? FailureKind::ReplaceFailed : FailureKind::CreateFailed;
    if (reserved_) {
        struct stat written;
        if (::fstat(file_.Get(), &written) != 0)
            return Failed(failed, errno);
        if (::ftruncate(file_.Get(), written.st_size) != 0)
            return Failed(failed, errno);
        reserved_ = false;
    }
    if (int error = FlushFile(file_.Get()); error != 0)
        return Failed(failed, error);
    return {};
}

// Gives the content the name, which must still be free.
Done NewFile::TakeNewName()
{
    const int error = unnamed_ ? LinkUnnamed(file_.Get(), finalName_) : RenameNoReplace(temporaryName_, finalName_);
    if (error == EEXIST)
        return Failed(FailureKind::Exists, error);
    if (error != 0)
        return Failed(FailureKind::CreateFailed, error);
    return {};
}

// Puts the content in the place of the old file, which must still be the one found.
Done NewFile::TakeOldPlace()
{
    struct stat now;
    if (::lstat(finalName_.c_str(), &now) != 0 || !Unchanged(now, expected_))
        return Failed(FailureKind::Changed, 0);
    int error = 0;
    if (unnamed_)
        error = ReplaceWithUnnamed();
    else if (::rename(temporaryName_.c_str(), finalName_.c_str()) != 0)
        error = errno;
    if (error != 0)
        return Failed(FailureKind::ReplaceFailed, error);
    return {};
}

// The file of no name gets a short name of its own first, then takes the old
// file's place in one rename. Returns 0 or the system's reason.
int NewFile::ReplaceWithUnnamed()
{
    const std::string folder = PathFolder(finalName_);
    std::string temporary;
    int error = 0;
    for (int tries = 0; tries < 100; ++tries) {
        temporary = TemporaryNameIn(folder);
        NoteLeftover(temporary);
        error = LinkUnnamed(file_.Get(), temporary);
        if (error == 0)
            break;
        ForgetLeftover(temporary);
        if (error != EEXIST)
            return error;
    }
    if (error != 0)
        return error;
    if (::rename(temporary.c_str(), finalName_.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
    }
    ForgetLeftover(temporary);
    return error;
}

void NewFile::Abandon()
{
    if (!temporaryName_.empty()) {
        ::unlink(temporaryName_.c_str());
        ForgetLeftover(temporaryName_);
        temporaryName_.clear();
    }
    file_.Close();
}

} // namespace korvane
