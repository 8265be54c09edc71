// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the tests of Save as, Append to and the copy routines share: names written
// with placeholders, a picture of every file in a folder to compare before and
// after, and the count of open descriptors, which must not grow by a transfer.

#include <gtest/gtest.h>

#include "SmallDisk.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::transfertest {

using Bytes = std::vector<std::uint8_t>;
using Names = std::map<std::string, std::string>;

// Each "{name}" of the text replaced by its value.
inline std::string Expand(std::string text, const Names& names)
{
    for (const auto& [key, value] : names)
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

inline std::vector<std::string> Expand(std::vector<std::string> lines, const Names& names)
{
    for (std::string& line : lines)
        line = Expand(line, names);
    return lines;
}

inline Bytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One entry of a folder: a symbolic link by the text it holds, a file by its bytes.
struct Entry {
    bool isLink = false;
    std::string linkText;
    Bytes bytes;
    unsigned mode = 0; // the permission bits of a file
    friend bool operator==(const Entry&, const Entry&) = default;
};
using Snapshot = std::map<std::string, Entry>;

// Every file and link under `folder`, by full name; folders themselves and what lies
// on other mounts inside it are walked into too.
inline Snapshot TakeSnapshot(const std::filesystem::path& folder)
{
    Snapshot snapshot;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto& entry = *it;
        Entry e;
        if (entry.is_symlink()) {
            e.isLink = true;
            e.linkText = std::filesystem::read_symlink(entry.path(), error).string();
        } else if (entry.is_regular_file()) {
            e.bytes = ReadBytes(entry.path());
            e.mode = static_cast<unsigned>(entry.status().permissions());
        } else {
            continue;
        }
        snapshot[entry.path().string()] = std::move(e);
    }
    return snapshot;
}

// Compares a folder with what it was before, given the files that were to change:
// a name with a content must now be a file of exactly those bytes (and, when it was
// there before, of the same permissions), a name with nullopt must be gone, and
// every other file and link must be as it was.
inline void ExpectFolder(const Snapshot& before, const Snapshot& after,
                         const std::map<std::string, std::optional<Bytes>>& changes)
{
    for (const auto& [name, content] : changes) {
        SCOPED_TRACE(name);
        auto found = after.find(name);
        if (!content) {
            EXPECT_TRUE(found == after.end()) << "should be gone";
        } else if (found == after.end()) {
            ADD_FAILURE() << "missing";
        } else {
            EXPECT_FALSE(found->second.isLink);
            if (auto old = before.find(name); old != before.end()) {
                EXPECT_EQ(found->second.mode, old->second.mode) << "permissions changed";
            }
            EXPECT_TRUE(found->second.bytes == *content)
                << "holds " << found->second.bytes.size() << " bytes, not the " << content->size() << " expected";
        }
    }
    for (const auto& [name, entry] : before) {
        if (changes.contains(name))
            continue;
        SCOPED_TRACE(name);
        auto found = after.find(name);
        if (found == after.end())
            ADD_FAILURE() << "was removed";
        else
            EXPECT_TRUE(found->second == entry) << "was changed";
    }
    for (const auto& [name, entry] : after)
        EXPECT_TRUE(before.contains(name) || changes.contains(name)) << name << " appeared";
}

// The number of descriptors this process has open.
inline int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

using test::SmallDisk;

// Bytes that count as MPEG-1 audio for the probe: a Layer II header, then `size`
// bytes in all, patterned after `seed` so that two files never look alike.
inline Bytes AudioLike(std::size_t size, std::uint8_t seed)
{
    Bytes bytes{0xFF, 0xFD, 0x80, 0x44};
    for (std::size_t i = bytes.size(); i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>((i * 7 + seed) % 0xF0));
    bytes.resize(size);
    return bytes;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace korvane::transfertest
