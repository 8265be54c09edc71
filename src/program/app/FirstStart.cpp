// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/FirstStart.h"

#include "engine/files/NewFile.h"
#include "engine/support/Posix.h"
#include "platform/System.h"
#include "program/document/Document.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// A line that opens the [Telvask] section, matched without regard to case or
// blanks around it, as the profile reader matches it.
bool OpensPlayerSection(const std::string& line)
{
    std::string bare;
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c)))
            bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return bare == "[telvask]";
}

bool WriteAll(int fd, const std::string& text) { return korvane::WriteAll(fd, text.data(), text.size()) == 0; }

} // namespace

std::string FirstProfileText(const std::string& defaultText, const std::string& player)
{
    if (player.empty())
        return defaultText;
    const std::string key = "Player=" + player + "\n";
    std::istringstream in(defaultText);
    std::string text, line;
    bool placed = false;
    while (std::getline(in, line)) {
        text += line + "\n";
        if (!placed && OpensPlayerSection(line)) {
            text += key;
            placed = true;
        }
    }
    if (!placed)
        text += "[Telvask]\n" + key;
    return text;
}

std::string FirstPlayerOnPath()
{
    for (const std::string& player : KnownPlayers) {
        const std::string program = player.substr(0, player.find(' '));
        if (!platform::system::FindOnPath(program).empty())
            return player;
    }
    return {};
}

bool WriteFirstProfile(const std::string& folder, const std::string& defaultProfile)
{
    const std::string profile = folder + "/WIN.INI";
    struct stat existing {};
    if (defaultProfile.empty() || ::lstat(profile.c_str(), &existing) == 0 || errno != ENOENT)
        return false;
    std::ifstream in(defaultProfile, std::ios::binary);
    if (!in)
        return false;
    const std::string defaultText{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // With exact frames the window plays inside, so only a default that keeps the
    // classic window gets a player of the system.
    const bool exact = !ClassicWindow(
        FrameModeOfSetting(platform::system::ReadProfileString(defaultProfile, "Telvask", "Frames", "pattern", 255)));
    // A WIN.INI that another hand wrote meanwhile is kept: the name is never replaced.
    Result<NewFile> file = NewFile::Beside(profile, Placing::NewName);
    if (!file || !WriteAll(file->Fd(), FirstProfileText(defaultText, exact ? std::string() : FirstPlayerOnPath())))
        return false;
    return file->PutInPlace().Ok();
}

} // namespace korvane
