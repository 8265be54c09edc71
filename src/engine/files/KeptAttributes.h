// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A new file that takes the place of an old one takes over the old one's attributes
// as far as the system lets this user: owner, group, permission bits and extended
// attributes (where access control lists are kept). What could not be kept is told,
// never silently dropped.

#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane {

struct AttributeLoss {
    std::string what; // "owner", "group", "permissions" or "extended attribute NAME"
    int error = 0;    // the system's reason
};

// Gives the open file `fd` the owner, group, permission bits and extended attributes
// of the file `oldName` whose status is `old`. The owner and the group are kept
// separately, so a member of the old file's group who is not its owner keeps the
// group. The permission bits come last, since a change of owner clears the
// set-user-ID and set-group-ID bits.
std::vector<AttributeLoss> KeepAttributes(int fd, const struct stat& old, const std::string& oldName);

// "owner (Operation not permitted)" and the like, joined by ", ".
std::string DescribeLosses(const std::vector<AttributeLoss>& losses);

} // namespace korvane
