// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/DisplayProbe.h"

#include <QLibraryInfo>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::qt {

namespace {

// Decides, before Qt starts, which platform plugin can work here. ChoosePlatform takes the wanted
// platform from the command line or the environment and passes its bare name to Reachable, which
// pairs a trial connection to the display server, where one is needed, with a search for the
// plugin's file. Nothing is kept between calls, and each trial connection is closed again. An
// unset variable counts the same as an empty one.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value after a command-line option of Qt's, such as -platform NAME.
std::string OptionValue(int argc, char** argv, const char* option)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0 || (argv[i][0] == '-' && std::strcmp(argv[i] + 1, option) == 0))
            return argv[i + 1];
    return {};
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty pieces are dropped, so "a::b:" gives "a" and "b". After the last piece start is one
    // past the text's size, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool IsFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file of a platform plugin: libqxcb.so for "xcb", the generic Wayland client
// for "wayland".
std::string PluginFile(const std::string& platform)
{
    if (platform == "wayland")
        return "libqwayland-generic.so";
    return "libq" + platform + ".so";
}

bool Reachable(const std::string& platform, const std::string& display)
{
    if (platform == "xcb")
        return X11DisplayReachable(display) && PlatformPluginInstalled(platform);
    if (platform.rfind("wayland", 0) == 0)
        return WaylandDisplayReachable() && PlatformPluginInstalled(platform);
    // The others (offscreen, minimal, vnc, the frame buffers) need no display server.
    return PlatformPluginInstalled(platform);
}

} // namespace

bool X11DisplayReachable(const std::string& display)
{
    const std::string name = display.empty() ? Environment("DISPLAY") : display;
    if (name.empty())
        return false;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name.c_str(), &screen);
    // xcb_connect hands back an object even when it fails, so only the error check tells success,
    // and the object must be disconnected in either case.
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return ok;
}

bool WaylandDisplayReachable()
{
    std::string name = Environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    // The path must leave room for its terminating NUL, which the copy below includes.
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool PlatformPluginInstalled(const std::string& platform)
{
    // The folders of this first variable hold the plugin files directly; those of QT_PLUGIN_PATH
    // and Qt's own folder have them in a platforms subfolder. The file only has to exist, it is
    // not loaded.
    std::vector<std::string> folders = Split(Environment("QT_QPA_PLATFORM_PLUGIN_PATH"), ':');
    for (const auto& folder : Split(Environment("QT_PLUGIN_PATH"), ':'))
        folders.push_back(folder + "/platforms");
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    const std::string file = PluginFile(platform);
    for (const auto& folder : folders)
        if (IsFile(folder + "/" + file))
            return true;
    return false;
}

std::optional<PlatformChoice> ChoosePlatform(int argc, char** argv)
{
    const std::string display = OptionValue(argc, argv, "-display");
    const std::string argument = OptionValue(argc, argv, "-platform");
    const std::string asked = argument.empty() ? Environment("QT_QPA_PLATFORM") : argument;
    if (!asked.empty()) {
        // Options follow a ":". Of a ";" list Qt tries one after the other; when the
        // first cannot connect, we name the one that can, so that Qt need not fail
        // first (the command line's choice stands as it is).
        const std::vector<std::string> entries = Split(asked, ';');
        for (const auto& entry : entries) {
            // Without a ":" find gives npos and the whole entry is the name. With QT_QPA_PLATFORM
            // at "wayland;xcb", no -platform and only xcb usable, the result is xcb with
            // chosenByUs true; if wayland is usable, it is wayland with false.
            const std::string name = entry.substr(0, entry.find(':'));
            if (Reachable(name, display))
                return PlatformChoice{entry, argument.empty() && entry != entries.front()};
        }
        // A platform that was asked for but cannot be reached is not replaced by the defaults
        // below.
        return std::nullopt;
    }
    // A Wayland session often offers an X11 display too, through Xwayland, so Wayland is tried
    // first; X11 gets its turn if that fails.
    if (Environment("XDG_SESSION_TYPE") == "wayland" && Reachable("wayland", display))
        return PlatformChoice{"wayland", true};
    if (Reachable("xcb", display))
        return PlatformChoice{"xcb", true};
    return std::nullopt;
}

} // namespace platform::qt
