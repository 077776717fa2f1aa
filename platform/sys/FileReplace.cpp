/*
 * Reads, replaces and flushes files and makes folders through POSIX calls, reporting failure in
 * the return value. ReplaceFileContent writes and flushes a temporary file, then renames it over
 * the target; flushing the folder as well is a separate step, SyncFolder.
 */
#include "platform/sys/FileReplace.h"

#include "platform/sys/Paths.h"
#include "platform/sys/WriteWhole.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsDirectory(const std::string& Path)
{
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool MakeDirectories(const std::string& Path, mode_t Mode)
{
    if (Path.empty() || IsDirectory(Path))
        return !Path.empty();
    std::string parent = DirectoryOf(Path);
    // The recursion ends at a folder that exists, or when DirectoryOf gives the same path back.
    if (parent != Path && !MakeDirectories(parent, Mode))
        return false;
    // mkdir also fails when another process made the folder meanwhile, so a second look decides.
    return ::mkdir(Path.c_str(), Mode) == 0 || IsDirectory(Path);
}

bool ReplaceFileContent(const std::string& Path, const std::string& Content, mode_t NewFileMode)
{
    std::string temp = Path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat old {};
    mode_t mode = ::stat(Path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode;
    bool written = ::fchmod(fd, mode) == 0 && WriteWhole(fd, Content) == 0 && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failed write.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temp.c_str(), Path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

int SyncFolder(const std::string& Folder)
{
    int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

bool ReadFileContent(const std::string& Path, std::string& Content, bool FollowLink)
{
    int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | (FollowLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false;
    // Cleared only once the file is open: a failed open leaves Content as it was, a failed read
    // leaves the part read so far.
    Content.clear();
    char buffer[8192];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        Content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}
