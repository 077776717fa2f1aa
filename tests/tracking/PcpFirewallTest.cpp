// PCP pinhole requests that end before a datagram goes, and one that finds
// no PCP server: each tells its outcome from the loop, never from the call.
#include "tracking/PortMapperPcp.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct TPcpCase {
    const char* What;
    std::function<void(TPcpFirewall&, TPcpFirewall::TDone)> Ask;
    std::string Refusal; // its start, for texts that end with the system's words
};

} // namespace

TEST(PcpFirewall, EveryRequestTellsItsOutcomeFromTheLoop)
{
    const TPcpCase cases[] = {
        {"closing a port never opened", [](TPcpFirewall& F, TPcpFirewall::TDone D) { F.Close(8080, D); }, ""},
        {"an address that is not IPv6",
         [](TPcpFirewall& F, TPcpFirewall::TDone D) { F.Open("192.168.1.10", "fe80::1%lo", 8080, 60, D); },
         "PCP: the address 192.168.1.10 or fe80::1%lo is not IPv6"},
        {"an address this PC does not have",
         [](TPcpFirewall& F, TPcpFirewall::TDone D) { F.Open("2001:db8::99", "::1", 8080, 60, D); },
         "PCP: Error 99 in function bind"},
        {"no PCP server on the router",
         [](TPcpFirewall& F, TPcpFirewall::TDone D) { F.Open("::1", "::1", 8080, 60, D); },
         "PCP: no PCP server on the router"},
    };
    for (const TPcpCase& c : cases) {
        SCOPED_TRACE(c.What);
        TPcpFirewall firewall;
        std::optional<std::string> refusal;
        c.Ask(firewall, [&](const std::string& Refusal) { refusal = Refusal; });
        EXPECT_FALSE(refusal.has_value());
        ASSERT_TRUE(PumpUntil([&] { return refusal.has_value(); }));
        EXPECT_EQ(refusal->substr(0, c.Refusal.size()), c.Refusal);
        EXPECT_EQ(c.Refusal.empty(), refusal->empty()) << *refusal;
    }
}
