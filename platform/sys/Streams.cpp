/*
 * Reads bytes from memory or from a file opening that several streams may share. Each stream
 * advances its own position by what it delivered.
 */
#include "platform/sys/Streams.h"

#include <algorithm>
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
    : FFile(OpenSharedForReading(FileName)), FSize(FFile->Size)
{
}

int TFileStream::Read(void* Buffer, int Count)
{
    if (Count <= 0 || FPosition >= FSize)
        return 0;
    // With FSize 100 and FPosition 90, a Count of 64 asks for 10 bytes, keeping within a span.
    const int n = FFile->ReadAt(Buffer, static_cast<std::size_t>(std::min<std::int64_t>(Count, FSize - FPosition)),
                                FPosition);
    FPosition += n;
    return n;
}
