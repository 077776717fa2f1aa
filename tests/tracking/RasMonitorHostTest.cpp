#include "tests/support/FileOverlay.h"
#include "tests/support/TunLink.h"
#include "tracking/RasMonitor.h"

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

#if defined(__x86_64__)
constexpr unsigned OwnArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned OwnArchitecture = AUDIT_ARCH_AARCH64;
#endif

// From here on this process cannot open netlink sockets, as in a sandbox
// that hides the system's links.
bool ForbidNetlink()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, OwnArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// 0 when a monitor made without the link service refuses both switches.
int EnablingWithoutLinkService()
{
    if (!ForbidNetlink())
        return 2;
    TRasMonitor monitor;
    if (monitor.RasApiLoaded())
        return 3;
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
