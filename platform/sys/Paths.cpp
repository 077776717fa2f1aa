/*
 * Splits paths at the last slash and finds the program's folders from the environment, falling
 * back on the home folder. DataDirectory only names its folder, while StateDirectory also creates
 * its own.
 */
#include "platform/sys/Paths.h"

#include "platform/sys/FileReplace.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string ExtractFileName(const std::string& Path)
{
    std::size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& Path)
{
    std::size_t slash = Path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For "/etc" the cut below would give an empty string instead of the root.
    if (slash == 0)
        return "/";
    return Path.substr(0, slash);
}

std::string HomeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/";
}

std::string DataDirectory()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value would make the folder depend on the working directory, so it is passed
    // over.
    if (data && data[0] == '/')
        return std::string(data) + "/lantana";
    std::string home = HomeDirectory();
    return (home == "/" ? "" : home) + "/.local/share/lantana";
}

std::string StateDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string home = HomeDirectory();
    std::string folder = state && state[0] == '/' ? std::string(state) + "/lantana"
                                                  : (home == "/" ? "" : home) + "/.local/state/lantana";
    MakeDirectories(folder, 0700);
    return folder;
}

std::string ExecutablePath()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string's length must come from n; a failure gives
    // an empty path.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}
