// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/FileIdentity.h"

#include "engine/support/Posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// Tells files apart by the device and inode numbers the system reports, not by their names. The
// overloads for a name and for a descriptor, StateOf and CreateSparing all pass a filled struct
// stat to this one. A failed look gives nullopt, which SameFile and SameOpenFile answer with
// false.
FileIdentity IdentityOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

std::optional<FileIdentity> IdentityOf(const std::string& name)
{
    struct stat info;
    if (::stat(name.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

std::optional<FileIdentity> IdentityOf(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

std::optional<FileState> StateOf(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    // The nanoseconds are kept beside the seconds so that two changes within one second can still
    // be told apart.
    return FileState{IdentityOf(info), static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

bool Unchanged(const struct stat& now, const struct stat& then)
{
    // The time of the last status change is not compared, so a chmod or a new hard link alone
    // leaves a file unchanged.
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

bool SameFile(const std::string& one, const std::string& other)
{
    std::optional<FileIdentity> a = IdentityOf(one);
    std::optional<FileIdentity> b = IdentityOf(other);
    // Both must hold a value before they are compared: two empty optionals are equal, so two
    // missing names would otherwise count as one file.
    return a && b && *a == *b;
}

bool SameOpenFile(int one, int other)
{
    std::optional<FileIdentity> a = IdentityOf(one);
    std::optional<FileIdentity> b = IdentityOf(other);
    return a && b && *a == *b;
}

Result<FileDescriptor> CreateSparing(const std::string& name, std::span<const FileIdentity> spared)
{
    // Opened without O_TRUNC: the file is emptied only once it is known not to be
    // the spared one.
    const int fd = RetryOnInterrupt([&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); });
    if (fd < 0)
        return Fail(FailureKind::CreateFailed, errno, name);
    // Owns the descriptor from here on, so each early return below closes it.
    FileDescriptor file(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return Fail(FailureKind::CreateFailed, errno, name);
    for (const FileIdentity& identity : spared) {
        if (IdentityOf(info) == identity)
            return Fail(FailureKind::SameFile, 0, name);
    }
    // Only a regular file has a length to cut; a device such as /dev/null is
    // written as it is, as O_TRUNC would leave it.
    if (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)
        return Fail(FailureKind::CreateFailed, errno, name);
    // A FileDescriptor cannot be copied, so it is moved into the result and stays open for the
    // caller, who now owns it.
    return file;
}

} // namespace korvane
