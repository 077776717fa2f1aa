/*
 * Opens a routing netlink socket and sends one request on it; on success the caller owns the
 * descriptor, reads the replies from it and closes it.
 */
#include "platform/net/RouteNetlink.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

int SendRouteRequest(std::uint16_t Type, std::uint16_t Flags, const void* Body, std::size_t BodySize)
{
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    // NLMSG_SPACE adds the header and rounds up to four bytes, so the division into 32-bit words
    // leaves no remainder.
    std::size_t size = NLMSG_SPACE(BodySize);
    std::vector<std::uint32_t> request(size / sizeof(std::uint32_t)); // aligned for the header
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = static_cast<std::uint32_t>(size);
    header->nlmsg_type = Type;
    header->nlmsg_flags = Flags;
    header->nlmsg_seq = 1;
    std::memcpy(NLMSG_DATA(header), Body, BodySize);
    if (send(fd, header, size, 0) == static_cast<ssize_t>(size))
        return fd;
    close(fd);
    return -1;
}
