/*
 * Repeats write until the buffer is out or an error ends it.
 */
#include "platform/sys/WriteWhole.h"

#include <unistd.h>

#include <cerrno>

int WriteWhole(int Handle, std::string_view Bytes)
{
    std::size_t written = 0;
    while (written < Bytes.size()) {
        ssize_t n = ::write(Handle, Bytes.data() + written, Bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return sets no errno, and passing on 0 would read as success.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}
