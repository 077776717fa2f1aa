// The blocking client: the time limit, waiting without spinning, nested
// use, the application's end, and the mail copy against a real server.
#include "mail/SmtpProt.h"
#include "platform/ui/Application.h"
#include "platform/loop/Timer.h"
#include "tests/mail/SmtpPeers.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace PeerStep;

namespace {

const std::string Greeting = Say("220 peer.test ready");

// Timeout is in seconds, and 0 waits without a limit. The client comes back unconnected, so a test
// can still change its settings.
std::unique_ptr<TSyncSmtpCli> ClientFor(const TScriptedPeer& Peer, int Timeout)
{
    auto client = std::make_unique<TSyncSmtpCli>();
    client->Host = "127.0.0.1";
    client->Port = Peer.Port();
    client->SignOn = "client.test";
    client->Timeout = Timeout;
    client->MultiThreaded = true;
    return client;
}

using TDone = std::pair<TSmtpRequest, std::uint16_t>;
using TDones = std::vector<TDone>;

} // namespace

TEST(SmtpSync, SilentServerEndsTheWaitAtTheLimitWithoutSpinning)
{
    // The peer accepts the connection but never greets, and it holds on for 30 seconds, so only
    // the client's limit of 6 can end the wait.
    TScriptedPeer peer(Script({Eof(30)}));
    auto client = ClientFor(peer, 6);
    TClientLog log(*client);
    // Processor time is taken beside the clock: a wait that spins would use up to 6 seconds of it,
    // one that sleeps next to none, and the bound of 1.0 tells them apart.
    double cpuBefore = ProcessCpuSeconds();
    std::int64_t started = GetTickCount64();

    EXPECT_FALSE(client->SyncOpenSession());

    std::int64_t waited = GetTickCount64() - started;
    double cpu = ProcessCpuSeconds() - cpuBefore;
    EXPECT_GE(waited, 6000);
    EXPECT_LT(cpu, 1.0) << "the wait used the processor";
    EXPECT_EQ(client->ErrorMessage(), "426 Timeout");
    EXPECT_EQ(client->State(), smtpReady);
    EXPECT_FALSE(client->Connected());
    // The event need not have arrived when the blocking call returns, so the loop is pumped until
    // it has. The exact comparison then also rules out a second event.
    ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
    EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, 426}}));
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_TRUE(peer.ClientClosed());
}

TEST(SmtpSync, NoLimitWaitsForALateGreetingThatAOneSecondLimitGivesUpOn)
{
    struct TCase {
        int Timeout;
        bool Greeted;
    };
    // The greeting comes after 2.5 seconds: past the limit of 1, while 0 sets no limit and the
    // same greeting is accepted.
    for (TCase c : {TCase{1, false}, TCase{0, true}}) {
        SCOPED_TRACE(c.Timeout);
        TScriptedPeer peer(Script({Sleep(2.5), Greeting, Eof(10)}));
        auto client = ClientFor(peer, c.Timeout);
        EXPECT_EQ(client->SyncConnect(), c.Greeted);
        EXPECT_EQ(client->Connected(), c.Greeted);
        EXPECT_EQ(client->ErrorMessage(), c.Greeted ? "" : "426 Timeout");
        client->SyncAbortSession();
    }
}

TEST(SmtpSync, BodyThatKeepsFlowingOutlastsTheLimit)
{
    // The reads take the hello, MAIL FROM, RCPT TO and DATA; Data then takes the body up to its
    // closing dot.
    TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Read(), Say("250 ok"), Read(), Say("250 ok"), Read(),
        Say("354 go ahead"), Data(), Say("250 queued"), Eof(10)}));
    // The limit is 1 second. Four lines at 700 ms each take 2.8 seconds, so the transaction
    // succeeds only if the limit starts again as lines go out.
    auto client = ClientFor(peer, 1);
    client->OwnHeaders = true;
    client->RcptName = {"to@x.test"};
    client->OnGetData = [](TObject*, int LineNum, std::string& MsgLine, int, bool& More) {
        if (LineNum > 4) {
            More = false;
            return;
        }
        PumpFor(700); // the line is slow to come, but each comes within the limit
        MsgLine = "line " + std::to_string(LineNum);
    };
    std::int64_t started = GetTickCount64();
    ASSERT_TRUE(client->SyncOpenSession());
    EXPECT_TRUE(client->SyncMailTransaction()) << client->ErrorMessage();
    EXPECT_GT(GetTickCount64() - started, 2000);
    client->SyncAbortSession();
    ASSERT_TRUE(peer.WaitDone());
    std::vector<std::string> lines = peer.Lines();
    ASSERT_GE(lines.size(), 5u);
    // Only the end of the log is compared, since the commands come before it. The "." is the
    // client's end-of-body mark.
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 5, lines.end()), (TLines{"line 1", "line 2", "line 3", "line 4", "."}));
}

TEST(SmtpSync, CallsThatCannotStartReturnAtOnceAndLeaveTheErrorAlone)
{
    // This client was never connected, so the commands must be refused before anything is sent.
    // The empty command log shows that.
    TSyncSmtpCli client;
    TClientLog log(client);
    EXPECT_FALSE(client.SyncMailTransaction());
    EXPECT_FALSE(client.SyncRcptTo());
    EXPECT_FALSE(client.SyncHelo());
    EXPECT_TRUE(client.ErrorMessage().empty());
    EXPECT_TRUE(log.Commands.empty());
    EXPECT_TRUE(client.SyncQuit()); // nothing to quit, nothing failed
    EXPECT_TRUE(log.Commands.empty());

    client.Host = "127.0.0.1";
    client.Port = "1"; // nothing listens there
    EXPECT_FALSE(client.SyncOpenSession());
    std::string failure = client.ErrorMessage();
    EXPECT_EQ(failure.rfind("500 ", 0), 0u) << failure;
    // SyncQuit's result covers the error already recorded, not just the quitting, so the same call
    // that succeeded above now fails.
    EXPECT_FALSE(client.SyncQuit()); // the failure recorded before still counts
    EXPECT_FALSE(client.SyncMailTransaction());
    // The refused transaction must not overwrite the message that tells why the connection failed.
    EXPECT_EQ(client.ErrorMessage(), failure);
}

TEST(SmtpSync, NestedCallFindsTheClientBusyUntilItAbortsTheOuterSession)
{
    // Holding the greeting back for 1.5 seconds keeps the outer call waiting while the nested one
    // runs.
    TScriptedPeer peer(Script({Sleep(1.5), Greeting, Eof(10)}));
    auto client = ClientFor(peer, 10);
    // Starts as true, so the check below passes only if the nested call really returned false.
    bool nestedHelo = true;
    bool nestedRan = false;
    TMessageWindow other([&](TMessage&) {
        nestedRan = true;
        nestedHelo = client->SyncHelo();
        client->SyncAbortSession();
    });
    // Posted before the blocking call, the message is delivered by the loop which that call pumps,
    // so the handler runs inside SyncOpenSession.
    ASSERT_TRUE(PostMessage(other.Handle(), WM_USER + 7, 0, 0));

    std::int64_t started = GetTickCount64();
    EXPECT_FALSE(client->SyncOpenSession());
    EXPECT_LT(GetTickCount64() - started, 8000); // ended by the abort, not by the limit
    EXPECT_TRUE(nestedRan);
    EXPECT_FALSE(nestedHelo);
    EXPECT_EQ(client->ErrorMessage(), "426 Operation aborted.");
    EXPECT_EQ(client->State(), smtpReady);
}

// The end of the application is for good, so each case runs in a process of its own.
TEST(SmtpSync, ApplicationEndingDuringAWaitAbortsTheSession)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Both settings of MultiThreaded are tried, as the end of the application has to break the
    // wait in either.
    for (bool multiThreaded : {false, true}) {
        SCOPED_TRACE(multiThreaded);
        // Expectations failing in the child process would not reach this one, so the results are
        // folded into its exit code. With a time limit of 0 only Terminate, called after 300 ms,
        // can end the wait, yet the error still reads "426 Timeout".
        EXPECT_EXIT(
            {
                TScriptedPeer peer(Script({Eof(30)}));
                auto client = ClientFor(peer, 0);
                client->MultiThreaded = multiThreaded;
                TTimer quit;
                quit.SetInterval(300);
                quit.OnTimer = [](TObject*) { Application->Terminate(); };
                bool result = client->SyncOpenSession();
                bool ok = !result && client->ErrorMessage() == "426 Timeout" && client->State() == smtpReady
                    && !client->Connected() && peer.WaitDone() && peer.ClientClosed();
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(SmtpSync, MailCopyReachesARealServerIntact)
{
    // The server listens on port 25, which the client reaches by the service name "smtp". The
    // account goes unused because the client is set to no authentication.
    TSmtpServer server("unused", "unused");
    TSyncSmtpCli client;
    client.LocalAddr = "0.0.0.0";
    client.Port = "smtp";
    client.AuthType = smtpAuthNone;
    client.CharSet = "GB2312";
    client.SetContentType(smtpPlainText);
    client.Timeout = 15;
    client.MultiThreaded = true;
    client.Host = "127.0.0.1";
    client.FromName = "visitor@example.test";
    client.HdrFrom = "\xBF\xCD\xBB\xA7<visitor@example.test>";
    client.HdrTo = " Owner@Example.TEST ";
    client.HdrSubject = "\xBF\xCD\xBB\xA7";
    // Lines that start with a dot must arrive unchanged although a lone "." ends an SMTP body, and
    // the empty last line must survive. The literal is split before "127" because a hex escape
    // takes in all the hex digits after it.
    client.MailMessage = {"Name: Li", ".", "..two dots",
        "IP\xB5\xD8\xD6\xB7\xA3\xBA"
        "127.0.0.1",
        ""};

    if (client.Connected())
        client.SyncAbortSession();
    EXPECT_TRUE(client.SyncOpenSession()) << client.ErrorMessage();
    // The recipients can be set after the session is open, as they are first needed by the
    // transaction.
    client.RcptName = {"owner@example.test"};
    EXPECT_TRUE(client.SyncMailTransaction()) << client.ErrorMessage();
    EXPECT_TRUE(client.SyncQuit()) << client.ErrorMessage();
    client.SyncAbortSession();
    EXPECT_EQ(client.State(), smtpReady);

    // The envelope comes from FromName and RcptName. HdrTo shows only in the header, with its
    // spaces and capitals kept.
    EXPECT_EQ(server.Envelope(1), (TLines{"FROM visitor@example.test", "TO owner@example.test"}));
    std::string message = server.Message(1);
    std::vector<std::string> lines;
    // The text is cut at LF, so each line must still end in CR; it is checked, then taken off for
    // the comparison.
    for (const std::string& line : SplitLines(message)) {
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
        lines.push_back(line.substr(0, line.size() - 1));
    }
    // Seven header lines, the empty line and five body lines. The assertion also guards the access
    // to lines[6].
    ASSERT_EQ(lines.size(), 13u) << message;
    EXPECT_TRUE(std::regex_match(lines[6],
        std::regex("Date: [A-Z][a-z]{2}, [1-9][0-9]? [A-Z][a-z]{2} [0-9]{4} "
                   "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}")))
        << lines[6];
    // The date changes with every run, so its form is checked first and a fixed word takes its
    // place.
    lines[6] = "Date";
    EXPECT_EQ(lines,
        (TLines{"From: \xBF\xCD\xBB\xA7<visitor@example.test>", "To:  Owner@Example.TEST ", "Subject: \xBF\xCD\xBB\xA7",
            "Sender: \xBF\xCD\xBB\xA7<visitor@example.test>", "Mime-Version: 1.0",
            "Content-Type: text/plain; charset=\"GB2312\"", "Date", "", "Name: Li", ".", "..two dots",
            "IP\xB5\xD8\xD6\xB7\xA3\xBA"
            "127.0.0.1",
            ""}));
}
