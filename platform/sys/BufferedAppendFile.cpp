/*
 * Gathers appended text in memory and writes it to the file in batches. Append fills FPending,
 * then either flushes or arms the timer, whose tick calls Flush. Flush empties the buffer and
 * disarms the timer, so it does not tick while nothing waits.
 */
#include "platform/sys/BufferedAppendFile.h"

#include "platform/sys/WriteWhole.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int OpenForAppending(const std::string& FileName)
{
    // A link in the file's place would append visitors' text to another file.
    return ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

TBufferedAppendFile::TBufferedAppendFile(std::string FileName) : FFileName(std::move(FileName))
{
    FHandle = OpenForAppending(FFileName);
    if (FHandle < 0)
        throw EAppendFileError("Cannot open file \"" + FFileName + "\". " +
                               (errno == ELOOP ? "It is a symbolic link" : std::strerror(errno)));
    FFlushTimer.SetEnabled(false);
    FFlushTimer.SetInterval(1000);
    FFlushTimer.OnTimer = [this](TObject*) { Flush(); };
}

TBufferedAppendFile::~TBufferedAppendFile()
{
    Flush();
    ::close(FHandle);
}

void TBufferedAppendFile::Append(std::string_view Text)
{
    FPending.append(Text);
    // The size is tested after appending, so a single text of 64 KiB or more is written at once.
    if (FPending.size() >= FlushAt)
        Flush();
    else
        FFlushTimer.SetEnabled(true);
}

void TBufferedAppendFile::Flush()
{
    FFlushTimer.SetEnabled(false);
    // A full disk loses these lines rather than growing the memory without end.
    WriteWhole(FHandle, FPending);
    FPending.clear();
}

bool TBufferedAppendFile::Reopen()
{
    Flush();
    // The new handle is opened before the old one is closed, so a failure leaves FHandle usable.
    int handle = OpenForAppending(FFileName);
    if (handle < 0)
        return false;
    ::close(FHandle);
    FHandle = handle;
    return true;
}
