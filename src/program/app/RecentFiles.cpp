// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/RecentFiles.h"

#include "engine/files/NewFile.h"
#include "engine/support/PathParts.h"
#include "engine/support/Posix.h"

#include <algorithm>
#include <fstream>

namespace korvane {

void RecentFiles::Load(const std::string& folder)
{
    file_ = folder + "/korvane.recent";
    names_.clear();
    std::ifstream in(file_);
    for (std::string line; names_.size() < Most && std::getline(in, line);)
        if (!line.empty() && line.front() == '/')
            names_.push_back(line);
}

void RecentFiles::Add(const std::string& name)
{
    // A name with a line break cannot be kept one a line; it is listed for this run.
    names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
    names_.insert(names_.begin(), name);
    if (names_.size() > Most)
        names_.resize(Most);
    if (file_.empty())
        return;
    std::string text;
    for (const std::string& kept : names_)
        if (kept.find('\n') == std::string::npos)
            text += kept + "\n";
    // The list is replaced whole or not at all, as every file the program writes.
    Result<NewFile> file = NewFile::Beside(file_, Placing::Replace);
    if (file && WriteAll(file->Fd(), text.data(), text.size()) == 0)
        (void)file->PutInPlace();
}

std::string RecentFiles::Label(std::size_t index) const
{
    std::string number("&");
    number += std::to_string(index + 1);
    if (index >= names_.size())
        return number;
    // An ampersand in a name would underline the letter after it.
    std::string shown;
    for (char c : PathBase(names_[index])) {
        shown += c;
        if (c == '&')
            shown += '&';
    }
    return number + " " + shown;
}

} // namespace korvane
