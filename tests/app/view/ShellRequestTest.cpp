// What the window asks the shell to open: the visitor's view of the own
// site, the home page, the hyperlinks.
#include "tests/app/view/WindowFixture.h"

#include "app/Defaults.h"
#include "tests/support/Pump.h"
#include "tests/support/TunLink.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Files of this test laid over the system's, in the test's own mount
// namespace, so that name lookups stay on loopback.
class TLaidFile {
public:
    TLaidFile(const std::string& Target, const std::string& Content, const std::string& Scratch)
        : FTarget(Target), FFile(Scratch)
    {
        WriteFileBytes(FFile, Content);
        FMounted = ::mount(FFile.c_str(), FTarget.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~TLaidFile()
    {
        if (FMounted)
            ::umount2(FTarget.c_str(), MNT_DETACH);
    }
    TLaidFile(const TLaidFile&) = delete;
    TLaidFile& operator=(const TLaidFile&) = delete;
    bool Mounted() const { return FMounted; }

private:
    std::string FTarget;
    std::string FFile;
    bool FMounted = false;
};

std::string HostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

class TShellRequestTest : public TWindowTest {
protected:
    // The machine's own name resolves to OwnAddress (none when empty);
    // the providers' hosts and the DNS server are on loopback.
    void LayNames(const std::string& OwnAddress)
    {
        Hosts.reset(); // the newest mount is the one a release takes away
        Resolver.reset();
        std::string hosts = "127.0.0.1 localhost admin.lantana-free.invalid admin.lantana-home.invalid\n";
        if (!OwnAddress.empty())
            hosts += OwnAddress + " " + HostName() + "\n";
        Hosts = std::make_unique<TLaidFile>("/etc/hosts", hosts, Home.Root + "/hosts");
        Resolver = std::make_unique<TLaidFile>("/etc/resolv.conf", "nameserver 127.0.0.1\n", Home.Root + "/resolv");
        ASSERT_TRUE(Hosts->Mounted() && Resolver->Mounted());
    }

    void SetUp() override
    {
        if (!InPrivateNamespaces())
            GTEST_SKIP() << "needs network and mount namespaces of its own (run through ctest)";
    }

    std::unique_ptr<TLaidFile> Hosts;
    std::unique_ptr<TLaidFile> Resolver;
};

TEST_F(TShellRequestTest, VisitButtonOpensTheAddressFoundAtStartUpWhenNoLinkIsUp)
{
    struct {
        std::string OwnAddress;
        std::string Shown;
    } cases[] = {{"127.0.0.7", "127.0.0.7"}, {"", ""}};
    for (const auto& c : cases) {
        LayNames(c.OwnAddress);
        Opened.clear();
        Open();
        auto* address = Find<QLineEdit>("Edit3");
        Form->Edit3->SetText("stale");
        Click(Find<QToolButton>("SpeedButton1"));
        EXPECT_EQ(address->text().toStdString(), c.Shown);
        EXPECT_EQ(Opened, std::vector<std::string>{"http://" + c.Shown});
        View.reset();
        Form.reset();
    }
}

TEST_F(TShellRequestTest, VisitButtonOpensTheLinksAddressWhileItIsUp)
{
    LayNames("127.0.0.7");
    Open();
    TTunLink link("tun0");
    ASSERT_TRUE(link.IsOpen());
    ASSERT_TRUE(link.AddAddress("10.99.0.2", "10.99.0.1"));
    ASSERT_TRUE(link.SetUpRunning());
    auto* address = Find<QLineEdit>("Edit3");
    // The connection's own handler shows it (and posts it to the provider,
    // whose host on loopback refuses: that error is not this test's).
    ASSERT_TRUE(PumpUntil([&] { return address->text() == "10.99.0.2"; }));
    Form->Edit3->SetText("stale");
    Click(Find<QToolButton>("SpeedButton1"));
    EXPECT_EQ(address->text(), "10.99.0.2");
    EXPECT_EQ(Opened, std::vector<std::string>{"http://10.99.0.2"});
}

TEST_F(TShellRequestTest, PictureMenuItemAndLinksOpenTheirAddresses)
{
    LayNames("127.0.0.7");
    Open();
    auto* pages = Find<QTabWidget>("PageControl1");
    pages->setCurrentIndex(2);
    Click(Find<QLabel>("Image1"));
    MenuItem("N3")->trigger();
    pages->setCurrentIndex(1);
    Click(Find<QLabel>("cwHyperLink1"));
    Click(Find<QLabel>("cwHyperLink4"));
    EXPECT_EQ(Opened, (std::vector<std::string>{HomePageAddress, HomePageAddress, Form->cwHyperLink1->URL,
                                                Form->cwHyperLink4->URL}));
}

} // namespace
