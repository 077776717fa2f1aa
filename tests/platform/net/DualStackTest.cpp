/*
 * Listens on IPv4-form addresses and connects loopback clients of both families, to see who gets
 * in and how the peer's address is shown. The client side is a blocking connect on the same thread
 * as the loop, so the connection is first completed by the kernel and the accept handler runs
 * afterwards, when the test pumps. One test repeats this in a child process where IPv6 sockets
 * cannot be made.
 */
#include "platform/net/WSocket.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/DenySocketFamily.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

namespace {

// A blocking connect from a plain socket of the given family; the kernel
// completes it from the backlog while the loop has not run yet. -1 when refused.
int ConnectFrom(int Family, const char* Address, int Port)
{
    int handle = ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Large enough and aligned for either family's address; the length set below tells connect how
    // much of it counts.
    sockaddr_storage remote{};
    socklen_t length;
    if (Family == AF_INET6) {
        auto& remote6 = reinterpret_cast<sockaddr_in6&>(remote);
        remote6.sin6_family = AF_INET6;
        remote6.sin6_port = htons(static_cast<std::uint16_t>(Port));
        ::inet_pton(AF_INET6, Address, &remote6.sin6_addr);
        length = sizeof remote6;
    } else {
        auto& remote4 = reinterpret_cast<sockaddr_in&>(remote);
        remote4.sin_family = AF_INET;
        remote4.sin_port = htons(static_cast<std::uint16_t>(Port));
        ::inet_pton(AF_INET, Address, &remote4.sin_addr);
        length = sizeof remote4;
    }
    if (::connect(handle, reinterpret_cast<sockaddr*>(&remote), length) != 0) {
        ::close(handle);
        return -1;
    }
    // The caller owns the handle and closes it.
    return handle;
}

// A listening socket that keeps the peer address of the connection it accepts.
struct TPeerRecorder {
    TWSocket Listener;
    std::unique_ptr<TWSocket> Accepted;
    std::string PeerAddr;

    TPeerRecorder(const std::string& Addr, const std::string& Port)
    {
        Listener.Addr = Addr;
        Listener.Port = Port;
        Listener.OnSessionAvailable = [this](TObject*, std::uint16_t) {
            Accepted = std::make_unique<TWSocket>();
            Accepted->Dup(Listener.Accept());
            // Filled last, since a non-empty value is the sign PeerSeenFrom waits for.
            PeerAddr = Accepted->PeerAddr();
        };
        Listener.Listen();
    }

    // The peer address the server saw for a client of Family from Address;
    // "refused" when the connection could not be made.
    std::string PeerSeenFrom(int Family, const char* Address, int Port)
    {
        // Forgets the connection before, whose address would otherwise end the wait below at once.
        Accepted.reset();
        PeerAddr.clear();
        int client = ConnectFrom(Family, Address, Port);
        if (client < 0)
            return "refused";
        // If no accept comes in time, the empty string is returned and matches no expected
        // address.
        PumpUntil([&] { return !PeerAddr.empty(); });
        ::close(client);
        return PeerAddr;
    }
};

TEST(DualStack, AnyAddressTakesBothFamiliesAndShowsEachPeerInItsOwnForm)
{
    struct TCase {
        const char* Listen;
        int Family;
        const char* From;
        const char* Seen;
    };
    const TCase cases[] = {
        {"0.0.0.0", AF_INET6, "::1", "::1"},
        {"0.0.0.0", AF_INET, "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", AF_INET, "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", AF_INET6, "::1", "refused"},
    };
    // Each case has its own port, 7101 to 7104, so none depends on the port before being free
    // again.
    int port = 7101;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Listen) + " from " + c.From);
        TPeerRecorder server(c.Listen, std::to_string(port));
        EXPECT_EQ(server.PeerSeenFrom(c.Family, c.From, port), c.Seen);
        ++port;
    }
}

TEST(DualStack, BindErrorOnTheAnyAddressIsTheUsualOne)
{
    TPeerRecorder first("0.0.0.0", "7110");
    TWSocket second;
    // Addr is left at its default here, which must clash with the listener on 0.0.0.0.
    second.Port = "7110";
    try {
        second.Listen();
        FAIL() << "listening twice on one port must fail";
    } catch (const ESocketException& E) {
        // 98 is EADDRINUSE on Linux. The whole text is compared, line break included.
        EXPECT_EQ(E.Message, "Error 98 in function Bind\r\nAddress already in use");
    }
}

TEST(DualStack, WithoutIPv6TheAnyAddressListensOnIPv4Alone)
{
    // The denial is made in a child so that this process keeps IPv6 for its other tests. Each exit
    // code names the step that failed, and 0 means the IPv4 client was seen.
    int code = RunInChild([] {
        if (!DenySocketFamily(AF_INET6))
            return 2;
        // Makes sure the denial really works; otherwise the listener could use IPv6 and the test
        // would pass without trying the fallback.
        if (::socket(AF_INET6, SOCK_STREAM, 0) >= 0 || errno != EAFNOSUPPORT)
            return 3;
        try {
            TPeerRecorder server("0.0.0.0", "7111");
            if (server.Listener.State() != wsListening)
                return 4;
            return server.PeerSeenFrom(AF_INET, "127.0.0.1", 7111) == "127.0.0.1" ? 0 : 5;
        } catch (const std::exception&) {
            return 6;
        }
    });
    EXPECT_EQ(code, 0);
}

} // namespace
