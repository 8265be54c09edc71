// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// An open file owned by one scope. The descriptor is closed when its owner ends,
// on every path, so a copy that gives up half-way leaves nothing open behind it.
// Every file of a transfer is opened through the functions below, with close-on-exec,
// so that a player started while Korvane runs inherits none of them either.

#include "engine/support/Failure.h"

#include <string>

namespace korvane {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // The descriptor, or -1 when none is open.
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

    // Closes the file now. Returns the system's error number of the close, 0 when it
    // went well or nothing was open: a file system may report a failed write only
    // here, so a writer looks at it.
    int Close();

    // Gives the descriptor up to the caller, who closes it.
    int Release();

private:
    int fd_ = -1;
};

// A file opened by name: the descriptor, or the system's reason why there is none.
struct OpenedFile {
    FileDescriptor file;
    int error = 0;
    // The name leads to something other than a regular file (a pipe, a device, a
    // socket, a folder); error is 0 then. Set only by OpenRegular.
    bool notRegular = false;

    bool Ok() const { return file.IsOpen(); }
};

// The failure of an opening that did not succeed: NotRegular for a name that leads
// to something other than a regular file, CannotOpen with the system's reason
// otherwise (CannotLock when `lockFailed` says the file opened but its lock was not
// taken).
Failure OpenFailure(const OpenedFile& opened, std::string file, FileRole role, bool lockFailed = false);

enum class OpenAccess {
    ReadOnly,
    // Read and write, as the program opens every file it reads: a file that may not
    // be written (read-only, or in a folder the user may not change) counts as one
    // that cannot be opened.
    ReadWrite,
};

// An existing file. A folder is refused with EISDIR, also for reading only, since
// it holds no bytes of a file.
OpenedFile OpenExisting(const std::string& name, OpenAccess access);

// A file for writing, created when missing and emptied when it exists.
OpenedFile CreateOrTruncate(const std::string& name);

// The full name of the file `name` leads to, links resolved; empty with `error` set
// when it cannot be found.
std::string RealName(const std::string& name, int& error);

// Makes the folder `path` and the folders it lies in, as mkdir -p does. Returns the
// system's error number, 0 when the folder is there; ENOTDIR when it is no folder.
int MakeFolders(const std::string& path);

// Flushes the file's bytes to its disk. Returns the system's error number, 0 when
// it went well.
int FlushFile(int fd);

// Makes a rename or a new name in `folder` durable. A folder that cannot be flushed
// changes nothing of what was done in it, so this reports nothing.
void FlushFolder(const std::string& folder);

} // namespace korvane
