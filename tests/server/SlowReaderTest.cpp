// Readers that take a large answer a few bytes at a time hold no more than
// a bound of it unsent in the system, whatever buffer the system would give
// them; a reader that takes all it is given gets a larger bound each time.
#include "tests/server/HttpServerFixture.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

using SlowReader = THttpServerTest;

namespace {

struct TSystemSide {
    int Unsent = -1;
    int Bound = -1;
};

TSystemSide SystemSideOf(const TWSocket& Connection)
{
    TSystemSide side;
    ::ioctl(Connection.HSocket(), SIOCOUTQNSD, &side.Unsent);
    socklen_t length = sizeof side.Bound;
    ::getsockopt(Connection.HSocket(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &side.Bound, &length);
    return side;
}

} // namespace

TEST_F(SlowReader, HoldsItsBoundUnsentWhileOneThatTakesAllGetsMore)
{
    Site.WriteSparse("www/big.bin", 64LL * 1024 * 1024);
    const std::string request = "GET /big.bin HTTP/1.0\r\n\r\n";
    // Small windows, as a slow-read attack offers them.
    std::vector<std::unique_ptr<THttpTestClient>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(std::make_unique<THttpTestClient>(Port, 2048));
        stalled.back()->Reading = false;
        stalled.back()->Send(request);
    }
    THttpTestClient taking(Port, 64 * 1024);
    taking.Reading = false;
    taking.Send(request);
    for (int pause = 0; pause < 10; ++pause) {
        PumpFor(100);
        taking.Reading = true;
        taking.Service();
        taking.Reading = false;
    }
    PumpFor(300);

    ASSERT_EQ(Server->SocketServer()->ClientCount(), 5);
    int stalledSeen = 0;
    for (int i = 0; i < 5; ++i) {
        const TWSocketClient& connection = *Server->SocketServer()->GetClient(i);
        const TSystemSide side = SystemSideOf(connection);
        SCOPED_TRACE(connection.PeerPort());
        if (connection.PeerPort() == std::to_string(taking.LocalPort())) {
            EXPECT_GT(side.Bound, static_cast<int>(TWSocket::UnsentFloor)) << "the bound never grew";
            continue;
        }
        ++stalledSeen;
        EXPECT_EQ(side.Bound, static_cast<int>(TWSocket::UnsentFloor));
        // A write may pass the bound by what it had begun.
        EXPECT_GT(side.Unsent, 0);
        EXPECT_LE(side.Unsent, 2 * static_cast<int>(TWSocket::UnsentFloor));
    }
    EXPECT_EQ(stalledSeen, 4);
    for (auto& reader : stalled)
        reader->Close();
    taking.Close();
}
