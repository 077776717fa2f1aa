// The addresses of the default route's interface, and the notices of
// changes, read from the system's own routing tables in the test's network
// namespace (veth pairs with both ends in it, so they reach nowhere).
#include "platform/net/LinkServiceRoutes.h"

#include "tests/support/Pump.h"
#include "tests/support/TunLink.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Gives each test two interfaces, lan0 and lan1, that are up but have no address or route yet, so
// whatever a test reads back comes from its own changes.
class DefaultRouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InPrivateNamespaces()) << "changes routes: run it through ctest, in its own namespaces";
        for (std::string name : {"lan0", "lan1"}) {
            ASSERT_TRUE(Ip("link add " + name + " type veth peer name " + name + "peer"));
            // No address of the kernel's own and a carrier already up, so
            // that no late notice of theirs reaches a test.
            ASSERT_TRUE(Ip("link set " + name + " addrgenmode none"));
            ASSERT_TRUE(Ip("link set " + name + "peer addrgenmode none"));
            // A veth end has a carrier only while its peer is up too, so both ends are raised.
            ASSERT_TRUE(Ip("link set " + name + "peer up"));
            ASSERT_TRUE(Ip("link set " + name + " up"));
        }
        for (std::string name : {"lan0", "lan1"})
            ASSERT_TRUE(PumpUntil([&] { return Running(name); }, 5000)) << name;
    }

    // The carrier is up once the kernel has the link running.
    static bool Running(const std::string& Name)
    {
        int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Zeroed first because std::string::copy writes no terminator; with at most IFNAMSIZ - 1
        // characters copied, the last byte stays zero.
        ifreq request{};
        Name.copy(request.ifr_name, IFNAMSIZ - 1);
        // A failed socket or ioctl counts as not running, so the caller's wait simply goes on
        // polling.
        bool running = probe >= 0 && ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING);
        if (probe >= 0)
            close(probe);
        return running;
    }

    void TearDown() override
    {
        // Deleting one end of a veth pair removes the other, and the addresses and routes on them
        // go too. The results are not checked, since TearDown also runs after a SetUp that failed
        // before the links were made.
        Ip("link del lan0");
        Ip("link del lan1");
    }
};

} // namespace

TEST_F(DefaultRouteTest, TheInterfaceOfTheBestDefaultRouteGivesTheAddresses)
{
    struct TStep {
        const char* Change;
        const char* IPv4;
        const char* IPv6;
    };
    const TStep steps[] = {
        {"addr add 192.0.2.10/24 dev lan0", "", ""},
        {"route add default dev lan0 metric 10", "192.0.2.10", ""},
        {"addr add 192.0.2.11/24 dev lan0", "192.0.2.10", ""},
        {"route replace default dev lan0 metric 10 src 192.0.2.11", "192.0.2.11", ""},
        {"addr add 198.51.100.5/24 dev lan1", "192.0.2.11", ""},
        {"route add default dev lan1 metric 20", "192.0.2.11", ""},
        {"route del default dev lan0 metric 10", "198.51.100.5", ""},
        {"-6 addr add fd00::5/64 dev lan1 nodad", "198.51.100.5", ""},
        {"-6 route add default dev lan1", "198.51.100.5", ""},
        {"-6 addr add 2001:db8::6/64 dev lan1 nodad preferred_lft 0", "198.51.100.5", ""},
        {"-6 addr add 2001:db8::5/64 dev lan1 nodad", "198.51.100.5", "2001:db8::5"},
        {"-6 addr add 2001:db8:1::7/64 dev lan0 nodad", "198.51.100.5", "2001:db8::5"},
        {"route del default dev lan1 metric 20", "", "2001:db8::5"},
    };
    for (const TStep& step : steps) {
        ASSERT_TRUE(Ip(step.Change)) << step.Change;
        TDefaultRouteAddresses addresses = DefaultRouteAddresses();
        EXPECT_EQ(addresses.IPv4, step.IPv4) << step.Change;
        EXPECT_EQ(addresses.IPv6, step.IPv6) << step.Change;
    }
}

TEST_F(DefaultRouteTest, ChangesAreToldAsTheSystemMakesThem)
{
    int notices = 0;
    TRouteChangeWatch watch([&] { ++notices; });
    // A quiet spell first: nothing done in SetUp may reach a watch made after it, or the counts
    // below would prove nothing.
    PumpFor(100);
    EXPECT_EQ(notices, 0);
    for (const char* change : {"addr add 192.0.2.10/24 dev lan0", "route add default dev lan0",
                               "-6 addr add 2001:db8::5/64 dev lan0 nodad", "link set lan1 down"}) {
        int before = notices;
        ASSERT_TRUE(Ip(change)) << change;
        // Waits for any increase rather than exactly one, as a single change may bring several
        // notices.
        EXPECT_TRUE(PumpUntil([&] { return notices > before; }, 2000)) << change;
    }
}
