// Which router addresses can take visitors, and how ports are named to the owner.
#include "tracking/PortMapper.h"

#include <gtest/gtest.h>

namespace {

TEST(PublicAddressTest, OnlyAddressesTheInternetCanReachArePublic)
{
    const struct {
        const char* Address;
        bool Public;
    } cases[] = {
        {"11.0.0.1", true},         {"203.0.114.1", true},     {"100.63.255.255", true}, {"100.128.0.0", true},
        {"172.15.255.255", true},   {"172.32.0.0", true},      {"192.169.0.1", true},    {"223.255.255.254", true},
        {"10.1.2.3", false},        {"100.64.0.1", false},     {"100.127.255.254", false}, {"172.16.0.1", false},
        {"172.31.255.255", false},  {"192.168.1.1", false},    {"127.0.0.1", false},     {"169.254.3.4", false},
        {"0.0.0.0", false},         {"192.0.2.7", false},      {"198.51.100.7", false},  {"203.0.113.7", false},
        {"198.18.0.1", false},      {"224.0.0.1", false},      {"255.255.255.255", false}, {"", false},
        {"2001:db8::1", false},     {"11.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPublicIPv4(c.Address), c.Public) << c.Address;
}

TEST(PortListTextTest, NamesOneTwoOrMorePorts)
{
    EXPECT_EQ(PortListText({80}), "port 80");
    EXPECT_EQ(PortListText({80, 443}), "ports 80 and 443");
    EXPECT_EQ(PortListText({80, 443, 8000}), "ports 80, 443 and 8000");
}

} // namespace
