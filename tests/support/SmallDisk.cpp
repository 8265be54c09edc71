// SPDX-License-Identifier: GPL-2.0-or-later
#include "SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvane::test {
namespace {

bool WriteText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

std::string Failure(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

// Keeps CAP_SYS_ADMIN alone. A new user namespace gives every privilege within it,
// and CAP_DAC_OVERRIDE there would let the tests read and write the files whose
// permissions they rely on to forbid exactly that.
bool KeepOnlyTheRightToMount()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective = CAP_TO_MASK(CAP_SYS_ADMIN);
    data[CAP_TO_INDEX(CAP_SYS_ADMIN)].permitted = CAP_TO_MASK(CAP_SYS_ADMIN);
    return ::syscall(SYS_capset, &header, data) == 0;
}

std::string EnterOwnNamespaces()
{
    if (::geteuid() == 0)
        return {};
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return Failure("cannot enter a user and mount namespace of its own");
    // The same user and group inside as outside, so that files keep their owners
    // and the permission checks their meaning.
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        return Failure("cannot map the user into its own namespace");
    if (!KeepOnlyTheRightToMount())
        return Failure("cannot give up the namespace's other privileges");
    return {};
}

} // namespace

const std::string& AllowOwnMounts()
{
    static const std::string why = EnterOwnNamespaces();
    return why;
}

SmallDisk::SmallDisk(const std::filesystem::path& where, const std::string& size) : where_(where)
{
    std::error_code error;
    std::filesystem::create_directories(where, error);
    const std::string& refused = AllowOwnMounts();
    if (!refused.empty()) {
        why_ = "no tmpfs for the full-disk and other-file-system checks: " + refused;
        return;
    }
    if (::mount("none", where.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0777").c_str()) == 0)
        mounted_ = true;
    else
        why_ = Failure("cannot mount a " + size + " tmpfs on " + where.string()) +
               ": the full-disk and other-file-system checks need root or a user namespace";
}

void SmallDisk::Unmount()
{
    if (mounted_)
        ::umount2(where_.c_str(), MNT_DETACH);
    mounted_ = false;
}

} // namespace korvane::test
