#include "platform/sys/SharedOpenFile.h"
#include "platform/loop/HandleWatch.h"
#include "platform/sys/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Few names are asked for in one pass; the bound keeps the descriptors held
// until its end few as well.
constexpr std::size_t MaxSharedPerPass = 16;

// A file up to this size is one chunk of an answer: the answers that share
// its opening share one reading of it too.
constexpr std::int64_t SmallFileBytes = 4096;

ssize_t ReadFully(int Handle, char* Buffer, std::size_t Count, std::int64_t Offset)
{
    std::size_t done = 0;
    while (done < Count) {
        ssize_t n = ::pread(Handle, Buffer + done, Count - done, Offset + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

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
    file->ModifiedNanoseconds = info.st_mtim.tv_nsec;
    return file;
}

} // namespace

TOpenFile::~TOpenFile()
{
    if (Handle >= 0)
        ::close(Handle);
}

int TOpenFile::ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const
{
    if (Offset < 0 || Offset >= Size || Count == 0)
        return 0;
    // Never beyond the size the opening found: a file that grows meanwhile
    // must not send more than announced.
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(Count), Size - Offset));
    if (Size > SmallFileBytes) {
        const ssize_t n = ReadFully(Handle, static_cast<char*>(Buffer), wanted, Offset);
        return n > 0 ? static_cast<int>(n) : 0;
    }
    if (!FSmallRead) {
        std::string bytes(static_cast<std::size_t>(Size), '\0');
        const ssize_t n = ReadFully(Handle, bytes.data(), bytes.size(), 0);
        if (n < 0)
            return 0;
        bytes.resize(static_cast<std::size_t>(n)); // shrunk meanwhile: what is there
        FSmallBytes = std::move(bytes);
        FSmallRead = true;
    }
    if (static_cast<std::size_t>(Offset) >= FSmallBytes.size())
        return 0;
    const std::size_t n = std::min(wanted, FSmallBytes.size() - static_cast<std::size_t>(Offset));
    std::memcpy(Buffer, FSmallBytes.data() + Offset, n);
    return static_cast<int>(n);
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
