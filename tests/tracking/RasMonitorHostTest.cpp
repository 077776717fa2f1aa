/*
 * Checks the monitor in altered surroundings: with netlink sockets denied, and with the hosts and
 * resolver files replaced. The first check runs in the child process of an exit test, so the
 * denial does not reach the other tests. The second mounts over files in /etc and therefore
 * insists on private namespaces.
 */
#include "tests/support/DenySocketFamily.h"
#include "tests/support/FileOverlay.h"
#include "tests/support/TunLink.h"
#include "tracking/RasMonitor.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// 0 when a monitor made without the link service refuses both switches.
int EnablingWithoutLinkService()
{
    // The denial has to come before the monitor is made, as the monitor must already report the
    // service missing right after construction. Each failing step returns its own number, which
    // becomes the exit status.
    if (!DenySocketFamily(AF_NETLINK))
        return 2;
    TRasMonitor monitor;
    if (monitor.RasApiLoaded())
        return 3;
    // Switching off must raise the error too, although the monitor was never on.
    for (bool value : {true, false}) {
        try {
            monitor.SetEnabled(value);
            return 4;
        } catch (const ERasMonitorException& E) {
            if (E.Message != "RASAPI Not Loaded, unable to access RAS Functions")
                return 5;
        }
    }
    return monitor.Enabled() ? 6 : 0;
}

} // namespace

TEST(RasMonitorWithoutLinkService, EnablingRaisesTheError)
{
    EXPECT_EXIT(std::exit(EnablingWithoutLinkService()), ::testing::ExitedWithCode(0), "");
}

TEST(RasMonitorHost, LocalNameAndAddressAreReadAtCreation)
{
    ASSERT_TRUE(InPrivateNamespaces()) << "mounts over /etc: run it through ctest, in its own namespaces";
    char name[256] = {};
    ASSERT_EQ(gethostname(name, 255), 0);
    TFileOverlay resolver("/etc/resolv.conf", "nameserver 127.0.0.1\n"); // no lookup leaves the machine
    ASSERT_TRUE(resolver.Mounted());

    struct TCase {
        std::string Hosts;
        std::string Address;
    };
    // With two lines for the same name the first address counts; with none the address stays
    // empty.
    const TCase cases[] = {
        {"127.0.0.1 localhost\n192.0.2.7 " + std::string(name) + "\n192.0.2.8 " + name + "\n", "192.0.2.7"},
        {"127.0.0.1 localhost\n", ""},
    };
    for (const TCase& c : cases) {
        TFileOverlay hosts("/etc/hosts", c.Hosts);
        ASSERT_TRUE(hosts.Mounted());
        TRasMonitor monitor;
        EXPECT_EQ(monitor.LocalHost(), name);
        EXPECT_EQ(monitor.LocalIP(), c.Address) << c.Hosts;
    }
}
