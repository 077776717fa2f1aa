/*
 * Lists the addresses of the running interfaces from getifaddrs, and tells from a socket's own
 * bound address whether it is an IPv6 one.
 */
#include "platform/net/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Refuses the IPv6 scopes that end at the machine or the link, the unspecified and multicast
// addresses, and the old site-local range.
bool ReachableFromOutside(const in6_addr& Address)
{
    return !IN6_IS_ADDR_LINKLOCAL(&Address) && !IN6_IS_ADDR_LOOPBACK(&Address) && !IN6_IS_ADDR_MULTICAST(&Address) &&
           !IN6_IS_ADDR_UNSPECIFIED(&Address) && !IN6_IS_ADDR_SITELOCAL(&Address);
}

} // namespace

std::vector<TLocalAddress> LocalAddresses()
{
    std::vector<TLocalAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, so that test has to come
        // before the family is read.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            addresses.push_back({entry->ifa_name, text, false});
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            if (!ReachableFromOutside(address))
                continue;
            ::inet_ntop(AF_INET6, &address, text, sizeof text);
            addresses.push_back({entry->ifa_name, text, true});
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

// A negative Handle or a failed getsockname gives false; sockaddr_storage has room for the address
// of either family.
bool BoundToIPv6(int Handle)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return Handle >= 0 && ::getsockname(Handle, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_INET6;
}
