/*
 * Turns a failed attempt to open a port into one message for the owner, with a remedy where the
 * error is a known one.
 */
#include "app/PortAdvice.h"

#include <cerrno>
#include <cstdlib>

std::string PortAdvice(const std::string& Port, int ErrorCode, const std::string& ExeName)
{
    std::string head = "Port " + Port + " cannot be opened";
    if (ErrorCode == EADDRINUSE)
        return head + ": another program uses it. Stop that program or choose another port.";
    char* end = nullptr;
    long number = std::strtol(Port.c_str(), &end, 10);
    // The end check refuses text such as "80x", which gets the plain sentence, as 0 and 1024 do.
    if ((ErrorCode == EACCES || ErrorCode == EPERM) && end && *end == '\0' && number > 0 && number < 1024)
        return head + ": ports below 1024 need a privilege. Choose a port of 1024 or more (such as 8080), "
                      "or give the program that privilege once:\r\nsudo setcap cap_net_bind_service=+ep " +
               ExeName;
    return head + ".";
}
