// SPDX-License-Identifier: GPL-2.0-or-later
#include "HelpFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace korvane::help {

namespace {

// A name with a line break in it must still give a one-line message.
std::string Printable(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

} // namespace

// The first check that fails decides the message: empty name, failed stat, not a regular file,
// failed open. A directory or a pipe is thus turned away before the open, which could block on a
// pipe.
std::string CheckHelpFile(const std::string& path)
{
    const std::string prefix = "korvane-help: ";
    if (path.empty())
        return prefix + "no help file named";
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes and a dangling one is
    // reported here.
    if (::stat(path.c_str(), &info) != 0)
        return prefix + "cannot find help file " + Printable(path) + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return prefix + Printable(path) + " is not a help file";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return prefix + "cannot read help file " + Printable(path);
    return {};
}

} // namespace korvane::help
