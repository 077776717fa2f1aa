/*
 * Names the special range that an address in text form falls in, with an empty string for other
 * addresses and for text that does not parse. IPv4 addresses, plain or mapped into IPv6, go
 * through one table in host byte order; IPv6 ranges are tested on the address bytes.
 */
#include "platform/net/AddressRange.h"

#include <arpa/inet.h>

#include <cstdint>

namespace {

struct TRange {
    std::uint32_t Network;
    int PrefixLength;
    const char* Name;
};

std::string RangeOfIPv4(std::uint32_t Address)
{
    static const TRange ranges[] = {
        {0x0A000000, 8, "private (10.0.0.0/8)"},
        {0xAC100000, 12, "private (172.16.0.0/12)"},
        {0xC0A80000, 16, "private (192.168.0.0/16)"},
        {0x64400000, 10, "shared (100.64.0.0/10)"},
        {0xA9FE0000, 16, "link-local (169.254.0.0/16)"},
        {0x7F000000, 8, "loopback (127.0.0.0/8)"},
        {0x00000000, 8, "unspecified (0.0.0.0/8)"},
    };
    for (const TRange& range : ranges) {
        std::uint32_t mask = ~std::uint32_t{0} << (32 - range.PrefixLength);
        if ((Address & mask) == range.Network)
            return range.Name;
    }
    return std::string();
}

} // namespace

std::string UnreachableRangeOf(const std::string& Address)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, Address.c_str(), &v4) == 1)
        return RangeOfIPv4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, Address.c_str(), &v6) != 1)
        return std::string();
    const unsigned char* b = v6.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return RangeOfIPv4(std::uint32_t{b[12]} << 24 | std::uint32_t{b[13]} << 16 | std::uint32_t{b[14]} << 8 | b[15]);
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return "loopback (::1)";
    if (IN6_IS_ADDR_UNSPECIFIED(&v6))
        return "unspecified (::)";
    // Only the top ten bits count, so fe80 through febf match.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
        return "link-local (fe80::/10)";
    if ((b[0] & 0xFE) == 0xFC)
        return "unique-local (fc00::/7)";
    return std::string();
}
