/*
 * Opens files by name into owned descriptors and reports failure as an errno value. Both ways of
 * opening share one retrying helper, and ownership moves through Release, which leaves the old
 * holder empty.
 */
#include "transfer/engine/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

OpenedFile OpenRetrying(const std::string& name, int flags)
{
    int fd;
    // A signal can interrupt open before it yields a descriptor; only that failure is tried again.
    do
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    OpenedFile opened;
    if (fd < 0)
        opened.error = errno;
    else
        opened.file = FileDescriptor(fd);
    return opened;
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor it should keep.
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
    // A directory opens without error for reading, so it is refused here with EISDIR, as a
    // read-write open does by itself.
    if (opened.Ok() && ::fstat(opened.file.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        opened.file.Close();
        opened.error = EISDIR;
    }
    return opened;
}

OpenedFile CreateOrTruncate(const std::string& name) { return OpenRetrying(name, O_WRONLY | O_CREAT | O_TRUNC); }

} // namespace korvane
