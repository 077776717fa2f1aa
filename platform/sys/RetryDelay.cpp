/*
 * Lets an environment variable override a retry delay.
 */
#include "platform/sys/RetryDelay.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

int RetryDelaySeconds(int DefaultSeconds)
{
    const char* text = std::getenv("LANTANA_RETRY_SECONDS");
    if (!text || !*text)
        return DefaultSeconds;
    char* end = nullptr;
    errno = 0;
    long seconds = std::strtol(text, &end, 10);
    // With "5s" the parse stops at the "s", so the default stands; "0" is accepted.
    if (*end != '\0' || errno != 0 || seconds < 0 || seconds > INT_MAX)
        return DefaultSeconds;
    return static_cast<int>(seconds);
}
