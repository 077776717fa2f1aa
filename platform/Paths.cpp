#include "platform/Paths.h"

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
    // For "/etc" the slash is at 0, and the cut below would give an empty name instead of the
    // root.
    if (slash == 0)
        return "/";
    return Path.substr(0, slash);
}
