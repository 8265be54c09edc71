// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/FileDescriptor.h"

#include "engine/support/Posix.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// Wraps the system calls that open, close, find, make and flush files and folders, and mostly
// hands failures back as errno values. Opens by name go through OpenRetrying, which adds O_CLOEXEC
// and fills an OpenedFile with either an owned descriptor or the error; OpenExisting,
// CreateOrTruncate and FlushFolder build on it. OpenFailure turns such a result into the failure
// that is reported.
OpenedFile OpenRetrying(const std::string& name, int flags)
{
    const int fd = RetryOnInterrupt([&] { return ::open(name.c_str(), flags | O_CLOEXEC, 0666); });
    OpenedFile opened;
    if (fd < 0)
        opened.error = errno;
    else
        opened.file = FileDescriptor(fd);
    return opened;
}

} // namespace

Failure OpenFailure(const OpenedFile& opened, std::string file, FileRole role, bool lockFailed)
{
    // notRegular is tested first, so it decides the kind even when lockFailed is set as well.
    const FailureKind kind = opened.notRegular ? FailureKind::NotRegular
                             : lockFailed      ? FailureKind::CannotLock
                                               : FailureKind::CannotOpen;
    return Fail(kind, opened.error, std::move(file), role);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test a move onto itself would close the file and then take back -1.
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int FileDescriptor::Close()
{
    if (fd_ < 0)
        return 0;
    // The descriptor is gone after close() whatever it returns, EINTR included, so
    // it is never closed twice.
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

int FileDescriptor::Release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

OpenedFile OpenExisting(const std::string& name, OpenAccess access)
{
    OpenedFile opened = OpenRetrying(name, access == OpenAccess::ReadOnly ? O_RDONLY : O_RDWR);
    struct stat info;
    // Opening a folder with O_RDONLY succeeds, so only its mode gives it away here; with O_RDWR
    // the open itself already fails with EISDIR.
    if (opened.Ok() && ::fstat(opened.file.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        opened.file.Close();
        opened.error = EISDIR;
    }
    return opened;
}

OpenedFile CreateOrTruncate(const std::string& name) { return OpenRetrying(name, O_WRONLY | O_CREAT | O_TRUNC); }

std::string RealName(const std::string& name, int& error)
{
    // Given a null buffer, realpath allocates the result with malloc, hence the free below once it
    // is copied.
    char* real = ::realpath(name.c_str(), nullptr);
    if (!real) {
        error = errno;
        return {};
    }
    std::string result = real;
    std::free(real);
    return result;
}

int MakeFolders(const std::string& path)
{
    // Starts at 1 so that a leading slash is not taken for the end of an empty name. For "/a/b" it
    // makes "/a" at 2 and "/a/b" at 4.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        if (::mkdir(path.substr(0, at).c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat status;
    // mkdir also gives EEXIST for a plain file of that name, which the loop lets pass, so this
    // look decides.
    return ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ? ENOTDIR : 0;
}

int FlushFile(int fd)
{
    return RetryOnInterrupt([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

void FlushFolder(const std::string& folder)
{
    OpenedFile opened = OpenRetrying(folder, O_RDONLY | O_DIRECTORY);
    if (opened.Ok())
        FlushFile(opened.file.Get());
}

} // namespace korvane
