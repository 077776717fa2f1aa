/*
 * Reads a span of shared bytes, each stream keeping its own position.
 */
#include "server/SharedBytesStream.h"

#include <algorithm>
#include <cstring>

int TSharedBytesStream::Read(void* Buffer, int Count)
{
    // FSize is the span's end, not its length: SetSpan(4, 3) gives 7.
    const std::int64_t end = std::min<std::int64_t>(FSize, static_cast<std::int64_t>(FBytes->size()));
    if (Count <= 0 || FPosition < 0 || FPosition >= end)
        return 0;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(Count, end - FPosition));
    std::memcpy(Buffer, FBytes->data() + FPosition, n);
    FPosition += static_cast<std::int64_t>(n);
    return static_cast<int>(n);
}
