#include "platform/SharedOpenFile.h"
#include "platform/HandleWatch.h"
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Few names are asked for in one pass; the bound keeps the descriptors held
// until its end few as well.
constexpr std::size_t MaxSharedPerPass = 16;

using TSharedFiles = std::vector<std::pair<std::string, std::shared_ptr<const TOpenFile>>>;

TSharedFiles& OpenedThisPass()
{
    static TSharedFiles* files = new TSharedFiles; // lives as long as the thread's loop
    return *files;
}

void ForgetOpenedThisPass()
{
    OpenedThisPass().clear();
}

std::shared_ptr<const TOpenFile> OpenFile(const std::string& FileName)
{
    auto file = std::make_shared<TOpenFile>();
    // Not blocking: a named pipe in the site must not hold the thread; it is
    // refused below as no regular file.
    file->Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (file->Handle >= 0 && (::fstat(file->Handle, &info) != 0 || !S_ISREG(info.st_mode) ||
                              ::flock(file->Handle, LOCK_SH | LOCK_NB) != 0)) {
        const int error = errno;
        ::close(file->Handle);
        file->Handle = -1;
        errno = error;
    }
    if (file->Handle < 0)
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno ? errno : EACCES));
    file->Size = info.st_size;
    file->ModifiedTime = info.st_mtime;
    return file;
}

} // namespace

TOpenFile::~TOpenFile()
{
    if (Handle >= 0)
        ::close(Handle);
}

std::shared_ptr<const TOpenFile> OpenSharedForReading(const std::string& FileName)
{
    // Outside a pass nothing would ever let go of a shared file.
    if (!THandleWatch::InPass())
        return OpenFile(FileName);
    TSharedFiles& files = OpenedThisPass();
    for (const auto& [name, file] : files) {
        if (name == FileName)
            return file;
    }
    std::shared_ptr<const TOpenFile> file = OpenFile(FileName);
    if (files.size() < MaxSharedPerPass) {
        THandleWatch::AtEndOfEachPass(ForgetOpenedThisPass);
        files.emplace_back(FileName, file);
    }
    return file;
}
