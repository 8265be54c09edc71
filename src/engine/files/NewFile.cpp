// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/NewFile.h"

#include "engine/files/FileIdentity.h"
#include "engine/files/Leftovers.h"
#include "engine/support/Posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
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
        end_ = other.end_;
        error_ = other.error_;
        placing_ = other.placing_;
        unnamed_ = other.unnamed_;
        replaces_ = other.replaces_;
        reserved_ = other.reserved_;
        expected_ = other.expected_;
        finalName_ = std::move(other.finalName_);
        temporaryName_ = std::move(other.temporaryName_);
        losses_ = std::move(other.losses_);
        other.temporaryName_.clear();
    }
    return *this;
}

NewFileEnd NewFile::Fail(NewFileEnd end, int error)
{
    Abandon();
    end_ = end;
    error_ = error;
    return end;
}

NewFile NewFile::Beside(const std::string& name, Placing placing, const struct stat* expected, Holding holding)
{
    NewFile made;
    made.placing_ = placing;
    const std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    if (last.empty() || last == "." || last == "..") {
        made.Fail(NewFileEnd::SystemError, last.empty() && name.empty() ? ENOENT : EISDIR);
        return made;
    }

    struct stat found;
    if (::stat(name.c_str(), &found) == 0) {
        if (placing == Placing::NewName) {
            made.Fail(NewFileEnd::Exists, EEXIST);
            return made;
        }
        if (S_ISDIR(found.st_mode)) {
            made.Fail(NewFileEnd::SystemError, EISDIR);
            return made;
        }
        if (!S_ISREG(found.st_mode)) {
            made.Fail(NewFileEnd::NotRegular, 0);
            return made;
        }
        if (expected)
            found = *expected;
        if (found.st_nlink > 1) {
            made.Fail(NewFileEnd::HardLinked, 0);
            return made;
        }
        int error = 0;
        made.finalName_ = RealName(name, error);
        if (made.finalName_.empty()) {
            made.Fail(NewFileEnd::SystemError, error);
            return made;
        }
        made.replaces_ = true;
        made.expected_ = found;
    } else if (errno != ENOENT) {
        made.Fail(NewFileEnd::SystemError, errno);
        return made;
    } else if (expected) {
        made.Fail(NewFileEnd::Changed, ENOENT);
        return made;
    } else if (::lstat(name.c_str(), &found) == 0) {
        // A link that leads nowhere: the name is taken all the same.
        made.Fail(NewFileEnd::Exists, EEXIST);
        return made;
    } else {
        int error = 0;
        const std::string folder = RealName(FolderOf(name), error);
        if (folder.empty()) {
            made.Fail(NewFileEnd::SystemError, error);
            return made;
        }
        made.finalName_ = Within(folder, last);
    }

    const std::string folder = FolderOf(made.finalName_);
    int fd = -1;
    errno = EOPNOTSUPP;
    if (holding == Holding::Unnamed)
        fd = RetryingOpen(folder.c_str(), O_TMPFILE | O_RDWR, 0666);
    if (fd >= 0) {
        made.unnamed_ = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        for (int tries = 0; tries < 100 && fd < 0; ++tries) {
            const std::string temporary = TemporaryNameIn(folder);
            InterruptionsHeld held;
            bool noted = NoteLeftover(temporary);
            fd = RetryingOpen(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd >= 0)
                made.temporaryName_ = temporary;
            else if (noted)
                ForgetLeftover(temporary);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        made.Fail(NewFileEnd::SystemError, errno);
        return made;
    }
    made.file_ = FileDescriptor(fd);
    made.end_ = NewFileEnd::Done;
    return made;
}

void NewFile::Reserve(std::int64_t bytes)
{
    if (!Ok() || bytes <= 0)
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

NewFileEnd NewFile::PutInPlace()
{
    if (!Ok())
        return end_;
    if (reserved_) {
        // Gives back the room the content did not take.
        struct stat written;
        if (::fstat(file_.Get(), &written) != 0)
            return Fail(NewFileEnd::SystemError, errno);
        if (::ftruncate(file_.Get(), written.st_size) != 0)
            return Fail(NewFileEnd::SystemError, errno);
        reserved_ = false;
    }
    if (int error = FlushFile(file_.Get()); error != 0)
        return Fail(NewFileEnd::SystemError, error);
    if (replaces_)
        losses_ = KeepAttributes(file_.Get(), expected_, finalName_);

    const std::string folder = FolderOf(finalName_);
    int error = 0;
    {
        // From the check to the rename nothing may stop half-way and leave a name.
        InterruptionsHeld held;
        struct stat now;
        if (replaces_ && (::lstat(finalName_.c_str(), &now) != 0 || !Unchanged(now, expected_)))
            return Fail(NewFileEnd::Changed, 0);
        if (!replaces_) {
            error = unnamed_ ? LinkUnnamed(file_.Get(), finalName_) : RenameNoReplace(temporaryName_, finalName_);
            if (error == EEXIST)
                return Fail(NewFileEnd::Exists, error);
        } else if (unnamed_) {
            // The file of no name gets a short name of its own first, then takes
            // the old file's place in one rename.
            std::string temporary;
            for (int tries = 0; tries < 100; ++tries) {
                temporary = TemporaryNameIn(folder);
                NoteLeftover(temporary);
                error = LinkUnnamed(file_.Get(), temporary);
                if (error == 0)
                    break;
                ForgetLeftover(temporary);
                if (error != EEXIST)
                    break;
            }
            if (error == 0) {
                if (::rename(temporary.c_str(), finalName_.c_str()) != 0) {
                    error = errno;
                    ::unlink(temporary.c_str());
                }
                ForgetLeftover(temporary);
            }
        } else if (::rename(temporaryName_.c_str(), finalName_.c_str()) != 0) {
            error = errno;
        }
        if (error != 0)
            return Fail(NewFileEnd::SystemError, error);
        if (!temporaryName_.empty()) {
            ForgetLeftover(temporaryName_);
            temporaryName_.clear();
        }
    }
    FlushFolder(folder);
    file_.Close();
    end_ = NewFileEnd::Done;
    return end_;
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
