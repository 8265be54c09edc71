// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Which file a name leads to. Two names are the same file when they lead to the same
// inode on the same device, whatever the spelling: a symbolic link, a hard link, a
// path through "..", another way of writing the folder. The copies compare
// identities, not texts, before they create a target, since creating the file they
// read from would empty it.

#include "engine/files/FileDescriptor.h"
#include "engine/support/Failure.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>

namespace korvane {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a file is and holds at one moment: its identity, length and last change.
// Two states differ when the file was written, cut short or put in place anew in
// between, which is how a reader learns that what it analysed before is gone.
struct FileState {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of an open file; nullopt when the system cannot tell it.
std::optional<FileState> StateOf(int fd);

// True when two looks at a file found the same file unchanged: the same inode,
// length and time of the last change of its bytes.
bool Unchanged(const struct stat& now, const struct stat& then);

// The identity of the file a name leads to, following symbolic links; nullopt when
// there is no such file.
std::optional<FileIdentity> IdentityOf(const std::string& name);
std::optional<FileIdentity> IdentityOf(int fd);

// True when both names lead to one existing file.
bool SameFile(const std::string& one, const std::string& other);

// True when both descriptors are open on one file, by whatever names they were
// opened: standard output that is one of the inputs, as cat refuses it.
bool SameOpenFile(int one, int other);

// CreateOrTruncate that never empties the files it is given: when `name` turns out
// to lead to one of `spared` (found by the identity of the file actually opened, so
// that no rename between a check and the creation can slip past), that file is
// closed again untouched and the failure is SameFile. A file that cannot be made or
// emptied is CreateFailed, with the system's reason.
Result<FileDescriptor> CreateSparing(const std::string& name, std::span<const FileIdentity> spared);

} // namespace korvane
