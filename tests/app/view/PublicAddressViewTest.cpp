// The router's word in the address panel: its public address and whether
// it maps the ports, from a real miniupnpd in a home network of namespaces
// (tests/support/home_network).
#include "tests/app/view/WindowFixture.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/Pump.h"

#include <QLabel>
#include <QPushButton>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

const std::string HomeNetwork = LANTANA_SOURCE_DIR "/tests/support/home_network";

class TPublicAddressViewTest : public TWindowTest {
protected:
    void SetUp() override { ASSERT_EQ(std::system((HomeNetwork + " up " + Wan + " " + Visitor).c_str()), 0); }

    void TearDown() override
    {
        Form.reset();
        View.reset();
        if (RouterPid > 0)
            ::kill(RouterPid, SIGTERM);
        PumpFor(200);
        EXPECT_EQ(std::system((HomeNetwork + " down").c_str()), 0);
    }

    void StartRouter()
    {
        const std::string config = Home.Root + "/miniupnpd.conf";
        RouterLog = Home.Root + "/miniupnpd.log";
        std::ofstream(config) << "ext_ifname=wan0\nlistening_ip=lan0\nhttp_port=5000\n"
                                 "enable_natpmp=yes\nenable_upnp=yes\nsecure_mode=yes\n"
                                 "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
                                 "allow 80 192.168.1.0/24 1024-65535\nallow 1024-65535 192.168.1.0/24 1024-65535\n"
                                 "deny 0-65535 0.0.0.0/0 0-65535\n";
        FILE* started = ::popen((HomeNetwork + " router " + config + " " + RouterLog).c_str(), "r");
        ASSERT_NE(started, nullptr);
        ASSERT_EQ(std::fscanf(started, "%d", &RouterPid), 1);
        ::pclose(started);
        ASSERT_TRUE(PumpUntil([&] { return ReadWholeFile(RouterLog).find("HTTP listening on port") != std::string::npos; }))
            << ReadWholeFile(RouterLog);
    }

    QLabel* PublicAddress() { return Find<QLabel>("PublicAddressLabel"); }

    std::string Wan = "11.0.0.1";
    std::string Visitor = "11.0.0.2";
    int RouterPid = -1;
    std::string RouterLog;
};

// A provider's NAT in front of the router: its WAN address is shared.
class TProviderNatViewTest : public TPublicAddressViewTest {
protected:
    TProviderNatViewTest()
    {
        Wan = "100.64.0.1";
        Visitor = "100.64.0.2";
    }
};

TEST_F(TPublicAddressViewTest, ShowsTheRoutersPublicAddressWhileItMapsThePorts)
{
    StartRouter();
    WriteSettings("portmap=on\n");
    Open();
    EXPECT_TRUE(PumpUntil([&] { return PublicAddress()->text() == "public: 11.0.0.1, ports mapped"; }, 10000))
        << PublicAddress()->text().toStdString();
    EXPECT_FALSE(PublicAddress()->isHidden());

    Click(Find<QPushButton>("StopButton"));
    EXPECT_TRUE(PumpUntil([&] { return PublicAddress()->isHidden(); }));
}

TEST_F(TPublicAddressViewTest, TellsWhyNothingIsMappedWhenNoRouterAnswers)
{
    WriteSettings("portmap=on\n");
    Open();
    EXPECT_TRUE(PumpUntil([&] { return PublicAddress()->text() == "not mapped: no router answered"; }, 10000))
        << PublicAddress()->text().toStdString();
    EXPECT_FALSE(PublicAddress()->isHidden());
}

TEST_F(TProviderNatViewTest, TellsThatNothingIsMappedBehindTheProvidersNat)
{
    StartRouter();
    WriteSettings("portmap=on\n");
    Open();
    EXPECT_TRUE(PumpUntil([&] { return PublicAddress()->text() == "not mapped: behind the provider's NAT"; }, 10000))
        << PublicAddress()->text().toStdString();
    EXPECT_FALSE(PublicAddress()->isHidden());
}

TEST_F(TPublicAddressViewTest, StaysHiddenWithPortMappingOff)
{
    StartRouter();
    Open();
    PumpFor(1000);
    EXPECT_TRUE(PublicAddress()->isHidden());
    EXPECT_EQ(ReadWholeFile(RouterLog).find("M-SEARCH"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(RouterLog).find("NAT-PMP request"), std::string::npos);
}

} // namespace
