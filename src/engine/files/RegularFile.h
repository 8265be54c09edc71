// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Opening the files a transfer reads or replaces, so that nothing but a regular file
// is ever read or written, and no open can block: a pipe opened for reading waits
// for a writer, and a device such as /dev/urandom never ends.

#include "engine/files/FileDescriptor.h"

#include <string>
#include <sys/stat.h>

namespace korvane {

// An existing regular file, links followed. A folder is refused with EISDIR, and
// anything else with notRegular set; and is not opened for reading or writing at all: the name is
// first taken without opening the file (O_PATH), the descriptor is looked at, and
// only a regular file is then opened for real, through that very descriptor, so
// the file looked at is the file opened. A pipe is therefore never opened, and a
// program writing into it is neither let through nor cut off. The open itself does
// not block (O_NONBLOCK, cleared again once the file is known to be regular).
OpenedFile OpenRegular(const std::string& name, OpenAccess access);

// The system's facts about an open file; false with errno set when there are none.
bool StatusOf(int fd, struct stat& info);

} // namespace korvane
