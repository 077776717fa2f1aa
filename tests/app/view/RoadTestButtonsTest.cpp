// The settings window's test of each road against its real peer: a test
// copy through aiosmtpd, one update of the dynamic-DNS service now, and
// the certificate's state from pebble (the last order's error, then the
// issued certificate's expiry). No test holds the window while it runs.
#include "tests/app/view/SettingsFixture.h"

#include "acme/AcmeClient.h"
#include "app/SettingsForm.h"
#include "outbox/MailQueue.h"
#include "tests/mail/SmtpPeers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestCertificates.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

const std::string RoadPeers = LANTANA_SOURCE_DIR "/tests/app/view/road_peers.py";

class TRoadTestButtonsTest : public TSettingsTest {
protected:
    // Runs road_peers.py with Arguments until the test ends.
    void StartPeers(const std::vector<std::string>& Arguments)
    {
        std::vector<std::string> argv{"/usr/bin/python3", RoadPeers};
        argv.insert(argv.end(), Arguments.begin(), Arguments.end());
        FPeersOut = Folder.Path() + "/peers.out";
        Peers = std::make_unique<TChildProcess>(argv, FPeersOut);
        ASSERT_TRUE(PumpUntil([&] { return ReadWholeFile(FPeersOut).find("READY") != std::string::npos || !Peers->Running(); },
                              60000));
        ASSERT_TRUE(Peers->Running()) << ReadWholeFile(FPeersOut);
    }

    QString Shown(const char* Label) const { return Field<QLabel>(Label)->text(); }
    std::string Log() const { return Form->DisplayMemo->Lines().Text(); }

    TScratchFolder Folder;
    std::unique_ptr<TChildProcess> Peers;

private:
    std::string FPeersOut;
};

// Accepts connections into its queue and never answers them.
class TSilentServer {
public:
    explicit TSilentServer(int Port) : FSocket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(Port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        Ready = ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(FSocket, 4) == 0;
    }
    ~TSilentServer() { Close(); }
    // The connections waiting in its queue are reset.
    void Close()
    {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }
    bool Ready = false;

private:
    int FSocket;
};

} // namespace

TEST_F(TRoadTestButtonsTest, ATestCopyGoesToTheOwnerByThePagesRoadAndTellsItsOutcomeWithoutHoldingTheWindow)
{
    TSmtpServer relay("", "", 2525);
    TSilentServer silent(2527);
    ASSERT_TRUE(silent.Ready);
    WriteSettings("smtphost=127.0.0.1\nsmtpport=2526\nsmtptls=none\n");
    Open();
    OpenSettings();

    // A relay that never greets: the click returns at once, the window goes on.
    Type("SmtpPortEdit", "2527");
    Click(Field<QPushButton>("TestMailButton"));
    EXPECT_EQ(Shown("MailTestLabel"), "Sending…");
    EXPECT_FALSE(Field<QPushButton>("TestMailButton")->isEnabled());
    PumpFor(300);
    EXPECT_EQ(Shown("MailTestLabel"), "Sending…");
    silent.Close();
    ASSERT_TRUE(PumpUntil([&] { return Shown("MailTestLabel").startsWith("not sent: "); }, 20000))
        << Shown("MailTestLabel").toStdString();
    EXPECT_TRUE(PumpUntil([&] { return Field<QPushButton>("TestMailButton")->isEnabled(); }));
    EXPECT_NE(Log().find("Test copy to owner@localhost (127.0.0.1:2527): not sent: "), std::string::npos) << Log();

    Type("SmtpPortEdit", "2525");
    Click(Field<QPushButton>("TestMailButton"));
    ASSERT_TRUE(PumpUntil([&] { return Shown("MailTestLabel") == "sent"; }, 15000)) << Shown("MailTestLabel").toStdString();
    std::string message = relay.Message(1);
    EXPECT_NE(message.find("Subject: Lantana test copy"), std::string::npos) << message;
    EXPECT_NE(message.find("This is a test copy from Lantana."), std::string::npos) << message;
    EXPECT_EQ(relay.Envelope(1), (std::vector<std::string>{"FROM owner@localhost", "TO owner@localhost"}));
    EXPECT_NE(Log().find("Test copy to owner@localhost (127.0.0.1:2525): sent"), std::string::npos) << Log();
    // A test is no change of the settings: they wait for OK.
    EXPECT_EQ(Form->Settings.SmtpPort, "2526");
    EXPECT_EQ(Form->MailQueue1->PendingCount(), 0u);
}

TEST_F(TRoadTestButtonsTest, UpdateNowSendsOneUpdateOfTheCurrentAddressEvenWhenTheServiceHasItAlready)
{
    TTestCertificates certs = MakeTestCertificates(Folder.Path());
    const std::string requests = Folder.Path() + "/requests";
    StartPeers({"nic", certs.CertFile, certs.KeyFile, requests, "203.0.113.7"});
    WriteSettings("cafile=" + certs.CaFile + "\n");
    Open();
    OpenSettings();
    Type("DdnsUrlEdit", "https://127.0.0.1/nic/update");
    Type("DdnsHostEdit", "home.test");
    Type("DdnsUserEdit", "owner");
    Type("DdnsPassEdit", "secret");
    Type("IpCheckUrlEdit", "https://127.0.0.1/ip");
    Click(Field<QPushButton>("UpdateNowButton"));
    EXPECT_EQ(Shown("AddressTestLabel"), "Updating…");
    ASSERT_TRUE(PumpUntil([&] { return Shown("AddressTestLabel").contains("sent for home.test: good"); }, 20000))
        << Shown("AddressTestLabel").toStdString() << "\n" << Log();
    ASSERT_TRUE(PumpUntil([&] { return ReadWholeFile(requests).find("home.test 203.0.113.7\n") != std::string::npos; }));
    EXPECT_TRUE(PumpUntil([&] { return Find<QLabel>("AddressStatusLabel")->text().startsWith("Address: home.test → 203.0.113.7 (good, "); }))
        << Find<QLabel>("AddressStatusLabel")->text().toStdString();

    // The service has this address now: only the button sends it again.
    PumpFor(500);
    std::size_t before = SplitLines(ReadWholeFile(requests)).size();
    Click(Field<QPushButton>("UpdateNowButton"));
    EXPECT_TRUE(PumpUntil([&] { return SplitLines(ReadWholeFile(requests)).size() == before + 1; }, 20000))
        << ReadWholeFile(requests);
    EXPECT_TRUE(PumpUntil([&] { return Shown("AddressTestLabel").contains("sent for home.test: good"); }));
}

TEST_F(TRoadTestButtonsTest, CheckCertificateTellsTheLastOrdersErrorThenTheIssuedCertificatesExpiry)
{
    StartPeers({"acme", Folder.Path(), std::to_string(Port), "home.test"});
    WriteSettings("cafile=" + Folder.Path() + "/ca.pem\n");
    Open();
    OpenSettings();
    Check("AcmeCheckBox", true);
    Type("AcmeUrlEdit", "https://127.0.0.1:14000/dir");
    Type("AcmeHostsEdit", "nowhere.test"); // a name the authority cannot reach
    Type("TlsPortEdit", "8443");
    PressOk();
    ASSERT_FALSE(Dialog()->isVisible()) << ProblemOf("AcmeUrl").toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Form->Acme1->Status() == acRetrying; }, 60000)) << Log();

    OpenSettings();
    Click(Field<QPushButton>("CheckCertificateButton"));
    EXPECT_TRUE(Shown("CertificateTestLabel").startsWith("Certificate: no certificate yet; order failed"))
        << Shown("CertificateTestLabel").toStdString();
    EXPECT_NE(Field<QLabel>("CertificateTestLabel")->toolTip().toStdString().find("urn:ietf:params:acme:error"),
              std::string::npos)
        << Field<QLabel>("CertificateTestLabel")->toolTip().toStdString();

    Type("AcmeHostsEdit", "home.test");
    PressOk();
    ASSERT_TRUE(PumpUntil([&] { return Form->Acme1->CertificateInForce(); }, 60000)) << Log();
    OpenSettings();
    Click(Field<QPushButton>("CheckCertificateButton"));
    EXPECT_TRUE(Shown("CertificateTestLabel").startsWith("Certificate: valid until "))
        << Shown("CertificateTestLabel").toStdString();
    EXPECT_TRUE(PumpUntil([&] { return Find<QLabel>("HttpsStatusLabel")->text().startsWith("HTTPS: certificate valid until "); }))
        << Find<QLabel>("HttpsStatusLabel")->text().toStdString();
}
