// AUTH: the three mechanisms on the wire, masked in the events, and the
// open composite's choice between HELO and EHLO + AUTH.
#include "mail/SmtpProt.h"
#include "tests/mail/SmtpPeers.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

using namespace PeerStep;

namespace {

// Opens SMTP sessions with different authentication types and compares what the server received
// with what the client reported in its events. One test logs in to TSmtpServer with right and
// wrong credentials; the others use a scripted peer, so that each reply is fixed and the exact
// lines can be checked. ClientFor builds the client, each test sets the credentials it needs, and
// TClientLog records the commands, display lines and completions.
const std::string Greeting = Say("220 peer.test ready");
// The hyphen after 250 marks a line with more to follow; the space in the second line ends the
// reply.
const std::string EhloReply = Raw("250-peer.test\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n");

std::unique_ptr<TSyncSmtpCli> ClientFor(const std::string& Port, TSmtpAuthType AuthType)
{
    auto client = std::make_unique<TSyncSmtpCli>();
    client->Host = "127.0.0.1";
    client->Port = Port;
    client->SignOn = "client.test";
    client->AuthType = AuthType;
    client->Timeout = 10;
    return client;
}

// Looks for each secret anywhere inside a line, so one embedded in a longer command is found too.
bool MentionsAny(const std::vector<std::string>& Lines, const std::vector<std::string>& Secrets)
{
    for (const std::string& line : Lines)
        for (const std::string& secret : Secrets)
            if (line.find(secret) != std::string::npos)
                return true;
    return false;
}

using TDone = std::pair<TSmtpRequest, std::uint16_t>;
using TDones = std::vector<TDone>;

} // namespace

TEST(SmtpAuth, PlainAndLoginLogInToARealServerWithTheCredentialsMaskedInTheEvents)
{
    TSmtpServer server("mailuser", "s3cret-pass");
    // FirstCommand is the command as the events show it. PLAIN carries its credentials on the AUTH
    // line, so they are masked there; LOGIN sends them in later lines, so its AUTH line appears
    // whole.
    struct TCase {
        TSmtpAuthType AuthType;
        std::string Password;
        std::string Mechanism;
        bool Accepted;
        std::string FirstCommand;
    };
    for (const TCase& c : {TCase{smtpAuthPlain, "s3cret-pass", "PLAIN", true, "AUTH PLAIN ********"},
             TCase{smtpAuthLogin, "s3cret-pass", "LOGIN", true, "AUTH LOGIN"},
             TCase{smtpAuthPlain, "wrong-pass", "PLAIN", false, "AUTH PLAIN ********"},
             TCase{smtpAuthLogin, "wrong-pass", "LOGIN", false, "AUTH LOGIN"}}) {
        SCOPED_TRACE(c.Mechanism + " " + c.Password);
        auto client = ClientFor("smtp", c.AuthType);
        TClientLog log(*client);
        client->Username = "mailuser";
        client->Password = c.Password;
        EXPECT_EQ(client->SyncOpenSession(), c.Accepted);
        // A refused login must leave the server's own 535 reply as the error; rfind with position
        // 0 tests only the start of the text.
        if (c.Accepted)
            EXPECT_TRUE(client->ErrorMessage().empty()) << client->ErrorMessage();
        else
            EXPECT_EQ(client->ErrorMessage().rfind("535", 0), 0u) << client->ErrorMessage();
        client->SyncQuit();
        client->SyncAbortSession();

        ASSERT_GE(log.Commands.size(), 2u);
        EXPECT_EQ(log.Commands[0], "EHLO client.test");
        EXPECT_EQ(log.Commands[1], c.FirstCommand);
        EXPECT_TRUE(std::find(log.Display.begin(), log.Display.end(), "> " + c.FirstCommand) != log.Display.end());
        // The base64 text leaves out the padding, so it also matches where the name is followed by
        // more bytes in the same encoded value.
        std::vector<std::string> secrets = {c.Password, "bWFpbHVzZXI" /* base64 of the user */};
        EXPECT_FALSE(MentionsAny(log.Commands, secrets));
        EXPECT_FALSE(MentionsAny(log.Display, secrets));
    }
    // The server's own record proves that the real credentials went over the wire and that only
    // the events were masked.
    EXPECT_EQ(server.Logins(),
        (TLines{"PLAIN mailuser ok", "LOGIN mailuser ok", "PLAIN mailuser failed", "LOGIN mailuser failed"}));
}

TEST(SmtpAuth, PlainCarriesTheUserNameTwiceWhenFromNameIsEmpty)
{
    TScriptedPeer peer(Script({Greeting, Read(), EhloReply, Read(), Say("235 welcome"), Eof(10)}));
    auto client = ClientFor(peer.Port(), smtpAuthPlain);
    // FromName stays empty, so the user name fills both identity fields of the PLAIN message.
    client->Username = "tim";
    client->Password = "secret";
    EXPECT_TRUE(client->SyncOpenSession());
    client->AbortSession();
    ASSERT_TRUE(peer.WaitDone());
    // PLAIN needs no challenge: the credentials go out with the AUTH command and the next reply
    // decides.
    EXPECT_EQ(peer.Lines(), (TLines{"EHLO client.test", "AUTH PLAIN dGltAHRpbQBzZWNyZXQ="}));
}

// The server sends a base64 challenge after 334, and the client answers with the user name and a
// digest of the challenge keyed with the password. A fixed challenge gives a fixed answer, which
// can be compared as text.
TEST(SmtpAuth, CramMd5AnswersTheChallengeOfTheRfcExample)
{
    TScriptedPeer peer(Script({Greeting, Read(), EhloReply, Read(),
        Say("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"), Read(), Say("235 welcome"), Eof(10)}));
    auto client = ClientFor(peer.Port(), smtpAuthCramMD5);
    TClientLog log(*client);
    client->Username = "tim";
    client->Password = "tanstaaftanstaaf";
    EXPECT_TRUE(client->SyncOpenSession());
    client->AbortSession();
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Lines(),
        (TLines{"EHLO client.test", "AUTH CRAM-MD5", "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"}));
    // The whole answer line is masked, while the peer's lines above hold the real one.
    EXPECT_EQ(log.Commands, (TLines{"EHLO client.test", "AUTH CRAM-MD5", "********"}));
}

TEST(SmtpAuth, MalformedCramMd5ChallengeFailsWith500)
{
    // The 334 reply has no challenge after its code, so there is nothing to compute a digest from.
    TScriptedPeer peer(Script({Greeting, Read(), EhloReply, Read(), Say("334 "), Eof(10)}));
    auto client = ClientFor(peer.Port(), smtpAuthCramMD5);
    TClientLog log(*client);
    EXPECT_FALSE(client->SyncOpenSession());
    ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
    // The 500 is made by the client itself; the server never sent a failure code.
    EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, 500}}));
    EXPECT_EQ(client->ErrorMessage(), "500 Malformed MD5 Challege: 334 ");
    client->AbortSession();
}

TEST(SmtpAuth, RefusedEhloFallsBackToHeloWithoutAuth)
{
    TScriptedPeer peer(
        Script({Greeting, Read(), Say("502 command not implemented"), Read(), Say("250 hello"), Eof(10)}));
    auto client = ClientFor(peer.Port(), smtpAuthLogin);
    TClientLog log(*client);
    client->Username = "tim";
    client->Password = "secret";
    EXPECT_TRUE(client->SyncOpenSession());
    ASSERT_TRUE(PumpUntil([&] { return !log.Done.empty(); }));
    EXPECT_EQ(log.Done, (TDones{{smtpRqOpenSession, 0}}));
    // The refusal of EHLO stays in ErrorMessage although the request completed with 0, so a
    // non-empty message alone does not mean failure.
    EXPECT_EQ(client->ErrorMessage(), "502 command not implemented");
    client->AbortSession();
    ASSERT_TRUE(peer.WaitDone());
    // With no accepted EHLO the composite skips AUTH and still opens the session, even though
    // credentials were set.
    EXPECT_EQ(peer.Lines(), (TLines{"EHLO client.test", "HELO client.test"}));
}

TEST(SmtpAuth, AuthNeedsAnAcceptedEhloAndAMechanism)
{
    TScriptedPeer peer(Script({Greeting, Read(), Say("250 hello"), Read(), Say("250 peer.test"), Eof(10)}));
    auto client = ClientFor(peer.Port(), smtpAuthNone);
    TClientLog log(*client);
    ASSERT_TRUE(client->SyncOpenSession()); // HELO only

    client->AuthType = smtpAuthPlain;
    // HELO was accepted, but only EHLO makes AUTH available. The failure is local: no AUTH line
    // reaches the peer.
    EXPECT_FALSE(client->SyncAuth());
    EXPECT_EQ(client->LastResponse(), "500 ESMTP not supported.");

    ASSERT_TRUE(client->SyncEhlo());
    client->AuthType = smtpAuthNone;
    // EHLO has now succeeded, so the missing mechanism is what stops this second attempt.
    EXPECT_FALSE(client->SyncAuth());
    EXPECT_EQ(client->LastResponse(), "500 No Authorization Type Selected.");

    // The four completions are open, AUTH, EHLO and AUTH, which puts the two failures at indexes 1
    // and 3.
    ASSERT_TRUE(PumpUntil([&] { return log.Done.size() >= 4; }));
    EXPECT_EQ(log.Done[1], (TDone{smtpRqAuth, 500}));
    EXPECT_EQ(log.Done[3], (TDone{smtpRqAuth, 500}));
    client->AbortSession();
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Lines(), (TLines{"HELO client.test", "EHLO client.test"}));
}
