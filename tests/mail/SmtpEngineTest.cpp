// The protocol engine against a scripted peer: reply lines, judgement,
// completion, failures and the composite requests.
#include "mail/SmtpProt.h"
#include "tests/mail/SmtpPeers.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

using namespace PeerStep;

namespace {

// Runs the real client against a peer that follows a script, then compares three views of the
// session: the lines the peer received, the client's state and messages, and the events in
// TClientLog. Sync calls return the outcome directly, while Start calls return once the request is
// under way, so the tests pump until a completion is logged. A composite such as opening a session
// or sending a mail logs one completion under its own request code, not one for each step. The
// peer must exist before the client, because the client takes its port from it.
const std::string Greeting = Say("220 peer.test ready");

// AuthType is left at its default, with which the sessions in these tests open with HELO alone.
std::unique_ptr<TSyncSmtpCli> ClientFor(const TScriptedPeer& Peer)
{
    auto client = std::make_unique<TSyncSmtpCli>();
    client->Host = "127.0.0.1";
    client->Port = Peer.Port();
    client->SignOn = "client.test";
    client->Timeout = 10;
    return client;
}

// The message of the exception that Call raises, "" when none.
std::string ErrorOf(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const std::exception& E) {
        return E.what();
    }
    // A call that returns normally gives the same result as an exception with an empty message, so
    // tests that expect a failure compare the text or check that it is not empty.
    return {};
}

bool Contains(const std::vector<std::string>& Lines, const std::string& Line)
{
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

// A loopback port that nothing listens on.
std::string ClosedPort()
{
    int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves port 0, which makes bind pick a free port; getsockname then tells
    // which one. The socket never listens and is closed, so a connection to that port is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(handle);
    return std::to_string(ntohs(address.sin_port));
}

using TDone = std::pair<TSmtpRequest, std::uint16_t>;
using TDones = std::vector<TDone>;

} // namespace

TEST(SmtpEngine, RepliesAreCutIntoLinesWhateverTheReadsAndJudgedOnTheirFinalLine)
{
    // The greeting is cut inside its code, with a pause between the parts; the HELO reply puts
    // three lines into one write; the last reply starts with an empty line.
    TScriptedPeer peer(Script({Raw("22"), Sleep(0.3), Raw("0 peer ready\r\n"), Read(),
        Raw("250-first\r\n250-second\r\n250 last\r\n"), Read(), Raw("\r\n250 fine\r\n"), Eof(10)}));
    auto client = ClientFor(peer);
    TClientLog log(*client);
    client->FromName = "a@b.test";

    EXPECT_TRUE(client->SyncConnect());
    EXPECT_TRUE(client->SyncHelo());
    EXPECT_TRUE(client->SyncMailFrom());
    ASSERT_TRUE(PumpUntil([&] { return log.Done.size() >= 3; }));
    // Pumps on after the third completion, so that a surplus one would show up in the comparison
    // below.
    PumpFor(100);

    EXPECT_EQ(log.Done, (TDones{{smtpRqConnect, 0}, {smtpRqHelo, 0}, {smtpRqMailFrom, 0}}));
    // The lines come out whole and without CR LF. The empty one is reported too, but it does not
    // end MAIL FROM: only "250 fine" does.
    EXPECT_EQ(log.Responses, (TLines{"220 peer ready", "250-first", "250-second", "250 last", "", "250 fine"}));
    for (const char* shown : {"< 250-first", "< 250-second", "< 250 last", "> HELO client.test"})
        EXPECT_TRUE(Contains(log.Display, shown)) << shown;
    EXPECT_EQ(log.SessionsConnected, 1);
    client->AbortSession();
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Lines(), (TLines{"HELO client.test", "MAIL FROM:<a@b.test>"}));
    EXPECT_TRUE(peer.ClientClosed());
}

TEST(SmtpEngine, RefusedGreetingClosesTheSessionAndEndsTheRequest)
{
    {
        TScriptedPeer peer(Script({Say("554 no service here"), Eof(10)}));
        auto client = ClientFor(peer);
        TClientLog log(*client);
        client->StartConnect();
        ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
        // A lone connect reports the closed session as its error code; the 554 survives only in
        // ErrorMessage.
        EXPECT_EQ(log.Done, (TDones{{smtpRqConnect, WSAEINTR}}));
        EXPECT_EQ(client->ErrorMessage(), "554 no service here");
        EXPECT_FALSE(client->Connected());
        EXPECT_EQ(client->State(), smtpReady);
        // The TCP connection was made, but a session counts as connected only after an accepted
        // greeting.
        EXPECT_EQ(log.SessionsConnected, 0);
        ASSERT_TRUE(peer.WaitDone());
        EXPECT_TRUE(peer.ClientClosed());
    }
    {
        TScriptedPeer peer(Script({Say("554 no service here"), Eof(10)}));
        auto client = ClientFor(peer);
        TClientLog log(*client);
        EXPECT_FALSE(client->SyncOpenSession());
        ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
        // The composite reports the server's reply code instead, unlike the lone connect above.
        EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, 554}}));
        EXPECT_EQ(client->ErrorMessage(), "554 no service here");
        ASSERT_TRUE(peer.WaitDone());
        EXPECT_TRUE(peer.Lines().empty()); // no HELO after the refusal
    }
}

TEST(SmtpEngine, EveryRecipientIsTriedAndTheFirstRefusalKept)
{
    // The first round refuses one recipient of two, the second round refuses both.
    TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Read(), Say("250 sender ok"), Read(),
        Say("550 5.1.1 no such user"), Read(), Say("250 recipient ok"), Read(), Say("250 sender ok"), Read(),
        Say("550 first refused"), Read(), Say("553 second refused"), Read(), Say("221 bye"), Eof(10)}));
    auto client = ClientFor(peer);
    TClientLog log(*client);
    client->FromName = "from@x.test";
    client->RcptName = {"first@x.test", "second@x.test"};

    ASSERT_TRUE(client->SyncOpenSession());
    EXPECT_TRUE(client->SyncMailFrom());
    // One accepted recipient is enough for success, yet the refusal of the other stays readable in
    // ErrorMessage.
    EXPECT_TRUE(client->SyncRcptTo());
    EXPECT_EQ(client->ErrorMessage(), "550 5.1.1 no such user");

    // All refused: no DATA, and the composite ends with the last refusal.
    EXPECT_FALSE(client->SyncMailTransaction());
    // The four completions are open, MAIL FROM, RCPT TO and the transaction.
    ASSERT_TRUE(PumpUntil([&] { return log.Done.size() >= 4; }));
    EXPECT_EQ(log.Done.back(), (TDone{smtpRqMailTransaction, 553}));
    // Code and text come from different replies: the completion carries 553 from the second
    // recipient, the message keeps 550 from the first.
    EXPECT_EQ(client->ErrorMessage(), "550 first refused");
    EXPECT_TRUE(client->SyncQuit());
    client->SyncAbortSession();

    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Lines(),
        (TLines{"HELO client.test", "MAIL FROM:<from@x.test>", "RCPT TO:<first@x.test>", "RCPT TO:<second@x.test>",
            "MAIL FROM:<from@x.test>", "RCPT TO:<first@x.test>", "RCPT TO:<second@x.test>", "QUIT"}));
}

TEST(SmtpEngine, QuitCompletesOnceWhenTheServerClosesRightAfter221)
{
    // The 221 reply and the close arrive almost together, and either could end the QUIT request.
    TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Read(), Say("221 bye"), Close()}));
    auto client = ClientFor(peer);
    TClientLog log(*client);
    ASSERT_TRUE(client->SyncOpenSession());
    EXPECT_TRUE(client->SyncQuit());
    ASSERT_TRUE(PumpUntil([&] { return log.SessionsClosed == 1; }));
    // The extra pumping gives a second completion, caused by the close, time to appear before the
    // count.
    PumpFor(200);

    int quits = 0;
    for (const TDone& done : log.Done)
        if (done.first == smtpRqQuit) {
            ++quits;
            EXPECT_EQ(done.second, 0);
        }
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(client->State(), smtpReady);
}

TEST(SmtpEngine, AbortSessionEndsACompositeWith426)
{
    // Waiting for the reply to HELO.
    {
        TScriptedPeer peer(Script({Greeting, Read(), Eof(10)}));
        auto client = ClientFor(peer);
        TClientLog log(*client);
        client->StartOpenSession();
        ASSERT_TRUE(PumpUntil([&] { return client->State() == smtpWaitingResponse; }));
        client->AbortSession();
        // The state is ready as soon as AbortSession returns, while the completion event is waited
        // for separately.
        EXPECT_EQ(client->State(), smtpReady);
        ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
        // 426 is the client's own code for an abort; the peer had not answered HELO at all.
        EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, 426}}));
        EXPECT_EQ(client->ErrorMessage(), "426 Operation aborted.");
        EXPECT_FALSE(client->Connected());
        ASSERT_TRUE(peer.WaitDone());
        EXPECT_TRUE(peer.ClientClosed());
    }
    // While the host name is looked up; the client then serves the next session.
    {
        TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Eof(10)}));
        auto client = ClientFor(peer);
        // A name instead of an address gives the session a lookup phase in which it can be
        // aborted.
        client->Host = "localhost";
        TClientLog log(*client);
        client->StartOpenSession();
        // Checked without pumping first, so the abort is certain to fall into the lookup.
        ASSERT_EQ(client->State(), smtpDnsLookup);
        client->AbortSession();
        ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
        EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, 426}}));
        EXPECT_EQ(client->ErrorMessage(), "426 Operation aborted.");

        // The same client and the same peer are used again. The single HELO in the peer's lines
        // shows that the aborted attempt sent nothing.
        EXPECT_TRUE(client->SyncOpenSession());
        EXPECT_TRUE(client->Connected());
        client->AbortSession();
        ASSERT_TRUE(peer.WaitDone());
        EXPECT_EQ(peer.Lines(), (TLines{"HELO client.test"}));
    }
}

TEST(SmtpEngine, ReplyLineLongerThanTheBufferFailsTheRequestAndDropsTheSession)
{
    struct TCase {
        // The limit counts the line end: 4093 characters plus CR LF make 4095 bytes and fit, 4094
        // make 4096 and do not. 20000 covers a line several times the size of the buffer.
        int Length; // of the reply line without CR LF
        bool Fits;
    };
    for (TCase c : {TCase{4093, true}, TCase{4094, false}, TCase{20000, false}}) {
        SCOPED_TRACE(c.Length);
        TScriptedPeer peer(Script({Greeting, Read(), Long(c.Length, "250 ", "\r\n"), Eof(10)}));
        auto client = ClientFor(peer);
        TClientLog log(*client);
        EXPECT_EQ(client->SyncOpenSession(), c.Fits);
        ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
        if (c.Fits) {
            EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, 0}}));
            // The longest line that fits arrives complete, with only its CR LF removed.
            EXPECT_EQ(log.Responses.back().size(), static_cast<std::size_t>(c.Length));
            client->AbortSession();
        } else {
            EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, 500}}));
            EXPECT_EQ(client->ErrorMessage(), "500 Reply line too long.");
            // The client has already dropped the connection here, so only the other branch needs
            // to abort.
            EXPECT_FALSE(client->Connected());
        }
        ASSERT_TRUE(peer.WaitDone());
        EXPECT_TRUE(peer.ClientClosed());
    }
}

// One write holds more than the reply buffer: the rest of it, still held
// by the socket when the session was dropped, is no greeting of the next.
TEST(SmtpEngine, SessionAfterAnOverlongReplyStartsWithNothingOfTheOld)
{
    // With CR LF the line has 5002 bytes, but at most 4095 fit, so about 907 are left over when
    // the session is dropped.
    TScriptedPeer overlong(Script({Greeting, Read(), Long(5000, "250 ", "\r\n"), Eof(10)}));
    auto client = ClientFor(overlong);
    EXPECT_FALSE(client->SyncOpenSession());
    EXPECT_EQ(client->ErrorMessage(), "500 Reply line too long.");
    ASSERT_TRUE(overlong.WaitDone());

    TScriptedPeer normal(Script({Greeting, Read(), Say("250 hello"), Read(), Say("221 bye"), Close()}));
    // The client must be the same object, since leftovers of the first session could only show up
    // in its next one.
    client->Port = normal.Port();
    // The log is attached after the first session, so its responses belong to the second alone.
    TClientLog log(*client);
    EXPECT_TRUE(client->SyncOpenSession());
    EXPECT_TRUE(client->SyncQuit());
    ASSERT_TRUE(normal.WaitDone());
    EXPECT_EQ(log.Responses, (TLines{"220 peer.test ready", "250 hello", "221 bye"}));
    EXPECT_EQ(normal.Lines(), (TLines{"HELO client.test", "QUIT"}));
}

TEST(SmtpEngine, ConnectionLostBeforeTheFinalReplyEndsTheRequestAndItsComposite)
{
    // 10004 is the value of WSAEINTR, the code used for a connection that ends before the request
    // does.
    const std::string lost = "(Winsock error #10004)";
    {
        // "250-hello" announces another line, so HELO has no final reply when the peer closes. The
        // positive code must not count as success.
        TScriptedPeer peer(Script({Greeting, Read(), Say("250-hello"), Close()}));
        auto client = ClientFor(peer);
        TClientLog log(*client);
        EXPECT_FALSE(client->SyncOpenSession());
        ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
        EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, WSAEINTR}}));
        EXPECT_EQ(client->ErrorMessage().rfind("500 ", 0), 0u) << client->ErrorMessage();
        EXPECT_TRUE(client->ErrorMessage().ends_with(lost)) << client->ErrorMessage();
        EXPECT_EQ(client->State(), smtpReady);
    }
    {
        TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Read(), Say("250 ok"), Read(), Say("250 ok"),
            Read(), Say("354 go ahead"), Read(3), Close()}));
        auto client = ClientFor(peer);
        TClientLog log(*client);
        client->RcptName = {"to@x.test"};
        // 500 lines of 200 characters make 100000 bytes, far more than the peer takes before it
        // closes, so the loss falls into the sending of the body.
        client->MailMessage.assign(500, std::string(200, 'b'));
        ASSERT_TRUE(client->SyncOpenSession());
        EXPECT_FALSE(client->SyncMailTransaction());
        ASSERT_TRUE(PumpUntil([&] { return log.Done.size() >= 2; }));
        // The completion code is the same whichever way the loss shows; only the error text
        // differs.
        EXPECT_EQ(log.Done.back(), (TDone{smtpRqMailTransaction, WSAEINTR}));
        // The peer closes with the body unread, so the loss shows either as
        // the end of its data or as the reset that answers the next write.
        const std::string reset = "(Winsock error #" + std::to_string(ECONNRESET) + ")";
        EXPECT_TRUE(client->ErrorMessage().ends_with(lost) || client->ErrorMessage().ends_with(reset))
            << client->ErrorMessage();
        EXPECT_EQ(client->State(), smtpReady);
    }
}

TEST(SmtpEngine, CompositeStepThatCannotStartEndsTheCompositeWith500)
{
    TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Read(), Say("250 sender ok"), Eof(10)}));
    auto client = ClientFor(peer);
    TClientLog log(*client);
    ASSERT_TRUE(client->SyncOpenSession());
    client->StartMailTransaction(); // MAIL FROM goes out; RCPT TO then has no recipient
    ASSERT_TRUE(PumpUntil([&] { return log.Done.size() >= 2; }));
    EXPECT_EQ(log.Done.back(), (TDone{smtpRqMailTransaction, 500}));
    // Inside a composite the exception of the failed step does not reach the caller: its text
    // becomes a 500 reply. Calling StartRcptTo directly raises it instead.
    EXPECT_EQ(client->ErrorMessage(), "500 SmtpException: RcptName list is empty");
    EXPECT_EQ(client->State(), smtpReady);
    // Failing to start a step ends the transaction but not the session.
    EXPECT_TRUE(client->Connected());
}

TEST(SmtpEngine, MisusedClientRaisesFromTheStartingCall)
{
    TSyncSmtpCli client;
    TClientLog log(client);
    EXPECT_EQ(ErrorOf([&] { client.StartHelo(); }), "SMTP component not connected");
    // The recipient list is checked before the connection, so this unconnected client complains
    // about the list.
    EXPECT_EQ(ErrorOf([&] { client.StartRcptTo(); }), "RcptName list is empty");
    EXPECT_EQ(ErrorOf([&] { client.StartMailTransaction(); }), "SMTP component not connected");
    // A start that raises before anything is under way leaves the client ready for the next
    // request.
    EXPECT_EQ(client.State(), smtpReady);

    // Nothing is left of the transaction that could not start: QUIT is a request of its own.
    client.StartQuit();
    ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
    // QUIT without a connection completes with success and sends no command.
    EXPECT_EQ(log.Done, (TDones{{smtpRqQuit, 0}}));
    EXPECT_TRUE(log.Commands.empty());

    // An empty Host: the socket's own exception, and the client stays busy until aborted.
    EXPECT_FALSE(ErrorOf([&] { client.StartConnect(); }).empty());
    // The request had already entered the lookup phase when the socket raised, so the state is not
    // reset and later requests are refused.
    EXPECT_EQ(client.State(), smtpDnsLookup);
    EXPECT_EQ(ErrorOf([&] { client.StartQuit(); }), "SMTP component not ready");
    // The Sync form returns false where the Start form raises.
    EXPECT_FALSE(client.SyncHelo());
    client.SyncAbortSession();
    EXPECT_EQ(client.State(), smtpReady);
}

TEST(SmtpEngine, ConnectedClientRefusesASecondSessionAndABusyOneAnyRequest)
{
    // The script reads the second HELO but never answers it, which keeps the client busy for the
    // checks below.
    TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Read(), Eof(10)}));
    auto client = ClientFor(peer);
    ASSERT_TRUE(client->SyncOpenSession());
    // The client is idle here, so the refusal comes from the open connection alone.
    EXPECT_EQ(ErrorOf([&] { client->StartOpenSession(); }), "SMTP component already connected");
    EXPECT_EQ(ErrorOf([&] { client->StartConnect(); }), "SMTP component already connected");
    client->StartHelo();
    // Now the pending HELO is the reason: being busy gives a different message from being
    // connected.
    EXPECT_EQ(ErrorOf([&] { client->StartMailTransaction(); }), "SMTP component not ready");
    EXPECT_EQ(ErrorOf([&] { client->StartRset(); }), "SMTP component not ready");
    client->AbortSession();
}

TEST(SmtpEngine, ValuesInCommandLinesAreBracketedTrimmedAndCannotBreakTheLine)
{
    TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Read(), Say("250 ok"), Read(), Say("250 ok"), Read(),
        Say("250 ok"), Read(), Say("250 ok"), Read(), Say("250 ok"), Eof(10)}));
    auto client = ClientFor(peer);
    // The line break is removed and the parts are joined, so the peer sees "HELO client.testRSET"
    // and no separate RSET command.
    client->SignOn = "client.test\r\nRSET";
    ASSERT_TRUE(client->SyncOpenSession());
    for (const char* from : {"Joe Bloggs <joe@x.test>", "  joe@x.test  ", "evil@x.test\r\nRSET"}) {
        client->FromName = from;
        EXPECT_TRUE(client->SyncMailFrom()) << from;
    }
    client->RcptName = {" to@x.test\r\nDATA "};
    EXPECT_TRUE(client->SyncRcptTo());
    // VRFY takes its value from HdrTo, not from RcptName, and sends it without brackets.
    client->HdrTo = "who@x.test";
    EXPECT_TRUE(client->SyncVrfy());
    client->AbortSession();
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Lines(),
        (TLines{"HELO client.testRSET", "MAIL FROM:Joe Bloggs <joe@x.test>", "MAIL FROM:<joe@x.test>",
            "MAIL FROM:<evil@x.testRSET>", "RCPT TO:<to@x.testDATA>", "VRFY who@x.test"}));
}

TEST(SmtpEngine, FailedLookupOrConnectEndsWithAPseudoReplyAndTheSocketError)
{
    struct TCase {
        std::string Host;
        std::string Port;
        std::uint16_t Error;
        std::string Text;
    };
    // The .invalid domain is reserved and never resolves, so the first case fails in the lookup.
    // The second needs no lookup and is refused at connect.
    for (const TCase& c : {TCase{"no-such-host.invalid", "25", WSAHOST_NOT_FOUND, SocketErrorDesc(WSAHOST_NOT_FOUND)},
             TCase{"127.0.0.1", ClosedPort(), ECONNREFUSED, SocketErrorDesc(ECONNREFUSED)}}) {
        SCOPED_TRACE(c.Host);
        TSyncSmtpCli client;
        TClientLog log(client);
        client.Host = c.Host;
        client.Port = c.Port;
        client.StartConnect();
        // The longer limit leaves room for a slow name lookup.
        ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }, 20000));
        EXPECT_EQ(log.Done, (TDones{{smtpRqConnect, c.Error}}));
        std::string expected = "500 " + c.Text + " (Winsock error #" + std::to_string(c.Error) + ")";
        // The client stores a reply of its own in the form of a server's, a 500 followed by the
        // error text and number, so callers read both kinds of failure in the same place.
        EXPECT_EQ(client.LastResponse(), expected);
        EXPECT_EQ(client.ErrorMessage(), expected);
        EXPECT_FALSE(client.Connected());

        EXPECT_FALSE(client.SyncOpenSession());
        ASSERT_TRUE(PumpUntil([&] { return log.Done.size() >= 2; }, 20000));
        // The composite reports 500, the code of that made-up reply, while the lone connect above
        // reported the socket error itself.
        EXPECT_EQ(log.Done.back(), (TDone{smtpRqOpenSession, 500}));
        EXPECT_EQ(client.State(), smtpReady);
    }
}
