// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/TrustedFolder.h"

#include "engine/files/ProgramFolderLock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane {

namespace {

// The files of the program folder that decide what it runs and whom it trusts.
constexpr const char* TrustedFiles[] = {"WIN.INI", ProgramLockName, "korvane.socket"};

// True when the group holds no one but the user: the user's own group, of the
// user's name, with no other member.
bool PrivateGroup(gid_t gid, uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(uid, &user, buffer.data(), buffer.size(), &foundUser) != 0 || !foundUser || user.pw_gid != gid)
        return false;
    const std::string name = user.pw_name;
    std::vector<char> groupBuffer(16384);
    group entry{};
    group* foundGroup = nullptr;
    if (::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 || !foundGroup ||
        name != entry.gr_name)
        return false;
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (name != *member)
            return false;
    return true;
}

// True when someone besides the user may write the file or folder.
bool WritableByOthers(const struct stat& info, uid_t uid)
{
    if (info.st_mode & S_IWOTH)
        return true;
    return (info.st_mode & S_IWGRP) != 0 && !PrivateGroup(info.st_gid, uid);
}

std::string Belongs(const std::string& path) { return path + " belongs to another user"; }
std::string Writable(const std::string& path) { return path + " may be written by other users"; }

} // namespace

std::string ProgramFolderDistrust(const std::string& folder)
{
    const uid_t uid = ::geteuid();
    // The folder as it really lies, every link followed, so that each folder checked
    // is one the path really passes through.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    if (!real)
        return folder + ": " + std::strerror(errno);
    const std::string path = real.get();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return path + ": " + std::strerror(ENOTDIR);
    if (info.st_uid != uid)
        return Belongs(path);
    if (WritableByOthers(info, uid))
        return Writable(path);
    for (const char* name : TrustedFiles) {
        const std::string file = path + "/" + name;
        if (::stat(file.c_str(), &info) != 0)
            continue; // a file that is not there yet is made by this user
        if (info.st_uid != uid)
            return Belongs(file);
        if (WritableByOthers(info, uid))
            return Writable(file);
    }
    for (std::string above = path; above != "/";) {
        const std::size_t slash = above.rfind('/');
        above = slash == 0 ? "/" : above.substr(0, slash);
        if (::stat(above.c_str(), &info) != 0)
            return above + ": " + std::strerror(errno);
        if (info.st_uid != uid && info.st_uid != 0)
            return Belongs(above);
        if (WritableByOthers(info, uid) && !(info.st_mode & S_ISVTX))
            return Writable(above);
    }
    return {};
}

} // namespace korvane
