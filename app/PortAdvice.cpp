/*
 * Picks the message for a port that did not open from the errno value, and for a refused
 * permission from the port number too; whatever fits neither case gets the plain sentence.
 */
#include "app/PortAdvice.h"
#include "platform/sys/Language.h"

#include <cerrno>
#include <cstdlib>

std::string PortAdvice(const std::string& Port, int ErrorCode, const std::string& ExeName)
{
    if (ErrorCode == EADDRINUSE)
        return Say("Port {} cannot be opened: another program uses it. Stop that program or choose another port.",
                   "端口 {} 无法打开：另一个程序正在使用它。请关闭那个程序，或者换一个端口。", {Port});
    char* end = nullptr;
    long number = std::strtol(Port.c_str(), &end, 10);
    // The whole text must be a number from 1 to 1023: "80" qualifies, while "80x" stops at the x
    // and "" gives 0.
    if ((ErrorCode == EACCES || ErrorCode == EPERM) && end && *end == '\0' && number > 0 && number < 1024)
        return Say("Port {} cannot be opened: ports below 1024 need a privilege. Choose a port of 1024 or more "
                   "(such as 8080), or give the program that privilege once:\r\nsudo setcap cap_net_bind_service=+ep {}",
                   "端口 {} 无法打开：1024 以下的端口需要特权。请选择 1024 或更大的端口（例如 8080），"
                   "或者一次性授予程序这项特权：\r\nsudo setcap cap_net_bind_service=+ep {}",
                   {Port, ExeName});
    return Say("Port {} cannot be opened.", "端口 {} 无法打开。", {Port});
}
