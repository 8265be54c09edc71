// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/System.h"

#include <ini.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts outside programs without a shell, finds the program's own files and reads INI settings. A
// command line is split into words and passed to Spawn, which launches it and leaves a background
// thread to collect its exit. The help viewer takes the same route once its page and its
// executable have been found in the program folder or in places relative to the running
// executable. Apart from the process's environment and current directory, the functions share no
// state.
extern char** environ;

namespace platform::system {

// Walks the characters once, with the open quote as its state. Quoted and bare parts that touch
// join into one word: a "b c"d '' gives three words, a, then b cd, then an empty one.
std::optional<std::vector<std::string>> SplitCommandWords(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that '' or "" still yields an empty word while a run of
    // blanks yields none.
    bool inWord = false;
    enum class Quote { None, Single, Double } quote = Quote::None;
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        switch (quote) {
        case Quote::Single:
            if (c == '\'')
                quote = Quote::None;
            else
                word += c;
            break;
        case Quote::Double:
            // Inside double quotes a backslash is dropped only before a double quote, a backslash,
            // a dollar sign or a backquote. Before anything else it stays, so "a\n" keeps all
            // three characters.
            if (c == '"') {
                quote = Quote::None;
            } else if (c == '\\' && i + 1 < command.size() && std::strchr("\"\\$`", command[i + 1])) {
                word += command[++i];
            } else {
                word += c;
            }
            break;
        case Quote::None:
            if (c == ' ' || c == '\t' || c == '\n') {
                if (inWord)
                    words.push_back(std::move(word));
                // A moved-from string has no guaranteed content, so it is cleared before the next
                // word is built.
                word.clear();
                inWord = false;
            } else if (c == '\'') {
                quote = Quote::Single;
                inWord = true;
            } else if (c == '"') {
                quote = Quote::Double;
                inWord = true;
            } else if (c == '\\') {
                // Takes the next character literally, even a blank or a quote. A backslash at the
                // very end adds nothing itself.
                if (i + 1 < command.size())
                    word += command[++i];
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
            break;
        }
    }
    if (quote != Quote::None)
        return std::nullopt;
    // The last word has no blank after it to push it, so it is added here.
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

namespace {

// Starts argv[0] (searched in PATH) detached from us; a thread of its own waits
// for it so that no zombie is left behind.
bool Spawn(const std::vector<std::string>& words)
{
    // The pointers lead into the strings of words, which must stay unchanged until the spawn call
    // returns. The list must hold at least the program name; both callers see to that.
    std::vector<char*> argv;
    for (const auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own takes the child off our terminal, so closing that terminal does not
    // hang it up with us.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end-of-file instead of competing for our standard input; its output and
    // error streams stay shared with ours.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    // Returns the error number directly instead of setting errno, so zero is the only success.
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // The process id is captured by value because this function returns while the thread still
    // waits. A wait broken by a signal is tried again.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular-file test matters because folders usually carry the execute bit too and would pass
// access alone.
bool IsExecutable(const std::string& path) { return IsFile(path) && ::access(path.c_str(), X_OK) == 0; }

} // namespace

unsigned StartProgram(const std::string& command, const std::string& argument)
{
    auto words = SplitCommandWords(command);
    if (!words || words->empty())
        return 0;
    // Added after splitting, so its blanks and quotes are not interpreted: "edit -r" with "my
    // file.txt" runs edit with two arguments. An empty argument is still passed as an empty word.
    words->push_back(argument);
    return Spawn(*words) ? 33 : 2;
}

std::string ExecutableFolder()
{
    char buffer[4096];
    // readlink writes no closing zero, so the path is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string FindOnPath(const std::string& program)
{
    if (program.empty())
        return {};
    // A name with a slash is never looked up in PATH, as in a shell.
    if (program.find('/') != std::string::npos)
        return IsExecutable(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    // The test is <= so that an empty entry at the end counts: for "/bin:" the second round starts
    // at 5, the size, and tries the current directory.
    while (begin <= folders.size()) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry is the current directory, as the shell reads it.
        const std::string folder = end > begin ? folders.substr(begin, end - begin) : ".";
        const std::string candidate = folder + "/" + program;
        if (IsExecutable(candidate))
            return candidate;
        begin = end + 1;
    }
    return {};
}

std::string InstalledDefaultProfile()
{
    const std::string candidate = ExecutableFolder() + "/../share/korvane/WIN.INI";
    return IsFile(candidate) ? candidate : std::string();
}

std::string FindHelpFile(const std::string& helpFile)
{
    // The build tree holds the help pages where an installed copy has them, so
    // both are found the same way and no build path is compiled in.
    const std::vector<std::string> candidates{
        ProgramFolder() + "/" + helpFile,
        ExecutableFolder() + "/../share/korvane/help/" + helpFile,
    };
    // The first hit wins, so a page in the program folder takes precedence over the installed one.
    for (const auto& c : candidates)
        if (IsFile(c))
            return c;
    return {};
}

std::string FindHelpViewer()
{
    // An installed Korvane keeps the viewer with the programs that only it
    // starts, in ../libexec/korvane; the build tree has it beside the window.
    const std::vector<std::string> candidates{
        ProgramFolder() + "/korvane-help",
        ExecutableFolder() + "/../libexec/korvane/korvane-help",
        ExecutableFolder() + "/korvane-help",
    };
    for (const auto& c : candidates)
        if (IsExecutable(c))
            return c;
    return {};
}

bool StartHelpViewer(const std::string& helpFile)
{
    std::string file = FindHelpFile(helpFile);
    std::string viewer = FindHelpViewer();
    if (file.empty() || viewer.empty())
        return false;
    return Spawn({viewer, file});
}

namespace {

// Carries one lookup through the C callback. The pointers borrow the caller's strings, and value
// stays unset until a match, which tells an empty setting from a missing one.
struct ProfileQuery {
    const std::string* section;
    const std::string* key;
    std::optional<std::string> value;
};

int ProfileHandler(void* user, const char* section, const char* name, const char* value)
{
    auto* query = static_cast<ProfileQuery*>(user);
    // Once a value is set, later matches are passed over, so the first of duplicate keys counts.
    // Returning nonzero tells the parser to carry on.
    if (!query->value && strcasecmp(section, query->section->c_str()) == 0 &&
        strcasecmp(name, query->key->c_str()) == 0)
        query->value = value;
    return 1;
}

} // namespace

std::string ReadProfileString(const std::string& iniPath, const std::string& section, const std::string& key,
                              const std::string& defaultValue, std::size_t size)
{
    ProfileQuery query{&section, &key, std::nullopt};
    ini_parse(iniPath.c_str(), ProfileHandler, &query);
    std::string result = query.value ? *query.value : defaultValue;
    // One place is kept for a closing zero: size 80 leaves at most 79 bytes. Size 0 means no
    // limit.
    if (size > 0 && result.size() > size - 1)
        result.resize(size - 1);
    return result;
}

std::string ProgramFolder()
{
    std::string base;
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask; otherwise the folder would depend
    // on the current directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    std::string folder = base + "/korvane";
    // Make every missing level, as mkdir -p would.
    for (std::size_t pos = 1; pos != std::string::npos;) {
        // For "/tmp/korvane" pos becomes 4 and "/tmp" is tried; then no slash is left, substr
        // takes the whole path and the loop ends. mkdir simply fails for levels that exist.
        pos = folder.find('/', pos + 1);
        std::string part = folder.substr(0, pos);
        ::mkdir(part.c_str(), 0755);
    }
    return folder;
}

// The current directory belongs to the whole process, so relative file names in every thread
// resolve from the new folder afterwards.
bool ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

} // namespace platform::system
