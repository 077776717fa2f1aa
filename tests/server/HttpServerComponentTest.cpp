// The server component: start and stop, port changes, linger, errors, and
// the answers a handler chooses.
#include "tests/server/HttpServerFixture.h"

#include <sys/file.h>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

using HttpServerComponent = THttpServerTest;

namespace {

// Tells whether connecting fails, by the exception the client's constructor throws. A probe that
// does connect is destroyed on return, so it leaves no client object behind.
bool Refused(int Port)
{
    try {
        THttpTestClient probe(Port);
        return false;
    } catch (const std::runtime_error&) {
        return true;
    }
}

} // namespace

// The fixture has already started the server in SetUp. The first expectation sees that start, and
// the call in the body is the second one.
TEST_F(HttpServerComponent, StartTwiceDoesNothingTheSecondTime)
{
    EXPECT_EQ(Events, (std::vector<std::string>{"started"}));
    Server->Start();
    EXPECT_EQ(Events, (std::vector<std::string>{"started"}));
    EXPECT_EQ(Server->SrcVersion(), "1.06");
}

TEST_F(HttpServerComponent, PortChangeRestartsListeningAndOpenConnectionsGoOn)
{
    THttpTestClient open(Port);
    // The blank line is held back, so this request is still being read while the listening port
    // changes underneath it.
    open.Send("GET /x.txt HTTP/1.0\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Server->ClientCount() == 1; }));
    // Setting the port it already has must not restart the server, so no event is added.
    Server->SetPort(std::to_string(Port));
    EXPECT_EQ(Events, (std::vector<std::string>{"started"}));
    Server->SetPort("8082");
    // SetPort on a running server does the whole restart itself: "stopped" and then "started",
    // with no call to Stop or Start by the test.
    EXPECT_EQ(Events, (std::vector<std::string>{"started", "stopped", "started"}));
    EXPECT_TRUE(Refused(Port));
    EXPECT_EQ(Exchange(8082, "GET /x.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/plain", 4) + "text");
    // Completes the request begun before the restart. The answer comes over the connection that
    // was accepted on the old port, which shows that only listening was moved.
    open.Send("\r\n");
    ASSERT_TRUE(open.WaitClosed());
    EXPECT_EQ(open.Received(), FileHead("HTTP/1.0", "text/plain", 4) + "text");
    // A new address restarts listening in the same way as a new port, hence one more pair of
    // events.
    Server->SetAddr("127.0.0.1");
    EXPECT_EQ(Events, (std::vector<std::string>{"started", "stopped", "started", "stopped", "started"}));
    EXPECT_EQ(Server->SocketServer()->Addr, "127.0.0.1");
}

TEST_F(HttpServerComponent, StopAbortsEveryConnectionFromPostedMessages)
{
    std::vector<int> countsAtDisconnect;
    // Notes the client count as it stands inside the event, which fixes whether the connection is
    // still counted at that moment.
    Server->OnClientDisconnect = [&](TObject* Sender, TObject* Client, std::uint16_t Error) {
        EXPECT_EQ(Sender, Server.get());
        EXPECT_NE(dynamic_cast<THttpConnection*>(Client), nullptr);
        EXPECT_EQ(Error, 0);
        countsAtDisconnect.push_back(Server->ClientCount());
    };
    THttpTestClient a(Port), b(Port);
    a.Send("GET /x.txt HTTP/1.0\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Server->ClientCount() == 2; }));
    Server->Stop();
    EXPECT_EQ(Events, (std::vector<std::string>{"started", "stopped"}));
    // Stop returns before the connections are gone. They are aborted by messages that the pump has
    // yet to deliver, so both are still counted here.
    EXPECT_EQ(Server->ClientCount(), 2);
    ASSERT_TRUE(PumpClients({&a, &b}, [&] { return a.PeerClosed() && b.PeerClosed(); }));
    // An aborted connection is reset instead of closed in order, so the peer reads ECONNRESET and
    // not a plain end of data.
    EXPECT_EQ(a.PeerError(), ECONNRESET);
    EXPECT_EQ(b.PeerError(), ECONNRESET);
    ASSERT_TRUE(PumpUntil([&] { return Server->ClientCount() == 0; }));
    // The event comes before its connection leaves the count: 2 at the first disconnect, 1 at the
    // second.
    EXPECT_EQ(countsAtDisconnect, (std::vector<int>{2, 1}));
    // Stopping a stopped server does nothing, so the list of events stays as it was.
    Server->Stop();
    EXPECT_EQ(Events, (std::vector<std::string>{"started", "stopped"}));
    EXPECT_TRUE(Refused(Port));
}

TEST_F(HttpServerComponent, PortInUseRaisesTheSocketErrorAndStaysStopped)
{
    // A bare server beside the fixture's, set to the port that one is already listening on. It has
    // its own event list, so the two cannot be mixed up.
    THttpServer second;
    std::vector<std::string> events;
    second.OnServerStarted = [&](TObject*) { events.push_back("started"); };
    second.SetPort(std::to_string(Port));
    try {
        second.Start();
        FAIL() << "no error";
    } catch (const ESocketException& E) {
        // The text carries the number as well as the words. 98 is the value of EADDRINUSE on
        // Linux, so this expectation holds for that platform's numbering.
        EXPECT_EQ(std::string(E.what()), "Error 98 in function Bind\r\nAddress already in use");
        EXPECT_EQ(E.ErrorCode, EADDRINUSE);
    }
    // A start that fails at the bind must not announce itself: "started" belongs to a socket that
    // listens.
    EXPECT_TRUE(events.empty());
    EXPECT_NE(second.SocketServer()->State(), wsListening);
    // It may be started again once the port is free.
    Server->Stop();
    second.Start();
    EXPECT_EQ(events, (std::vector<std::string>{"started"}));
    // The 404 tells which server answers. The fixture's server would send x.txt with 200, while
    // the second one was given no document folder by this test. The 15 characters compared end
    // inside the words "Not Found".
    EXPECT_EQ(Exchange(Port, "GET /x.txt HTTP/1.0\r\n\r\n").substr(0, 15), "HTTP/1.0 404 No");
}

TEST_F(HttpServerComponent, UnusablePortOrAddressIsTheSocketsOwnMessage)
{
    // Frees port 8080 first. Otherwise the rows that use it could fail because the port is taken
    // and not because of the address under test.
    Server->Stop();
    const struct {
        const char* Port;
        const char* Addr;
        const char* Message;
    } cases[] = {
        {"", "0.0.0.0", "listen: invalid port ''"},
        {"99999", "0.0.0.0", "listen: invalid port '99999'"},
        {"8080", "", "listen: invalid address ''"},
        {"8080", "no.such.host", "listen: invalid address 'no.such.host'"},
    };
    // A new server for each row, so that no row inherits the port, address or failed state of the
    // one before.
    for (const auto& c : cases) {
        THttpServer server;
        server.SetPort(c.Port);
        server.SetAddr(c.Addr);
        try {
            server.Start();
            ADD_FAILURE() << "no error for " << c.Port << " " << c.Addr;
        } catch (const ESocketException& E) {
            EXPECT_EQ(std::string(E.what()), c.Message);
        }
    }
}

TEST_F(HttpServerComponent, LingerOffClosesGracefullyAndLingerOnWithZeroResets)
{
    // A zero timeout resets the connection only together with wsLingerOn. The wsLingerNoSet row
    // has the same zero and must still close gracefully, and wsLingerOff must not act on its
    // timeout of 1.
    const struct {
        TSocketLingerOnOff Mode;
        int Timeout;
        bool Reset;
    } cases[] = {
        {wsLingerOff, 1, false},
        {wsLingerNoSet, 0, false},
        {wsLingerOn, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        Server->LingerOnOff = c.Mode;
        Server->LingerTimeout = c.Timeout;
        THttpTestClient client(Port);
        client.Send("GET /x.txt HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(client.WaitClosed());
        // The answer is expected whole in all three modes, so even the reset must not cost the
        // client any of the data.
        EXPECT_EQ(client.Received(), FileHead("HTTP/1.0", "text/plain", 4) + "text");
        ASSERT_TRUE(PumpUntil([&] { return Server->ClientCount() == 0; }));
        // A reset may reach the client a little after the end of the data, so the pending error is
        // read after a short wait and not at once.
        PumpFor(50);
        // Linux reports a reset as EPIPE when the peer's end of data had already arrived and as
        // ECONNRESET otherwise. Which of them is seen depends on timing, so the check below takes
        // either.
        int error = client.PendingError();
        if (c.Reset)
            EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << error;
        else
            EXPECT_EQ(error, 0);
    }
}

TEST_F(HttpServerComponent, LingerTimeoutOutOfRangeFailsEveryAccept)
{
    Server->LingerOnOff = wsLingerOn;
    // One more than 16 bits can hold. The assignment itself raises nothing; the failure comes
    // later, when a connection is taken on.
    Server->LingerTimeout = 65536;
    THttpTestClient client(Port);
    // A connection that has sent nothing has no client to fail yet.
    client.Send("GET /x.txt HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), "");
    // The test does not call Stop. The "stopped" event comes from the server itself, which gives
    // up listening after the failure.
    EXPECT_EQ(Events, (std::vector<std::string>{"started", "stopped"}));
}

TEST_F(HttpServerComponent, HandlerExceptionAbortsOnlyThatConnection)
{
    // Replaces the fixture's recording handler, so Seen stays empty in this test. Paths other than
    // /boom fall through with the flag untouched and are served as usual.
    Server->OnGetDocument = [](TObject*, TObject* Client, THttpGetFlag&) {
        if (static_cast<THttpConnection*>(Client)->Request().Path == "/boom")
            throw std::runtime_error("handler failed");
    };
    THttpTestClient client(Port);
    client.Send("GET /boom HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), "");
    // The exception does not leave the message pump. It ends as a reset for this one client, and
    // the exchange that follows shows that the server still answers others.
    EXPECT_EQ(client.PeerError(), ECONNRESET);
    EXPECT_EQ(Exchange(Port, "GET /x.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/plain", 4) + "text");
}

TEST_F(HttpServerComponent, FileThatCannotBeOpenedIsNotFoundForGetAndAbortsHead)
{
    // A writer holds the file: it cannot be opened for sending.
    int writer = ::open(Site.PathOf("www/x.txt").c_str(), O_RDWR | O_CLOEXEC);
    // flock is advisory and does not by itself stop another open. The 404 below therefore depends
    // on the server heeding the lock when it opens the file.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    EXPECT_EQ(Exchange(Port, "GET /x.txt HTTP/1.0\r\n\r\n"), NotFoundAnswer("HTTP/1.0", "/x.txt"));
    // The same failure ends differently for HEAD: no 404 is sent, and the connection is reset with
    // nothing received.
    THttpTestClient head(Port);
    head.Send("HEAD /x.txt HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(head.WaitClosed());
    EXPECT_EQ(head.Received(), "");
    EXPECT_EQ(head.PeerError(), ECONNRESET);
    ::close(writer);
    // Closing the writer's descriptor released its lock, so the HEAD request that was just aborted
    // now gets its normal head.
    EXPECT_EQ(Exchange(Port, "HEAD /x.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/plain", 4));
}

TEST_F(HttpServerComponent, HandlerAnswersFromAStreamOrLeavesTheConnection)
{
    // A complete answer, status line and headers included, because a document stream is sent as it
    // stands and the server adds no head of its own.
    const std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + std::string(5000, 'p');
    // Picks one outcome by path, so that a single handler covers the flag values one after
    // another.
    Server->OnGetDocument = [&](TObject*, TObject* Client, THttpGetFlag& Flags) {
        auto* connection = static_cast<THttpConnection*>(Client);
        if (connection->Request().Path == "/stream") {
            connection->Request().DocStream = std::make_unique<TMemoryStream>(page);
            // Leaves the sending to the server, which takes DocStream once the handler has
            // returned.
            Flags = gfSendDocStream;
        } else if (connection->Request().Path == "/self") {
            connection->Request().DocStream = std::make_unique<TMemoryStream>(page);
            // With gfHandled the server leaves the answer to the handler, which is why
            // SendDocStream is called here. The client must receive the same bytes as for /stream.
            Flags = gfHandled;
            connection->SendDocStream();
        } else if (connection->Request().Path == "/nostream") {
            // Asks for a stream that was not supplied. The expected outcome is a connection that
            // ends without a single byte.
            Flags = gfSendDocStream;
        } else if (connection->Request().Path == "/refuse") {
            Flags = gfNotFound;
        } else if (connection->Request().Path == "/post-only") {
            // Accepting posted data makes no sense for a GET, and here too the connection ends
            // without an answer.
            Flags = gfAcceptPostedData;
        }
    };
    EXPECT_EQ(Exchange(Port, "GET /stream HTTP/1.0\r\n\r\n"), page);
    EXPECT_EQ(Exchange(Port, "GET /self HTTP/1.0\r\n\r\n"), page);
    EXPECT_EQ(Exchange(Port, "GET /nostream HTTP/1.0\r\n\r\n"), "");
    EXPECT_EQ(Exchange(Port, "GET /refuse HTTP/1.0\r\n\r\n"), NotFoundAnswer("HTTP/1.0", "/refuse"));
    EXPECT_EQ(Exchange(Port, "GET /post-only HTTP/1.0\r\n\r\n"), "");
    // A streamed answer to a keep-alive request leaves the connection open.
    THttpTestClient kept(Port);
    kept.Send("GET /stream HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    // This returns although the connection stays open, because the server shuts down its sending
    // side after the answer and the client sees the end of the data. The count of 1 afterwards
    // shows that the connection itself lives on.
    ASSERT_TRUE(kept.WaitClosed());
    EXPECT_EQ(kept.Received(), page);
    PumpFor(100);
    EXPECT_EQ(Server->ClientCount(), 1);
}

TEST_F(HttpServerComponent, AcceptedPostBodyArrivesThroughPostedData)
{
    std::string body;
    const std::string sent = "name=Li+Lei&email=a%2Cb\nsecond line\r\nrest";
    // Takes the body on and turns line mode off before any of it is read. The body has line ends
    // in its middle and none after "rest", so it has to arrive as raw bytes and not as lines.
    Server->OnPostDocument = [&](TObject*, TObject* Client, THttpGetFlag& Flags) {
        Flags = gfAcceptPostedData;
        static_cast<THttpConnection*>(Client)->SetLineMode(false);
    };
    Server->OnPostedData = [&](TObject* Sender, TObject* Client, std::uint16_t Error) {
        EXPECT_EQ(Sender, Server.get());
        EXPECT_EQ(Error, 0);
        auto* connection = static_cast<THttpConnection*>(Client);
        char buffer[7]; // small, so that the body comes in several pieces
        // One read of at most 7 bytes per event. What is left over must raise the event again: the
        // first 10 bytes need at least two events, for example 7 and then 3.
        int n = connection->Receive(buffer, sizeof buffer);
        if (n > 0)
            body.append(buffer, static_cast<std::size_t>(n));
        // The handler decides for itself when the body is complete, by comparing what it has
        // gathered with the announced length, here 41 bytes. Answering sooner would cut the body
        // short.
        if (static_cast<int>(body.size()) == connection->Request().HdrContentLength) {
            connection->Request().DocStream = 
                std::make_unique<TMemoryStream>(std::string("HTTP/1.0 200 OK\r\n\r\ngot it"));
            connection->SendDocStream();
        }
    };
    THttpTestClient client(Port);
    client.Send("POST /cgi-bin/cgifrm.exe HTTP/1.0\r\nContent-Length: " + std::to_string(sent.size()) +
                "\r\n\r\n" + sent.substr(0, 10));
    // Holds the rest back until the first 10 bytes have reached the handler, so the body really
    // comes in two deliveries with a pause between them.
    PumpClients({&client}, [&] { return body.size() == 10; });
    client.Send(sent.substr(10));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(body, sent);
    EXPECT_EQ(client.Received(), "HTTP/1.0 200 OK\r\n\r\ngot it");
}

TEST_F(HttpServerComponent, DerivedConnectionClassReactsWithoutAHandler)
{
    class TRedirectingConnection : public THttpConnection {
    public:
        using THttpConnection::THttpConnection;
        // Changes the document before calling the base method. The base raises OnGetDocument, so
        // the fixture's handler already sees the new name, and the same name decides which file is
        // sent.
        void DoGetDocument(THttpGetFlag& Flags) override
        {
            Request().Document = DocDir + "/empty.txt";
            THttpConnection::DoGetDocument(Flags);
        }
    };
    Server->Stop();
    // Set between Stop and Start, so that the connections accepted from then on are of the derived
    // class.
    Server->ClientClass = ClientClassOf<TRedirectingConnection>();
    Server->Start();
    EXPECT_EQ(Exchange(Port, "GET /x.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/plain", 0));
    ASSERT_EQ(Seen.size(), 1u);
    // The request named x.txt; the record holds empty.txt, so the override ran before the event.
    EXPECT_EQ(Seen[0].Document, Site.PathOf("www/empty.txt"));
}

TEST_F(HttpServerComponent, DestroyingTheComponentClosesItsConnections)
{
    THttpTestClient a(Port), b(Port);
    a.Send("GET /x.txt HTTP/1.0\r\n");
    // Waits until both connections are counted, so that the destructor has two of them to close.
    // One holds half a request and the other has sent nothing.
    ASSERT_TRUE(PumpUntil([&] { return Server->ClientCount() == 2; }));
    // Leaves Server null. ExpectNoClientLeft checks for that in TearDown and returns at once.
    Server.reset();
    ASSERT_TRUE(PumpClients({&a, &b}, [&] { return a.PeerClosed() && b.PeerClosed(); }));
    EXPECT_EQ(a.Received(), "");
    EXPECT_TRUE(Refused(Port));
    PumpFor(50); // what was posted to the sockets that are gone is dropped
}

// Connections that wait together are taken together, each named in its
// turn and each served, whether its request came with it, comes later or
// never comes.
TEST_F(HttpServerComponent, ConnectionsWaitingTogetherAreEachServed)
{
    // Gets one entry per OnClientConnect, in the order of the events. That order need not be the
    // order in which the clients connected.
    std::vector<std::string> names;
    Server->OnClientConnect = [&](TObject*, TObject* Client, std::uint16_t) {
        names.push_back(static_cast<THttpConnection*>(Client)->Name);
    };
    std::vector<std::unique_ptr<THttpTestClient>> early, late, idle;
    // Splits 60 connections by remainder into 20 that send at once, 20 that send later and 20 that
    // stay silent, interleaved so that the kinds alternate in the queue.
    for (int i = 0; i < 60; ++i) {
        auto client = std::make_unique<THttpTestClient>(Port);
        if (i % 3 == 0) {
            client->Send("GET /x.txt HTTP/1.0\r\n\r\n");
            early.push_back(std::move(client));
        } else {
            (i % 3 == 1 ? late : idle).push_back(std::move(client));
        }
    }
    std::vector<THttpTestClient*> all;
    for (auto* group : {&early, &late, &idle})
        for (auto& client : *group)
            all.push_back(client.get());
    auto closed = [](const std::vector<std::unique_ptr<THttpTestClient>>& Group) {
        return std::all_of(Group.begin(), Group.end(), [](const auto& c) { return c->PeerClosed(); });
    };
    // Once the 20 early ones are served and gone, 40 remain counted: the 20 late and the 20 idle.
    ASSERT_TRUE(PumpClients(all, [&] { return closed(early) && Server->ClientCount() == 40; }));
    EXPECT_EQ(names.size(), early.size()) << "a connection that has sent nothing is counted but has no client yet";
    for (auto& client : late)
        client->Send("GET /x.txt HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(PumpClients(all, [&] { return closed(late); }));
    for (auto* group : {&early, &late})
        for (auto& client : *group)
            EXPECT_EQ(client->Received(), FileHead("HTTP/1.0", "text/plain", 4) + "text");
    // Destroying the clients closes their connections without a request having been sent. The
    // server still has to notice and let go of them.
    idle.clear();
    ExpectNoClientLeft();
    // The idle connections are named as well by the time they have ended, which brings the sum to
    // 20 + 20 + 20.
    ASSERT_EQ(names.size(), 60u);
    // Names are numbered from 1 without gaps or repeats, following the order in which the clients
    // were announced.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], "Client" + std::to_string(i + 1));
    EXPECT_EQ(Server->SocketServer()->AcceptCount(), 60);
}
