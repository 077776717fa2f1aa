// Host-name lookups of the socket against a DNS server that never answers.
#include "platform/net/WSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileOverlay.h"
#include "tests/support/Pump.h"
#include "tests/support/TunLink.h"

#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Takes the resolver's queries on 127.0.0.1:53 and answers none.
class TSilentDnsServer {
public:
    TSilentDnsServer()
    {
        FHandle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FBound = ::bind(FHandle, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~TSilentDnsServer() { ::close(FHandle); }
    bool Bound() const { return FBound; }

private:
    int FHandle = -1;
    bool FBound = false;
};

const char* const SlowResolver = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

// Sockets that go while their lookups wait, as at the end of the program;
// more lookups than the system runs at once, so that some still queue.
void LookUpAndGo(int Count)
{
    std::vector<std::unique_ptr<TWSocket>> sockets;
    for (int i = 0; i < Count; ++i) {
        sockets.push_back(std::make_unique<TWSocket>());
        sockets.back()->DnsLookup("mx" + std::to_string(i) + ".slow.test");
    }
}

TEST(WSocketLookup, SocketDestroyedDuringALookupLeavesNothingBehind)
{
    ASSERT_TRUE(InPrivateNamespaces()) << "mounts over /etc: run it through ctest, in its own namespaces";
    TSilentDnsServer dns;
    ASSERT_TRUE(dns.Bound());
    TFileOverlay resolver("/etc/resolv.conf", SlowResolver);
    ASSERT_TRUE(resolver.Mounted());
    LookUpAndGo(5);
    PumpFor(2500); // every answer has come by now
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// The program ends with lookups still waiting: the sanitizer's check at the
// child's exit fails its exit code if anything of them is left (but the
// system resolver's own buffer of a query cut off by the exit).
TEST(WSocketLookup, ProgramEndingDuringLookupsLeavesNothingBehind)
{
    if (std::getenv("LANTANA_LOOKUP_CHILD")) { // asks the parent's server
        LookUpAndGo(40);
        return;
    }
    ASSERT_TRUE(InPrivateNamespaces()) << "mounts over /etc: run it through ctest, in its own namespaces";
    TSilentDnsServer dns;
    ASSERT_TRUE(dns.Bound());
    TFileOverlay resolver("/etc/resolv.conf", SlowResolver);
    ASSERT_TRUE(resolver.Mounted());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string out = "/tmp/lantana-lookup-child-" + std::to_string(::getpid()) + ".out";
    TChildProcess child({"/proc/self/exe",
                         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                        out,
                        {"LANTANA_LOOKUP_CHILD=1", "LSAN_OPTIONS=suppressions=" LANTANA_SOURCE_DIR
                                                   "/tests/platform/net/resolver_at_exit.supp"});
    ASSERT_TRUE(child.WaitExit(60000));
    EXPECT_EQ(child.ExitCode(), 0) << ReadWholeFile(out);
    ::unlink(out.c_str());
}

} // namespace
