// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Writing a new file beside NAME and putting it in place only when it is whole. The
// content is written into a file of no name (O_TMPFILE) in NAME's folder, which the
// system removes by itself if the program ends first, however it ends; once whole
// and on the disk it gets NAME, or replaces the file of that name in one step. So
// NAME only ever holds its old bytes or all of the new ones, and a full disk, an
// error or an interruption leaves no fragment anywhere. Where the file system
// refuses O_TMPFILE, the content is written into a named temporary file beside NAME
// instead (".korvane-XXXXXX", whatever NAME's length), which an interruption by
// SIGINT, SIGTERM or SIGHUP removes (Leftovers.h).
//
// Save as, Append to, the selection's work file and korvane-cli all write through
// this.

#include "engine/files/FileDescriptor.h"
#include "engine/files/KeptAttributes.h"
#include "engine/support/Failure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane {

enum class Placing {
    NewName, // NAME must not exist; it is never replaced, even if it appears meanwhile
    Replace, // an existing NAME is replaced (the file a link leads to, keeping the link)
};

// How the new content is held until it is whole.
enum class Holding {
    Unnamed, // a file of no name where the file system allows it, else a named temporary
    Named,   // a named temporary beside NAME in any case
};

class NewFile {
public:
    // Starts a new file for `name`. With Replace and an existing file, that file
    // must be a regular file with no other hard link: replacing it would give only
    // this name the new bytes and leave the old ones under its other names, and
    // writing the new bytes into the shared file instead cannot be done without a
    // moment in which every name holds a mix of both, so it is refused. `expected`,
    // when given, is the status of the file to replace as the caller found it
    // through its own open descriptor; otherwise it is taken now.
    //
    // The failures, each with `name` as its file: Exists (NewName, and the name is
    // taken), NotRegular and HardLinked (the file to replace), Changed (the file to
    // replace is not the one `expected` describes) and CreateFailed (the system's
    // reason in `error`).
    static Result<NewFile> Beside(const std::string& name, Placing placing, const struct stat* expected = nullptr,
                                  Holding holding = Holding::Unnamed);

    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    ~NewFile() { Abandon(); }

    // True while the content can be written and put in place: from Beside to
    // PutInPlace or Abandon.
    bool Ok() const { return file_.IsOpen(); }

    // Where the content is written.
    int Fd() const { return file_.Get(); }
    // The name the file gets: NAME's folder with links resolved, and NAME's last part,
    // or, when an existing file is replaced through a link, the file the link leads to.
    const std::string& FinalName() const { return finalName_; }
    // True when the content has no name until it is put in place.
    bool Unnamed() const { return unnamed_; }
    // The file that will be replaced, as it was found; null for a new name. Only this
    // very file is ever replaced (PutInPlace refuses when the name has come to lead
    // elsewhere), so a caller that must spare a file compares it here once.
    const struct stat* Replaced() const { return replaces_ ? &expected_ : nullptr; }

    // Gives the content room for `bytes` on the disk ahead of its writing, where the
    // file system allows it, so that the writes find their blocks there. The file's
    // size stays that of what was written, and room left over is given back when the
    // file is put in place. Reserving may take a while; it may run on another thread
    // while nothing is written yet. A reservation that fails (a disk too small for
    // it) leaves things as they were: the writes then meet what they meet.
    void Reserve(std::int64_t bytes);
    // Flushes the content to the disk, gives it the replaced file's attributes, checks
    // that the replaced file is still the one it was (same file, size and time of the
    // last change) and gives it its name. On any failure the old file, if there is
    // one, is as it was and the new content is gone: Changed, Exists (NewName, and
    // the name was taken meanwhile), or ReplaceFailed (CreateFailed for a new name)
    // with the system's reason. The value is what attributes could not be kept;
    // they do not stop the replacement.
    Result<std::vector<AttributeLoss>> PutInPlace();

    // Drops the new content. Nothing stays of it.
    void Abandon();

private:
    // The steps of Beside: where the content goes (a new name, or the file it
    // replaces), and how it is held until then (a file of no name, or a named
    // temporary).
    Done FindPlace(const std::string& name, const struct stat* expected);
    Done FindReplaced(const std::string& name, struct stat found, const struct stat* expected);
    Done FindNewName(const std::string& name, const std::string& last, const struct stat* expected);
    Done Hold(Holding holding);
    int HoldNamed(const std::string& folder);
    // The steps of PutInPlace: the content made whole on the disk, then named by one
    // of the three ways (a file of no name linked to a new name, a named temporary
    // renamed to it, or either taking the old file's place in one rename).
    Done Flush();
    Done TakeNewName();
    Done TakeOldPlace();
    int ReplaceWithUnnamed();
    // Drops the content and tells why, of the file the caller named.
    Failure Failed(FailureKind kind, int error);

    FileDescriptor file_;
    std::string name_; // the name the caller gave
    Placing placing_ = Placing::NewName;
    bool unnamed_ = false;
    bool replaces_ = false;   // an existing file is to be replaced
    bool reserved_ = false;   // room beyond what was written may be held
    struct stat expected_ {}; // that file as it was found
    std::string finalName_;
    std::string temporaryName_; // the named temporary, when there is one
};

// A file of no name to build work in, in the folder of `near` when the file system
// allows it, else among the system's temporary files ($TMPDIR, else /tmp); not open
// (-1, errno set) when none can be made. The system removes it when it is closed.
FileDescriptor UnnamedFileNear(const std::string& near);

// A short name for a temporary in `folder`: ".korvane-" and six random letters.
std::string TemporaryNameIn(const std::string& folder);

} // namespace korvane
