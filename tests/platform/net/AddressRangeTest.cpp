// Which addresses the internet cannot reach.
#include "platform/net/AddressRange.h"

#include <gtest/gtest.h>

TEST(AddressRange, PrivateSharedLinkLocalUniqueLocalAndLoopbackAreNamedTheRestIsReachable)
{
    const struct {
        const char* Address;
        const char* Range;
    } cases[] = {
        {"10.0.0.1", "private (10.0.0.0/8)"},
        {"10.255.255.255", "private (10.0.0.0/8)"},
        {"172.16.0.1", "private (172.16.0.0/12)"},
        {"172.31.255.254", "private (172.16.0.0/12)"},
        {"192.168.77.5", "private (192.168.0.0/16)"},
        {"100.64.0.1", "shared (100.64.0.0/10)"},
        {"100.127.255.254", "shared (100.64.0.0/10)"},
        {"169.254.10.20", "link-local (169.254.0.0/16)"},
        {"127.0.0.1", "loopback (127.0.0.0/8)"},
        {"0.0.0.0", "unspecified (0.0.0.0/8)"},
        {"fe80::1", "link-local (fe80::/10)"},
        {"febf::1", "link-local (fe80::/10)"},
        {"fd12:3456::5", "unique-local (fc00::/7)"},
        {"fc00::1", "unique-local (fc00::/7)"},
        {"::1", "loopback (::1)"},
        {"::", "unspecified (::)"},
        {"::ffff:192.168.1.2", "private (192.168.0.0/16)"},
        // Just outside each range, and the test networks of the documentation.
        {"9.255.255.255", ""},
        {"11.0.0.0", ""},
        {"172.15.255.255", ""},
        {"172.32.0.0", ""},
        {"192.169.0.1", ""},
        {"100.63.255.255", ""},
        {"100.128.0.0", ""},
        {"169.253.0.1", ""},
        {"192.0.2.10", ""},
        {"203.0.113.7", ""},
        {"fec0::1", ""},
        {"fbff::1", ""},
        {"2001:db8::7", ""},
        {"::ffff:203.0.113.7", ""},
        // Text that is no address is left to whoever reads it.
        {"", ""},
        {"192.168.1", ""},
        {"home.example.net", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnreachableRangeOf(c.Address), c.Range) << c.Address;
}
