// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The last four sources opened, newest first, as the File menu lists them: kept in
// the program's folder (one full name a line), so that the next run lists them too.

#include <string>
#include <vector>

namespace korvane {

class RecentFiles {
public:
    static constexpr std::size_t Most = 4;

    // Reads the list of `folder`; none when there is none yet.
    void Load(const std::string& folder);
    const std::vector<std::string>& Names() const { return names_; }
    // Puts `name` first (once), keeps the newest Most, and writes the list whole;
    // a list that cannot be written stays in memory for this run.
    void Add(const std::string& name);

    // The menu label of entry `index` (from 0): "&1 take.mp2", or "&1" for none.
    std::string Label(std::size_t index) const;

private:
    std::string file_;
    std::vector<std::string> names_;
};

} // namespace korvane
