// Time limits: the header block must be complete within the limit of the
// accept, a body may not stall, nor may a client stop taking the answer;
// each expiry aborts the connection without an answer and is reported.
#include "tests/server/HttpServerFixture.h"

#include <sys/socket.h>

#include <cerrno>

#include <memory>

namespace {

class TimeLimits : public THttpServerTest {
protected:
    std::vector<std::string> Expired; // the peer ports of the reported connections

    void SetUp() override
    {
        THttpServerTest::SetUp();
        Server->Timeout = 1;
        Server->OnTimeLimitPassed = [this](TObject* Sender, TObject* Client) {
            EXPECT_EQ(Sender, Server.get());
            auto* connection = static_cast<THttpConnection*>(Client);
            EXPECT_EQ(connection->State(), wsConnected) << "reported after the abort";
            EXPECT_EQ(connection->PeerAddr(), "127.0.0.1");
            Expired.push_back(connection->PeerPort());
        };
        // Forms take their body, as the program's handler does.
        Server->OnPostDocument = [](TObject*, TObject* Client, THttpGetFlag& Flags) {
            Flags = gfAcceptPostedData;
            static_cast<THttpConnection*>(Client)->SetLineMode(false);
        };
        Server->OnPostedData = [this](TObject*, TObject* Client, std::uint16_t) {
            auto* connection = static_cast<THttpConnection*>(Client);
            char block[256];
            int n = connection->Receive(block, sizeof block);
            if (n > 0)
                Body.append(block, static_cast<std::size_t>(n));
            THttpRequestState& request = connection->Request();
            if (request.HdrContentLength > 0 && Body.size() == static_cast<std::size_t>(request.HdrContentLength)) {
                request.DocStream = std::make_unique<TMemoryStream>("HTTP/1.0 200 OK\r\n\r\ntaken");
                connection->SendDocStream();
            }
        };
    }

    std::string Body;

    // Sends Piece every StepMs while the connection lasts, up to Count times;
    // returns the milliseconds until the server closed it (-1: still open).
    static std::int64_t Trickle(THttpTestClient& Client, const std::string& Piece, int StepMs, int Count)
    {
        const std::int64_t start = GetTickCount64();
        for (int i = 0; i < Count; ++i) {
            if (PumpClients({&Client}, [&] { return Client.PeerClosed(); }, StepMs))
                return GetTickCount64() - start;
            Client.Send(Piece);
        }
        return Client.WaitClosed(100) ? GetTickCount64() - start : -1;
    }

    std::string PortOf(const THttpTestClient& Client) const { return std::to_string(Client.LocalPort()); }
};

// Each stalled stage ends at the limit, with nothing sent back; bytes that
// bring it no nearer to its end do not put the limit off.
TEST_F(TimeLimits, EachStalledStageIsAbortedWithoutAnAnswerAtTheLimit)
{
    struct TCase {
        const char* Name;
        std::string Start;
        std::string Trickled; // sent every 300 ms
    };
    const TCase cases[] = {
        {"no byte at all", "", ""},
        {"request line unfinished", "GET /x.t", "x"},
        {"header lines one byte at a time", "GET /x.txt HTTP/1.0\r\n", "X"},
        {"header lines one line at a time", "GET /x.txt HTTP/1.0\r\n", "X-Slow: 1\r\n"},
        {"body stopped half-way", "POST /form HTTP/1.0\r\nContent-Length: 10\r\n\r\n12345", ""},
        {"body announced as 0", "POST /form HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "z"},
        {"body without a length", "POST /form HTTP/1.0\r\n\r\n", "z"},
        {"body with a length that does not parse", "POST /form HTTP/1.0\r\nContent-Length: ten\r\n\r\n", "z"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Expired.clear();
        THttpTestClient client(Port);
        const std::string port = PortOf(client);
        client.Send(c.Start);
        const std::int64_t closedAfter = Trickle(client, c.Trickled, 300, 12);
        EXPECT_GE(closedAfter, 600) << "closed before the limit";
        EXPECT_LE(closedAfter, 2500) << "not closed in time";
        EXPECT_EQ(Expired, std::vector<std::string>{port});
        EXPECT_EQ(client.Received(), "");
    }
}

// The wait for the first byte counts as part of the header block: bytes
// that come late do not start the limit afresh.
TEST_F(TimeLimits, TheLimitCountsFromTheAcceptNotFromTheFirstByte)
{
    THttpTestClient client(Port);
    const std::int64_t connected = GetTickCount64();
    PumpFor(900);
    EXPECT_TRUE(Expired.empty());
    client.Send("GET /x.t");
    ASSERT_TRUE(client.WaitClosed(3000));
    EXPECT_LE(GetTickCount64() - connected, 1600) << "the limit started again with the first byte";
    EXPECT_EQ(Expired, std::vector<std::string>{PortOf(client)});
    EXPECT_EQ(client.Received(), "");
}

// After an answer to a request that asks to keep the connection, the limit
// counts again: the connection does not stay for ever.
TEST_F(TimeLimits, AKeptConnectionEndsAtTheLimitAfterItsAnswer)
{
    THttpTestClient client(Port);
    client.Send("GET /x.txt HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    ASSERT_TRUE(client.WaitClosed()) << "the answer's end";
    EXPECT_EQ(ParseAnswer(client.Received()).Body, "text");
    EXPECT_TRUE(Expired.empty());
    EXPECT_TRUE(PumpUntil([&] { return Expired.size() == 1; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return Server->ClientCount() == 0; }, 1000));
}

// A client that keeps making progress keeps its connection past the limit.
TEST_F(TimeLimits, ProgressKeepsAConnectionPastTheLimit)
{
    THttpTestClient client(Port);
    client.Send("POST /form HTTP/1.0\r\nContent-Length: 7\r\n\r\n");
    EXPECT_EQ(Trickle(client, "b", 400, 6), -1) << "a steady body was cut off";
    client.Send("!");
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(Body, "bbbbbb!");
    EXPECT_EQ(ParseAnswer(client.Received()).Body, "taken");
    EXPECT_TRUE(Expired.empty());
}

// The answer: a client that takes nothing is aborted once the system holds
// all it will; one that takes the answer in pauses shorter than the limit
// gets all of it, however long that takes.
TEST_F(TimeLimits, AnAnswerTheClientStopsTakingIsAbortedOneTakenInPausesIsNot)
{
    const std::size_t size = 48 * 1024 * 1024;
    Site.Write("www/big.bin", std::string(size, 'b'));

    THttpTestClient idle(Port);
    idle.Reading = false;
    idle.Send("GET /big.bin HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(PumpUntil([&] { return !Expired.empty(); }, 6000));
    EXPECT_EQ(Expired, std::vector<std::string>{PortOf(idle)});
    EXPECT_EQ(idle.PendingError(), ECONNRESET);

    Expired.clear();
    THttpTestClient slow(Port);
    const int small = 64 * 1024;
    ::setsockopt(slow.Handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    slow.Reading = false;
    slow.Send("GET /big.bin HTTP/1.0\r\n\r\n");
    const std::int64_t start = GetTickCount64();
    int pauses = 0;
    while (!slow.PeerClosed() && GetTickCount64() - start < 60000) {
        PumpFor(600);
        ++pauses;
        slow.Reading = true;
        slow.Service();
        slow.Reading = false;
    }
    EXPECT_TRUE(slow.WaitClosed());
    EXPECT_GE(pauses, 3) << "the answer went out without a pause";
    EXPECT_EQ(ParseAnswer(slow.Received()).Body.size(), size);
    EXPECT_TRUE(Expired.empty());
}

TEST_F(TimeLimits, ZeroTurnsTheLimitsOff)
{
    Server->Timeout = 0;
    THttpTestClient client(Port);
    client.Send("GET /x.txt HTTP/1.0\r\n");
    EXPECT_FALSE(client.WaitClosed(2000));
    client.Send("\r\n");
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(ParseAnswer(client.Received()).Body, "text");
    EXPECT_TRUE(Expired.empty());
}

// Many connections, one list: they all end at their own limit, in the
// order they came, and the server serves meanwhile.
TEST_F(TimeLimits, ManyIdleConnectionsEndAtTheirLimitsWhileOthersAreServed)
{
    std::vector<std::unique_ptr<THttpTestClient>> idle;
    std::vector<std::string> ports;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<THttpTestClient>(Port));
        idle.back()->Send("GET /x.txt HTTP/1.0\r\n");
        ports.push_back(PortOf(*idle.back()));
        if (i == 100)
            PumpFor(300);
    }
    EXPECT_EQ(ParseAnswer(Exchange(Port, "GET /x.txt HTTP/1.0\r\n\r\n")).Body, "text");
    std::vector<THttpTestClient*> all;
    for (auto& client : idle)
        all.push_back(client.get());
    EXPECT_TRUE(PumpClients(all, [&] { return Expired.size() == idle.size(); }, 4000)) << Expired.size();
    EXPECT_EQ(Expired, ports);
    for (auto& client : idle)
        EXPECT_EQ(client->Received(), "");
}

} // namespace
