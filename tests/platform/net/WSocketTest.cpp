/*
 * Exercises the event-driven socket over loopback: line mode, connect and bind errors, name
 * lookups, exceptions in handlers, held output and the reuse of one object for several sessions.
 * Servers follow one pattern: the listener's session handler calls Accept and passes the result to
 * Dup on another socket, which then carries the connection. Events come while the test pumps the
 * loop, except for the few that a call reports before it returns. Handlers record what they see in
 * locals or members captured by reference, and the test checks these afterwards.
 */
#include "platform/net/WSocket.h"
#include "tests/support/HttpTestClient.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void AimAtLoopback(TWSocket& Socket, const std::string& Port)
{
    Socket.Addr = "127.0.0.1";
    Socket.Port = Port;
}

// A listening socket that attaches each accepted connection to a socket of
// its own, in line mode, recording what it is offered.
struct TLineServer {
    TWSocket Listener;
    // Holds one connection; a further one would replace it and destroy the socket before.
    std::unique_ptr<TWSocket> Peer;
    std::vector<std::string> Lines;
    bool Closed = false;

    explicit TLineServer(const std::string& Port)
    {
        AimAtLoopback(Listener, Port);
        Listener.OnSessionAvailable = [this](TObject*, std::uint16_t) {
            Peer = std::make_unique<TWSocket>();
            Peer->LineEnd = "\n";
            Peer->SetLineMode(true);
            Peer->OnDataAvailable = [this](TObject*, std::uint16_t) { Lines.push_back(Peer->ReceiveText()); };
            Peer->OnSessionClosed = [this](TObject*, std::uint16_t) { Closed = true; };
            // Attached last, so that line mode and both handlers are in place before any data can
            // be offered.
            Peer->Dup(Listener.Accept());
        };
        Listener.Listen();
    }
};

// The line end is a bare line feed, so the carriage return stays in the second line. The last
// piece, "thr", has no line end and must still be offered, before the close is reported.
TEST(WSocket, LineModeOffersEachLineThenThePartialOneBeforeTheClose)
{
    TLineServer server("7001");
    TWSocket client;
    AimAtLoopback(client, "7001");
    bool connected = false;
    client.OnSessionConnected = [&](TObject*, std::uint16_t Error) {
        connected = Error == 0;
        client.SendText("one\ntwo\r\nthr");
        // Called right after the send, so the close must wait until the text has gone out.
        client.CloseLater();
    };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return server.Closed; }));
    EXPECT_TRUE(connected);
    EXPECT_EQ(server.Lines, (std::vector<std::string>{"one\n", "two\r\n", "thr"}));
    EXPECT_EQ(server.Peer->State(), wsClosed);
}

// The first line is 70005 bytes with its line end. What the socket drops is part of that line, not
// all of it: it must come out shorter yet still end in "tail", and the next line must be whole.
// The exact limit is not fixed here.
TEST(WSocket, LineLongerThanTheLimitIsDropped)
{
    TLineServer server("7002");
    TWSocket client;
    AimAtLoopback(client, "7002");
    client.OnSessionConnected = [&](TObject*, std::uint16_t) {
        client.SendText(std::string(70000, 'x') + "tail\nnext\n");
    };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return server.Lines.size() >= 2; }));
    EXPECT_EQ(server.Lines[0].substr(server.Lines[0].size() - 5), "tail\n");
    EXPECT_LT(server.Lines[0].size(), 70005u);
    EXPECT_EQ(server.Lines[1], "next\n");
}

// Nothing listens on port 7003, so the kernel refuses the connection. The owner hears of it twice,
// first as a failed connect and then as a close, both with the same error code.
TEST(WSocket, RefusedConnectReportsTheErrorThenTheClose)
{
    TWSocket client;
    AimAtLoopback(client, "7003");
    std::vector<std::string> events;
    client.OnSessionConnected = [&](TObject*, std::uint16_t Error) { events.push_back("connected " + std::to_string(Error)); };
    client.OnSessionClosed = [&](TObject*, std::uint16_t Error) { events.push_back("closed " + std::to_string(Error)); };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0], "connected " + std::to_string(ECONNREFUSED));
    EXPECT_EQ(events[1], "closed " + std::to_string(ECONNREFUSED));
    EXPECT_EQ(client.State(), wsClosed);
}

TEST(WSocket, ListeningOnAPortInUseRaisesTheBindError)
{
    TLineServer server("7004");
    TWSocket second;
    AimAtLoopback(second, "7004");
    try {
        second.Listen();
        FAIL() << "listening twice on one port must fail";
    } catch (const ESocketException& E) {
        EXPECT_EQ(E.Message, "Error 98 in function Bind\r\nAddress already in use");
    }
    // A failed Listen must leave the socket closed, not half set up.
    EXPECT_EQ(second.State(), wsClosed);
    TWSocket badPort;
    badPort.Port = "";
    EXPECT_THROW(badPort.Listen(), ESocketException);
}

TEST(WSocket, DataSentArrivesFromTheLoopNotFromInsideSend)
{
    TLineServer server("7005");
    TWSocket client;
    AimAtLoopback(client, "7005");
    // True just while SendText runs. Handlers and test share one thread, so a plain flag is enough
    // to tell whether the sent event fired from within the call.
    bool insideSend = false;
    int sentEvents = 0;
    bool firedInside = false;
    client.OnDataSent = [&](TObject*, std::uint16_t) {
        // Once set it stays set, so a later event from the loop cannot hide an early one.
        firedInside = firedInside || insideSend;
        ++sentEvents;
    };
    client.OnSessionConnected = [&](TObject*, std::uint16_t) {
        insideSend = true;
        client.SendText("hello\n");
        insideSend = false;
    };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return sentEvents == 1 && server.Lines.size() == 1; }));
    EXPECT_FALSE(firedInside);
    EXPECT_EQ(server.Lines[0], "hello\n");
}

TEST(WSocket, LookupOfADottedAddressIsReportedInsideTheCallAndANameLater)
{
    TWSocket socket;
    std::vector<std::uint16_t> results;
    socket.OnDnsLookupDone = [&](TObject*, std::uint16_t Error) { results.push_back(Error); };
    socket.DnsLookup("127.0.0.2");
    // Checked without pumping: for a dotted address the handler must have run before DnsLookup
    // returned.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(socket.DnsResult(), "127.0.0.2");

    socket.DnsLookup("localhost");
    // Still one result, because a name's answer needs the loop and nothing has pumped since the
    // call.
    EXPECT_EQ(results.size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(socket.DnsResult(), "127.0.0.1");

    socket.DnsLookup("localhost");
    socket.CancelDnsLookup();
    // Cancelling reports at once, inside the call, with WSAEINTR as the error. The pumping further
    // down gives the abandoned answer time to arrive and be ignored.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2], WSAEINTR);
    PumpFor(300);
    EXPECT_EQ(results.size(), 3u) << "a cancelled lookup reports nothing more";
}

TEST(WSocket, AConnectWithoutAnAddressLeavesTheNextLookupTheCallersOwn)
{
    TWSocket socket;
    int sessions = 0;
    std::vector<std::uint16_t> results;
    socket.OnSessionConnected = [&](TObject*, std::uint16_t) { ++sessions; };
    socket.OnDnsLookupDone = [&](TObject*, std::uint16_t Error) { results.push_back(Error); };
    socket.Addr = "";
    socket.Port = "7009";
    EXPECT_THROW(socket.Connect(), ESocketException);
    socket.DnsLookup("127.0.0.3");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(socket.DnsResult(), "127.0.0.3");
    EXPECT_EQ(socket.State(), wsClosed);
    PumpFor(100);
    EXPECT_EQ(sessions, 0);
}

TEST(WSocket, ASessionStartedDuringAConnectsLookupDropsItsAnswer)
{
    TWSocket socket;
    int connects = 0;
    int lookups = 0;
    socket.OnSessionConnected = [&](TObject*, std::uint16_t) { ++connects; };
    socket.OnDnsLookupDone = [&](TObject*, std::uint16_t) { ++lookups; };
    socket.Addr = "localhost";
    socket.Port = "7010";
    // Returns with the lookup of the name still open, as the loop has not run. Listen then puts
    // the same object to another use, and the late answer must neither connect it nor be reported
    // as a lookup of the caller's.
    socket.Connect();
    socket.Addr = "127.0.0.1";
    socket.Listen();
    PumpFor(300);
    EXPECT_EQ(socket.State(), wsListening);
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(lookups, 0);
}

TEST(WSocket, ExceptionInAHandlerAbortsTheSocketUnlessTheHandlerKeepsIt)
{
    TLineServer server("7006");
    // Without a handler nothing takes the connection; the kernel still completes it from the
    // backlog, which is all the client needs for its connected event.
    server.Listener.OnSessionAvailable = nullptr;
    TWSocket client;
    AimAtLoopback(client, "7006");
    std::string seen;
    client.OnSessionConnected = [&](TObject*, std::uint16_t) { throw Exception("boom"); };
    client.OnBgException = [&](TObject*, const std::exception& E, bool& CanClose) {
        seen = E.what();
        // Lets the socket abort after the exception, which is the close the test waits for.
        CanClose = true;
    };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return client.State() == wsClosed; }));
    EXPECT_EQ(seen, "boom");
}

// More than the loopback path holds for a reader with a small buffer.
const std::string Bulk = [] {
    std::string bytes(8 * 1024 * 1024, '\0');
    // The letters repeat every 23 bytes. As 23 shares no factor with a power of two, a lost or
    // repeated block of such a size shifts the pattern and shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}();

// Whatever the owner does after giving its bytes, the peer's half-close must not discard those
// still held. Each case stops the reader until bytes pile up, ends the peer's sending, then reads
// on and compares everything.
TEST(WSocket, PeerThatEndsItsSendingStillGetsEveryByteGivenToTheSocket)
{
    const struct {
        const char* Name;
        void (*End)(TWSocket&); // what the owner does once it has given the bytes
    } cases[] = {
        {"nothing more", [](TWSocket&) {}},
        {"close later", [](TWSocket& Socket) { Socket.CloseLater(); }},
        {"shut down sending", [](TWSocket& Socket) { Socket.ShutdownSend(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWSocket listener;
        AimAtLoopback(listener, "7007");
        std::unique_ptr<TWSocket> peer;
        bool closed = false;
        listener.OnSessionAvailable = [&](TObject*, std::uint16_t) {
            peer = std::make_unique<TWSocket>();
            peer->OnSessionClosed = [&](TObject*, std::uint16_t) { closed = true; };
            peer->Dup(listener.Accept());
            peer->SendText(Bulk);
            // Runs right after the send, while most of the 8 MiB is still held by the socket.
            c.End(*peer);
        };
        listener.Listen();
        THttpTestClient client(7007, 4096);
        // With the client not reading, the kernel's buffers fill and the rest has to stay in the
        // sending socket.
        client.Reading = false;
        ASSERT_TRUE(PumpUntil([&] { return peer != nullptr; }));
        PumpFor(200);
        ASSERT_GT(peer->BufferedByteCount(), 0u) << "the bytes must still wait in the socket";
        client.ShutdownWrite();
        PumpFor(200); // the end of the peer's sending is seen with bytes waiting
        client.Reading = true;
        ASSERT_TRUE(client.WaitClosed(20000));
        EXPECT_EQ(client.PeerError(), 0);
        EXPECT_EQ(client.Received().size(), Bulk.size());
        // Compared as a plain truth value, so a mismatch does not print megabytes of text; the
        // size check above gives the useful number.
        EXPECT_TRUE(client.Received() == Bulk);
        EXPECT_TRUE(closed);
    }
}

// The first session ends with bytes still held (its reader aborts after
// taking a few); the next session, accepted or connected, starts with none.
TEST(WSocket, NewSessionStartsWithNothingHeldFromTheOneBefore)
{
    TWSocket listener;
    AimAtLoopback(listener, "7008");
    // Accepted connections are kept here unattached, so each half of the test decides when and
    // whether a socket takes them over.
    std::vector<TAcceptedConnection> accepted;
    listener.OnSessionAvailable = [&](TObject*, std::uint16_t) { accepted.push_back(listener.Accept()); };
    listener.Listen();
    std::string firstRead;
    std::string secondRead;
    // Makes a handler for the given socket. The first read takes 10 of the 100 bytes sent and
    // aborts, leaving 90 unread; later reads are collected in secondRead, where any leftover would
    // appear ahead of "fresh".
    auto reader = [&](TWSocket& Socket) {
        return [&](TObject*, std::uint16_t) {
            char block[10];
            int n = Socket.Receive(block, sizeof block);
            if (n <= 0)
                return;
            if (firstRead.empty()) {
                firstRead.assign(block, static_cast<std::size_t>(n));
                Socket.Abort();
            } else {
                secondRead.append(block, static_cast<std::size_t>(n));
            }
        };
    };

    // Accepting: one socket object takes two connections in turn.
    {
        TWSocket server;
        server.OnDataAvailable = reader(server);
        THttpTestClient first(7008);
        ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 1; }));
        server.Dup(accepted[0]);
        first.Send(std::string(100, 'x'));
        ASSERT_TRUE(PumpUntil([&] { return server.State() == wsClosed; }));
        THttpTestClient second(7008);
        ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 2; }));
        // The same object as before, now closed by its own abort, takes the second connection.
        server.Dup(accepted[1]);
        second.Send("fresh");
        ASSERT_TRUE(PumpUntil([&] { return secondRead.size() >= 5; }));
        EXPECT_EQ(firstRead, std::string(10, 'x'));
        EXPECT_EQ(secondRead, "fresh");
    }

    // Connecting: one socket object connects twice.
    accepted.clear();
    // An empty firstRead makes the handler treat the next read as the first session again, so both
    // strings must be reset for this half.
    firstRead.clear();
    secondRead.clear();
    TWSocket client;
    AimAtLoopback(client, "7008");
    client.OnDataAvailable = reader(client);
    client.Connect();
    // Waits for both ends, since the accept and the client's connected event may come in either
    // order.
    ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 1 && client.State() == wsConnected; }));
    // Written straight to the accepted handle, as no socket object owns it in this half.
    ASSERT_EQ(::send(accepted[0].Handle, std::string(100, 'y').data(), 100, 0), 100);
    ASSERT_TRUE(PumpUntil([&] { return client.State() == wsClosed; }));
    client.Connect();
    // The first connection stays in the list, so the second makes two.
    ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 2 && client.State() == wsConnected; }));
    ASSERT_EQ(::send(accepted[1].Handle, "fresh", 5, 0), 5);
    ASSERT_TRUE(PumpUntil([&] { return secondRead.size() >= 5; }));
    EXPECT_EQ(firstRead, std::string(10, 'y'));
    EXPECT_EQ(secondRead, "fresh");
    // These handles were never passed to Dup, so the test has to close them itself.
    for (const TAcceptedConnection& connection : accepted)
        ::close(connection.Handle);
}

// Two connections wait; the accept step's first taker is gone before the
// step ends, so the step reads the second taker at its end, never the one
// that is gone.
TEST(WSocket, TakerGoneBeforeItsAcceptStepEndsLeavesTheStepToTheNext)
{
    TWSocket listener;
    listener.Addr = "127.0.0.1";
    listener.Port = "7011";
    std::unique_ptr<TWSocket> kept;
    std::string received;
    listener.OnSessionAvailable = [&](TObject*, std::uint16_t) {
        // Both connections are taken in the first call; later calls have nothing left to do.
        if (kept)
            return;
        auto gone = std::make_unique<TWSocket>();
        gone->Dup(listener.Accept());
        // Destroyed inside the listener's handler, while the accept step is still running. This
        // also drops the first connection, which is what first.WaitClosed sees below.
        gone.reset();
        kept = std::make_unique<TWSocket>();
        kept->OnDataAvailable = [&](TObject*, std::uint16_t) { received += kept->ReceiveText(); };
        kept->Dup(listener.Accept());
    };
    listener.Listen();
    THttpTestClient first(7011);
    THttpTestClient second(7011);
    first.Send("first");
    second.Send("second");
    // The second client's bytes are on their way before the wait for them starts.
    ASSERT_TRUE(second.WaitSent());
    ASSERT_TRUE(first.WaitClosed());
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= 6; }));
    // Exactly the second client's text: nothing of the first connection may reach the socket that
    // was kept.
    EXPECT_EQ(received, "second");
    EXPECT_EQ(listener.State(), wsListening);
}

} // namespace
