// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/NewFileBatch.h"

#include "engine/files/Leftovers.h"
#include "engine/support/Posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace korvane {

namespace {

// The most files held open at once, whatever the limit of open files.
constexpr std::size_t MostHeldOpen = 256;

bool IsSpared(const struct stat& status, const std::optional<FileIdentity>& spared)
{
    return spared && FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                  static_cast<std::uint64_t>(status.st_ino)} == *spared;
}

} // namespace

std::size_t NewFileBatch::HeldOpenLimit()
{
    struct rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
            ::getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur == RLIM_INFINITY)
        return MostHeldOpen;
    return files.rlim_cur > 64 ? std::min<std::size_t>(MostHeldOpen, files.rlim_cur - 64) : 0;
}

NewFileBatch::NewFileBatch(const std::string& folder, std::size_t count, Placing placing,
                           std::optional<FileIdentity> spared)
    : folder_(folder.empty() ? "." : folder), placing_(placing), spared_(spared), staged_(count > HeldOpenLimit())
{}

NewFileBatch::~NewFileBatch()
{
    held_.clear();
    current_.Close();
    if (staging_.empty())
        return;
    // The files in the hidden folder are known by their names there, so the folder
    // is emptied through its own descriptor, which needs no file opened anew even
    // when the limit of open files is reached.
    InterruptionsHeld held;
    if (stagingFd_.IsOpen())
        for (std::size_t i = 0; i < files_.size(); ++i) {
            ::unlinkat(stagingFd_.Get(), StagedName(i, "part-").c_str(), 0);
            ::unlinkat(stagingFd_.Get(), StagedName(i, "old-").c_str(), 0);
        }
    stagingFd_.Close();
    ::rmdir(staging_.c_str());
    ForgetLeftoverFolder();
}

std::string NewFileBatch::StagedName(std::size_t number, const char* kind) const
{
    return kind + std::to_string(number);
}

Result<int> NewFileBatch::Start(const std::string& name)
{
    if (staged_)
        return StartStaged(name);
    // The name is compared by its identity, never opened: a FIFO in its place must
    // not be opened for reading, which would let its writer through.
    if (spared_ && IdentityOf(name) == spared_)
        return Fail(FailureKind::SameFile, 0, name);
    Result<NewFile> out = NewFile::Beside(name, placing_);
    if (!out)
        return out.Error();
    if (const struct stat* replaced = out->Replaced(); replaced && IsSpared(*replaced, spared_))
        return Fail(FailureKind::SameFile, 0, name);
    held_.push_back(std::move(*out));
    heldNames_.push_back(name);
    return held_.back().Fd();
}

Done NewFileBatch::MakeFolder()
{
    std::string pattern = folder_ + "/.korvane-XXXXXX";
    InterruptionsHeld held;
    if (!::mkdtemp(pattern.data()))
        return Fail(FailureKind::CreateFailed, errno, folder_);
    const int fd = RetryOnInterrupt([&] { return ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        // A folder that cannot be opened (no descriptor left) is still empty.
        const int error = errno;
        ::rmdir(pattern.c_str());
        return Fail(FailureKind::CreateFailed, error, folder_);
    }
    staging_ = pattern;
    stagingFd_ = FileDescriptor(fd);
    NoteLeftoverFolder(staging_);
    return {};
}

Result<int> NewFileBatch::StartStaged(const std::string& name)
{
    if (Done finished = Finish(); !finished)
        return finished.Error();
    if (staging_.empty())
        if (Done made = MakeFolder(); !made)
            return made.Error();
    StagedFile file;
    file.name = name;
    file.final = name;
    struct stat found;
    if (::stat(name.c_str(), &found) == 0) {
        if (placing_ == Placing::NewName)
            return Fail(FailureKind::Exists, EEXIST, name);
        if (S_ISDIR(found.st_mode))
            return Fail(FailureKind::CreateFailed, EISDIR, name);
        if (!S_ISREG(found.st_mode))
            return Fail(FailureKind::NotRegular, 0, name);
        if (IsSpared(found, spared_))
            return Fail(FailureKind::SameFile, 0, name);
        if (found.st_nlink > 1)
            return Fail(FailureKind::HardLinked, 0, name);
        int error = 0;
        file.final = RealName(name, error);
        if (file.final.empty())
            return Fail(FailureKind::CreateFailed, error, name);
        file.replaces = true;
        file.expected = found;
    } else if (errno != ENOENT) {
        return Fail(FailureKind::CreateFailed, errno, name);
    } else if (::lstat(name.c_str(), &found) == 0) {
        // A link that leads nowhere: the name is taken all the same.
        return Fail(FailureKind::Exists, EEXIST, name);
    }
    // A file waits in the hidden folder under a name of its own there, which no one
    // else uses and which an interruption removes with the folder; so it need not
    // reach the disk on its own: the whole file system is flushed once at the end.
    const std::string staged = StagedName(files_.size(), "part-");
    current_ = FileDescriptor(RetryOnInterrupt(
        [&] { return ::openat(stagingFd_.Get(), staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }));
    if (!current_.IsOpen())
        return Fail(FailureKind::CreateFailed, errno, name);
    files_.push_back(std::move(file));
    return current_.Get();
}

Done NewFileBatch::Finish()
{
    if (!staged_ || !current_.IsOpen())
        return {};
    const StagedFile& file = files_.back();
    if (file.replaces) {
        std::vector<AttributeLoss> lost = KeepAttributes(current_.Get(), file.expected, file.final);
        if (!lost.empty())
            losses_.push_back({file.name, std::move(lost)});
    }
    if (const int error = current_.Close(); error != 0)
        return Fail(FailureKind::WriteFailed, error, file.name);
    return {};
}

Result<std::vector<NamedLosses>> NewFileBatch::PutInPlace()
{
    if (!staged_)
        return PlaceHeld();
    if (Done finished = Finish(); !finished)
        return finished.Error();
    if (staging_.empty())
        return losses_;
    // Every file is on the disk before any gets its name.
    if (::syncfs(stagingFd_.Get()) != 0)
        return Fail(FailureKind::WriteFailed, errno, folder_);
    if (Done moved = MoveStaged(); !moved)
        return moved.Error();
    FlushFolder(folder_);
    return losses_;
}

// Putting one in place can still fail (its name taken meanwhile): then the files
// given a name of their own so far lose it again. One that replaced a file already
// holds its whole new content and stays.
Result<std::vector<NamedLosses>> NewFileBatch::PlaceHeld()
{
    std::vector<NamedLosses> losses;
    std::vector<std::pair<std::string, FileIdentity>> named;
    replacedKept_ = 0;
    for (std::size_t i = 0; i < held_.size(); ++i) {
        const bool replaces = held_[i].Replaced() != nullptr;
        const std::optional<FileIdentity> identity = IdentityOf(held_[i].Fd());
        Result<std::vector<AttributeLoss>> put = held_[i].PutInPlace();
        if (!put) {
            for (const auto& [placed, was] : named)
                if (IdentityOf(placed) == was)
                    ::unlink(placed.c_str());
            replacedKept_ = i - named.size();
            return put.Error();
        }
        if (!put->empty())
            losses.push_back({heldNames_[i], std::move(*put)});
        if (!replaces && identity)
            named.emplace_back(heldNames_[i], *identity);
    }
    return losses;
}

// Every file is whole: each is moved to its name. A file it replaces is kept in the
// hidden folder until all are moved, so that a move that fails (a name taken or a
// file changed meanwhile) puts every file back as it was.
Done NewFileBatch::MoveStaged()
{
    std::size_t moved = 0;
    std::optional<Failure> failed;
    InterruptionsHeld held;
    const int dir = stagingFd_.Get();
    for (; moved < files_.size() && !failed; ++moved) {
        const StagedFile& file = files_[moved];
        const std::string staged = StagedName(moved, "part-"), old = StagedName(moved, "old-");
        if (file.replaces) {
            struct stat now;
            if (::lstat(file.final.c_str(), &now) != 0 || !Unchanged(now, file.expected)) {
                failed = Fail(FailureKind::Changed, 0, file.name);
                break;
            }
            if (::linkat(AT_FDCWD, file.final.c_str(), dir, old.c_str(), 0) != 0) {
                failed = Fail(FailureKind::ReplaceFailed, errno, file.name);
                break;
            }
        }
        const unsigned flags = file.replaces ? 0 : RENAME_NOREPLACE;
        if (::renameat2(dir, staged.c_str(), AT_FDCWD, file.final.c_str(), flags) != 0) {
            const int error = errno;
            failed = error == EEXIST ? Fail(FailureKind::Exists, error, file.name)
                                     : Fail(file.replaces ? FailureKind::ReplaceFailed : FailureKind::CreateFailed,
                                            error, file.name);
            ::unlinkat(dir, old.c_str(), 0);
            break;
        }
    }
    if (!failed)
        return {};
    for (std::size_t i = 0; i < moved; ++i) {
        const StagedFile& file = files_[i];
        if (!file.replaces || ::renameat(dir, StagedName(i, "old-").c_str(), AT_FDCWD, file.final.c_str()) != 0)
            ::unlink(file.final.c_str());
    }
    return *failed;
}

} // namespace korvane
