// STARTTLS: the handshake follows the 220, and nothing the peer sent in the
// clear behind it is taken as a reply.
#include "mail/SmtpProt.h"
#include "tests/mail/SmtpPeers.h"
#include "tests/support/Pump.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

TEST(SmtpTls, APlainReplyBehindTheGoAheadIsDroppedAndEhloIsAskedAgainUnderTls)
{
    // Declared before the peer so that it is destroyed after it: the folder holds the
    // certificates, the captured output and the peer's log.
    TScratchFolder folder;
    TTestCertificates certs = MakeTestCertificates(folder.Path());
    std::string out = folder.Path() + "/stdout";
    TChildProcess peer({"/usr/bin/python3", std::string(LANTANA_SOURCE_DIR) + "/tests/mail/starttls_peer.py",
                           folder.Path(), certs.CertFile, certs.KeyFile},
        out);
    std::string port;
    // The port is taken only once its line end has arrived, or half a number might be read. In
    // "READY 40123\n" the line end is at 11, so 11 - 0 - 6 gives the five digits.
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::string text = ReadWholeFile(out);
            std::size_t at = text.find("READY ");
            if (at == std::string::npos || text.find('\n', at) == std::string::npos)
                return false;
            port = text.substr(at + 6, text.find('\n', at) - at - 6);
            return true;
        },
        20000));

    TSmtpCli client;
    client.Host = "127.0.0.1";
    client.Port = port;
    client.SignOn = "client.test";
    client.TlsCaFile = certs.CaFile;
    TClientLog log(client);
    // Starts one request, then pumps until the log has grown by a completion and returns its code.
    // A request that stays silent for 10 seconds gives 0xffff, which no check accepts.
    auto run = [&](void (TCustomSmtpClient::*Request)()) {
        std::size_t before = log.Done.size();
        (client.*Request)();
        return PumpUntil([&] { return log.Done.size() > before; }, 10000) ? log.Done.back().second : 0xffff;
    };
    ASSERT_EQ(run(&TCustomSmtpClient::StartConnect), 0);
    ASSERT_EQ(run(&TCustomSmtpClient::StartEhlo), 0);
    EXPECT_FALSE(client.TlsActive());
    ASSERT_EQ(run(&TCustomSmtpClient::StartTls), 0) << client.ErrorMessage();
    EXPECT_TRUE(client.TlsActive());
    EXPECT_EQ(run(&TCustomSmtpClient::StartEhlo), 0) << client.ErrorMessage();
    // Had the forged plain reply been kept, it would have answered this second EHLO.
    EXPECT_EQ(client.LastResponse(), "250 fine");
    client.AbortSession();
    // The log is read only after the peer has ended, when it is complete.
    ASSERT_TRUE(peer.WaitExit(10000));
    EXPECT_EQ(SplitLines(ReadWholeFile(folder.Path() + "/log")), (std::vector<std::string>{"EHLO client.test", "D"}));
    for (const std::string& line : log.Responses)
        EXPECT_NE(line, "250 forged");
}
