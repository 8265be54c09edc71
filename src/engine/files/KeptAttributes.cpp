// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/KeptAttributes.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

namespace korvane {

namespace {

// The names of the old file's extended attributes, or none with `error` set.
std::vector<std::string> AttributeNames(const std::string& oldName, int& error)
{
    std::vector<char> list;
    // The list may grow between the call that asks its size and the one that reads it. ERANGE
    // reports that, and both calls are made again, at most 8 times in all.
    for (int tries = 0; tries < 8; ++tries) {
        ssize_t size = ::llistxattr(oldName.c_str(), nullptr, 0);
        if (size < 0) {
            error = errno;
            return {};
        }
        list.resize(static_cast<std::size_t>(size));
        size = ::llistxattr(oldName.c_str(), list.data(), list.size());
        if (size >= 0) {
            // The list may also have shrunk in between; cutting it to what was read keeps unused
            // bytes out of the names.
            list.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE) {
            error = errno;
            return {};
        }
    }
    std::vector<std::string> names;
    // The names lie back to back, each ended by a zero byte. For "user.a" and "user.b" the list
    // has 14 bytes and `at` goes 0, 7, 14.
    for (std::size_t at = 0; at < list.size();) {
        std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

void CopyExtendedAttributes(int fd, const std::string& oldName, std::vector<AttributeLoss>& losses)
{
    int error = 0;
    std::vector<std::string> names = AttributeNames(oldName, error);
    // A file system without extended attributes has none to keep.
    if (error != 0 && error != ENOTSUP) {
        losses.push_back({"extended attributes", error});
        return;
    }
    // Each attribute is tried by itself: one that cannot be read or set is noted as a loss and the
    // rest are still copied.
    for (const std::string& name : names) {
        std::vector<char> value;
        ssize_t size = ::lgetxattr(oldName.c_str(), name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::lgetxattr(oldName.c_str(), name.c_str(), value.data(), value.size());
        }
        if (size < 0 || ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0)
            losses.push_back({"extended attribute " + name, errno});
    }
}

} // namespace

std::vector<AttributeLoss> KeepAttributes(int fd, const struct stat& old, const std::string& oldName)
{
    std::vector<AttributeLoss> losses;
    struct stat now;
    if (::fstat(fd, &now) != 0) {
        losses.push_back({"owner", errno});
        return losses;
    }
    // When both already match, no fchown is made, so nothing can be refused.
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // One call sets both or neither. If user 1000, a member of group 50, replaces a file of
        // 1001:50, it fails; the owner is noted as lost and the group is tried alone, with -1
        // leaving the owner as it is.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (now.st_uid != old.st_uid)
                losses.push_back({"owner", errno});
            if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
                losses.push_back({"group", errno});
        }
    }
    CopyExtendedAttributes(fd, oldName, losses);
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644
    // becomes 0644.
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        losses.push_back({"permissions", errno});
    return losses;
}

std::string DescribeLosses(const std::vector<AttributeLoss>& losses)
{
    std::string text;
    for (const AttributeLoss& loss : losses) {
        if (!text.empty())
            text += ", ";
        text += loss.what + " (" + std::strerror(loss.error) + ")";
    }
    return text;
}

} // namespace korvane
