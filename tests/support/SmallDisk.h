// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A real full disk and a real second file system for the fault tests: a tmpfs of a
// few kilobytes mounted on a folder of the test's own.

#include <filesystem>
#include <string>

namespace korvane::test {

// Lets this process mount file systems of its own, once: as root nothing is needed;
// any other user enters a user and mount namespace of its own, where the process
// keeps its own user and group and, of all privileges, only the one to mount. Its
// mounts are seen by this process and the programs it starts, and by no one else;
// they vanish with the process. Returns "" when mounting may be tried, else the
// reason it cannot.
const std::string& AllowOwnMounts();

// A tmpfs of `size` (for example "64k") mounted on `where`, which is made when
// missing. It is unmounted when it ends, whatever happened in between, a failed
// assertion included. Where no mount is possible, Mounted() is false and Why()
// tells the reason for the test's skip message.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& where, const std::string& size);
    ~SmallDisk() { Unmount(); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::filesystem::path& Path() const { return where_; }

    void Unmount();

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace korvane::test
