// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Many new files in one folder, put in place together: each is written whole, and
// only when every one is whole do they get their names, so that a file that fails,
// an error or an interruption leaves none of them, and every file they were to
// replace is as it was.
//
// A few hundred are each held as a NewFile (a file of no name) until all are
// whole. More are written one at a time into a hidden folder of the batch's own
// beside them (".korvane-XXXXXX"), each closed once whole, so that neither memory
// nor open files grow with their number, and moved to their names at the end; an
// interruption by SIGINT, SIGTERM or SIGHUP removes that folder (Leftovers.h).
// Either way a file that replaces another takes over its owner, group, permission
// bits and extended attributes (KeptAttributes.h), and what could not be kept is
// told with the file's name.

#include "engine/files/FileDescriptor.h"
#include "engine/files/FileIdentity.h"
#include "engine/files/KeptAttributes.h"
#include "engine/files/NewFile.h"
#include "engine/support/Failure.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane {

// The attributes of a replaced file that its new content could not keep.
struct NamedLosses {
    std::string name;
    std::vector<AttributeLoss> losses;
};

class NewFileBatch {
public:
    // A batch of `count` files in `folder`, each placed as `placing` says; none
    // replaces the file `spared` (the source they are made from), by any name.
    NewFileBatch(const std::string& folder, std::size_t count, Placing placing, std::optional<FileIdentity> spared);
    ~NewFileBatch();
    NewFileBatch(const NewFileBatch&) = delete;
    NewFileBatch& operator=(const NewFileBatch&) = delete;

    // How many files may be held open at once: a few hundred, within the limit of
    // open files (raised to its most first), leaving room for what else is open.
    static std::size_t HeldOpenLimit();

    // Starts the next file, to be named `name` (in the batch's folder), and gives
    // the descriptor to write it through. The failures of NewFile::Beside, each with
    // `name`, and SameFile when `name` leads to the spared file; CreateFailed with the
    // folder's name when the hidden folder cannot be made.
    Result<int> Start(const std::string& name);
    // The file started last is whole. WriteFailed when closing it tells of a failed
    // write.
    Done Finish();
    // Gives every file its name. On a failure no new name stays; a file held as a
    // NewFile that already replaced another keeps its new bytes (ReplacedKept says
    // how many), one moved from the hidden folder puts the old file back. The value
    // is what attributes of replaced files could not be kept.
    Result<std::vector<NamedLosses>> PutInPlace();

    // Files that replaced others and kept their new bytes when PutInPlace failed.
    std::size_t ReplacedKept() const { return replacedKept_; }
    // True when the files wait in the hidden folder rather than as files of no name.
    bool Staged() const { return staged_; }

private:
    struct StagedFile {
        std::string name;  // the name it gets
        std::string final; // that name with its folder's links resolved, or the file a link leads to
        bool replaces = false;
        struct stat expected {}; // the file it replaces, as found
    };
    Done MakeFolder();
    Result<int> StartStaged(const std::string& name);
    Done MoveStaged();
    Result<std::vector<NamedLosses>> PlaceHeld();
    std::string StagedName(std::size_t number, const char* kind) const;

    std::string folder_;
    Placing placing_;
    std::optional<FileIdentity> spared_;
    bool staged_ = false;
    std::size_t replacedKept_ = 0;
    // Held open: the files and their names.
    std::vector<NewFile> held_;
    std::vector<std::string> heldNames_;
    // Staged: the hidden folder, the files in it and the one being written.
    std::string staging_;
    FileDescriptor stagingFd_;
    std::vector<StagedFile> files_;
    FileDescriptor current_;
    std::vector<NamedLosses> losses_;
};

} // namespace korvane
