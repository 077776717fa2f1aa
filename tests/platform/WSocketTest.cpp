/*
 * Drives sockets over loopback through their events, with each test pumping the message loop until
 * the event it waits for has come. The peer is a TLineServer: its listener hands an accepted
 * connection to a second socket in line mode, which records the lines and the close. Tests that
 * need a port each have their own, 7001 to 7006, so a socket of one cannot disturb another. Errors
 * on listening are thrown from the call itself, while those on connecting arrive as events.
 */
#include "platform/WSocket.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A listening socket that attaches each accepted connection to a socket of
// its own, in line mode, recording what it is offered.
struct TLineServer {
    TWSocket Listener;
    std::unique_ptr<TWSocket> Peer;
    std::vector<std::string> Lines;
    bool Closed = false;

    // The handlers keep a pointer to this object, so it must stay where it was built while its
    // sockets live. It serves one connection at a time: another would replace Peer.
    explicit TLineServer(const std::string& Port)
    {
        Listener.Addr = "127.0.0.1";
        Listener.Port = Port;
        Listener.OnSessionAvailable = [this](TObject*, std::uint16_t) {
            Peer = std::make_unique<TWSocket>();
            Peer->LineEnd = "\n";
            Peer->SetLineMode(true);
            Peer->OnDataAvailable = [this](TObject*, std::uint16_t) { Lines.push_back(Peer->ReceiveText()); };
            Peer->OnSessionClosed = [this](TObject*, std::uint16_t) { Closed = true; };
            // The line mode and the handlers are set before the connection is attached, so its
            // first bytes are already cut into lines and recorded.
            Peer->Dup(Listener.Accept());
        };
        Listener.Listen();
    }
};

TEST(WSocket, LineModeOffersEachLineThenThePartialOneBeforeTheClose)
{
    TLineServer server("7001");
    TWSocket client;
    client.Addr = "127.0.0.1";
    client.Port = "7001";
    bool connected = false;
    client.OnSessionConnected = [&](TObject*, std::uint16_t Error) {
        connected = Error == 0;
        client.SendText("one\ntwo\r\nthr");
        // The close is asked for right after the send, yet the queued text must still go out
        // first, the unfinished "thr" included.
        client.CloseLater();
    };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return server.Closed; }));
    EXPECT_TRUE(connected);
    // The line end is LF alone, so the CR of "two\r\n" stays in the line as an ordinary character.
    EXPECT_EQ(server.Lines, (std::vector<std::string>{"one\n", "two\r\n", "thr"}));
    EXPECT_EQ(server.Peer->State(), wsClosed);
}

TEST(WSocket, LineLongerThanTheLimitIsDropped)
{
    TLineServer server("7002");
    TWSocket client;
    client.Addr = "127.0.0.1";
    client.Port = "7002";
    client.OnSessionConnected = [&](TObject*, std::uint16_t) {
        client.SendText(std::string(70000, 'x') + "tail\nnext\n");
    };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return server.Lines.size() >= 2; }));
    EXPECT_EQ(server.Lines[0].substr(server.Lines[0].size() - 5), "tail\n");
    // 70000 bytes and "tail\n" make 70005, so a shorter line proves that part of it was dropped.
    // Its end and the line after it still arrive.
    EXPECT_LT(server.Lines[0].size(), 70005u);
    EXPECT_EQ(server.Lines[1], "next\n");
}

TEST(WSocket, RefusedConnectReportsTheErrorThenTheClose)
{
    TWSocket client;
    client.Addr = "127.0.0.1";
    client.Port = "7003";
    std::vector<std::string> events;
    client.OnSessionConnected = [&](TObject*, std::uint16_t Error) { events.push_back("connected " + std::to_string(Error)); };
    client.OnSessionClosed = [&](TObject*, std::uint16_t Error) { events.push_back("closed " + std::to_string(Error)); };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
    // A failed connect raises OnSessionConnected too, so a handler must look at Error before it
    // takes the session as open.
    EXPECT_EQ(events[0], "connected " + std::to_string(ECONNREFUSED));
    EXPECT_EQ(events[1], "closed " + std::to_string(ECONNREFUSED));
    EXPECT_EQ(client.State(), wsClosed);
}

TEST(WSocket, ListeningOnAPortInUseRaisesTheBindError)
{
    TLineServer server("7004");
    TWSocket second;
    second.Addr = "127.0.0.1";
    second.Port = "7004";
    try {
        second.Listen();
        FAIL() << "listening twice on one port must fail";
    } catch (const ESocketException& E) {
        // 98 is Linux's number for EADDRINUSE, so the expected text holds on that platform only.
        EXPECT_EQ(E.Message, "Error 98 in function Bind\r\nAddress already in use");
    }
    EXPECT_EQ(second.State(), wsClosed);
    TWSocket badPort;
    badPort.Port = "";
    EXPECT_THROW(badPort.Listen(), ESocketException);
}

TEST(WSocket, DataSentArrivesFromTheLoopNotFromInsideSend)
{
    TLineServer server("7005");
    TWSocket client;
    client.Addr = "127.0.0.1";
    client.Port = "7005";
    bool insideSend = false;
    int sentEvents = 0;
    bool firedInside = false;
    client.OnDataSent = [&](TObject*, std::uint16_t) {
        // Once set, the flag stays set, so a later event from the loop cannot hide one that fired
        // inside SendText.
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
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(socket.DnsResult(), "127.0.0.2");

    socket.DnsLookup("localhost");
    // Still one result: the name's answer is delivered only when the loop is pumped.
    EXPECT_EQ(results.size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(socket.DnsResult(), "127.0.0.1");

    socket.DnsLookup("localhost");
    socket.CancelDnsLookup();
    // The cancel reports WSAEINTR inside the call, with no pumping in between.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2], WSAEINTR);
    // Gives the cancelled lookup time to finish, so that a late answer would show up as a fourth
    // result.
    PumpFor(300);
    EXPECT_EQ(results.size(), 3u) << "a cancelled lookup reports nothing more";
}

TEST(WSocket, ExceptionInAHandlerAbortsTheSocketUnlessTheHandlerKeepsIt)
{
    TLineServer server("7006");
    // Nobody accepts the connection, but the system completes it from the listen queue, so the
    // client's handler still runs.
    server.Listener.OnSessionAvailable = nullptr;
    TWSocket client;
    client.Addr = "127.0.0.1";
    client.Port = "7006";
    std::string seen;
    client.OnSessionConnected = [&](TObject*, std::uint16_t) { throw Exception("boom"); };
    client.OnBgException = [&](TObject*, const std::exception& E, bool& CanClose) {
        seen = E.what();
        // Letting the socket close is what brings it to wsClosed, the state the wait below needs.
        CanClose = true;
    };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return client.State() == wsClosed; }));
    EXPECT_EQ(seen, "boom");
}

} // namespace
