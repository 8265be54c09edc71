// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/support/PathParts.h"

namespace korvane {

namespace {

// Where the extension's dot is in `base`, or npos.
std::size_t ExtensionDot(const std::string& base)
{
    // The last dot counts, so "a.tar.gz" has the extension ".gz".
    const std::size_t dot = base.rfind('.');
    return dot == 0 ? std::string::npos : dot;
}

} // namespace

std::string PathFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/name" the slash is at 0 and the cut would be empty, so the root is named outright.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string PathBase(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PathStem(const std::string& path)
{
    const std::string base = PathBase(path);
    // Without an extension the count is npos, and substr then takes the whole base.
    return base.substr(0, ExtensionDot(base));
}

std::string PathExtension(const std::string& path)
{
    // Cut to the base first, so that the dot in "a.b/c" is not taken for an extension's.
    const std::string base = PathBase(path);
    const std::size_t dot = ExtensionDot(base);
    return dot == std::string::npos ? std::string() : base.substr(dot);
}

} // namespace korvane
