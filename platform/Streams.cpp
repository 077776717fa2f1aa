#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int TMemoryStream::Read(void* Buffer, int Count)
{
    if (Count <= 0 || FPosition >= Size())
        return 0;
    std::size_t n = std::min(static_cast<std::size_t>(Count), FData.size() - static_cast<std::size_t>(FPosition));
    std::memcpy(Buffer, FData.data() + FPosition, n);
    FPosition += static_cast<std::int64_t>(n);
    return static_cast<int>(n);
}

TFileStream::TFileStream(const std::string& FileName)
{
    // Not blocking: a named pipe in the site must not hold the thread; it is
    // refused below as no regular file.
    FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (FHandle >= 0 && (::fstat(FHandle, &info) != 0 || !S_ISREG(info.st_mode) ||
                         ::flock(FHandle, LOCK_SH | LOCK_NB) != 0)) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (FHandle < 0)
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno ? errno : EACCES));
    FSize = info.st_size;
    FModifiedTime = info.st_mtime;
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

int TFileStream::Read(void* Buffer, int Count)
{
    if (Count <= 0 || FPosition >= FSize)
        return 0;
    ssize_t n;
    do {
        // Never beyond the end: a file that grows meanwhile must not send more than announced.
        n = ::pread(FHandle, Buffer, static_cast<std::size_t>(std::min<std::int64_t>(Count, FSize - FPosition)),
                    FPosition);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    FPosition += n;
    return static_cast<int>(n);
}
