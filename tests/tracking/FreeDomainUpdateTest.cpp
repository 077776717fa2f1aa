// The window follows the connection: each link that comes up is shown in
// Edit3 and posted to the provider of the chosen suffix; a hang-up empties
// Edit3.
#include "tests/tracking/FreeDomainPeers.h"

#include "app/AppBaseForm.h"
#include "platform/ui/Application.h"
#include "platform/loop/Timer.h"
#include "tests/support/Pump.h"
#include "tracking/RasMonitor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const FirstHost = "admin.lantana-free.invalid";
const char* const SecondHost = "admin.lantana-home.invalid";
const char* const FirstAddress = "127.0.0.1";
const char* const SecondAddress = "127.0.0.2";
const char* const LinkAddress = "10.64.0.2";
const char* const NewAddress = "10.64.0.3";

// The link's address changes while it is down; it comes up again.
bool Readdress(TTunLink& Link)
{
    return Ip("addr flush dev " + Link.Name()) && Link.AddAddress(NewAddress, "10.64.0.1") && Link.SetUpRunning();
}

std::string PostedUrl(const TProviderRequest& Request)
{
    return Request.Body.substr(Request.Body.rfind("&url=") + 5);
}

class FreeDomainUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InPrivateNamespaces()) << "mounts over /etc/hosts and makes links: run it through ctest";
        Hosts = std::make_unique<TPrivateHosts>(
            std::vector<std::pair<std::string, std::string>>{{FirstHost, FirstAddress}, {SecondHost, SecondAddress}});
        ASSERT_TRUE(Hosts->Mounted());
        Link = std::make_unique<TTunLink>("tun0");
        ASSERT_TRUE(Link->IsOpen());
        ASSERT_TRUE(Link->AddAddress(LinkAddress, "10.64.0.1"));
        Provider = std::make_unique<TProviderServers>(std::vector<std::string>{FirstAddress, SecondAddress});
        ASSERT_TRUE(Provider->Ready());

        char pattern[] = "/tmp/lantana-free-domain-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Home = pattern;
        setenv("XDG_CONFIG_HOME", Home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", Home.c_str(), 1);
        setenv("XDG_STATE_HOME", Home.c_str(), 1);
        Application->SetErrorBox([this](const std::string&, const std::string& Text) { Reports.push_back(Text); });

        Form = std::make_unique<TAppBaseForm>();
        Form->Edit4->SetText("owner");
        Form->Edit5->SetText("p&ss");
        Form->ComboBox1->SetText("lantana-free.invalid");
        // A short interval keeps the walks quick; the program's own second
        // is proven by the system tests.
        Form->ras->PollInterval = 100;
        Form->ras->SetEnabled(true);
    }

    void TearDown() override
    {
        Form.reset();
        Application->SetErrorBox({});
        std::error_code error;
        if (!Home.empty())
            std::filesystem::remove_all(Home, error);
    }

    bool PostsArrive(std::size_t Count)
    {
        return PumpUntil([&] { return Provider->Requests().size() >= Count; }, 10000) &&
               Provider->Requests().size() == Count;
    }

    bool HangUp()
    {
        return Link->SetDown() && PumpUntil([&] { return Form->Edit3->Text().empty(); }, 5000);
    }

    std::unique_ptr<TPrivateHosts> Hosts;
    std::unique_ptr<TTunLink> Link;
    std::unique_ptr<TProviderServers> Provider;
    std::string Home;
    std::vector<std::string> Reports;
    std::unique_ptr<TAppBaseForm> Form;
};

} // namespace

TEST_F(FreeDomainUpdateTest, EachConnectionIsShownAndPostedAndAHangUpEmptiesTheAddress)
{
    PumpFor(500);
    EXPECT_EQ(Form->Edit3->Text(), "");
    EXPECT_TRUE(Provider->Requests().empty());

    ASSERT_TRUE(Link->SetUpRunning());
    ASSERT_TRUE(PostsArrive(1));
    EXPECT_EQ(Form->Edit3->Text(), LinkAddress);
    TProviderRequest first = Provider->Requests().at(0);
    EXPECT_EQ(first.Address, FirstAddress);
    EXPECT_EQ(first.Host, FirstHost);
    EXPECT_EQ(first.Path, "/cgi-bin/modify");
    EXPECT_EQ(first.Body,
              "username=owner&domain=lantana%2Dfree%2Einvalid&password=p%26ss&url=http%3A%2F%2F10%2E64%2E0%2E2");
    PumpFor(500);
    EXPECT_EQ(Provider->Requests().size(), 1u) << "nothing more while the connection stays up";

    ASSERT_TRUE(HangUp());
    PumpFor(500);
    EXPECT_EQ(Form->Edit3->Text(), "") << "no address while offline, so no mail copy";
    EXPECT_EQ(Provider->Requests().size(), 1u) << "a hang-up posts nothing";

    // The account is read from its controls when the connection comes up.
    Form->Edit4->SetText("new owner");
    Form->Edit5->SetText("a=b&c");
    ASSERT_TRUE(Link->SetUpRunning());
    ASSERT_TRUE(PostsArrive(2));
    EXPECT_EQ(Form->Edit3->Text(), LinkAddress);
    EXPECT_EQ(Provider->Requests().at(1).Body, "username=new+owner&domain=lantana%2Dfree%2Einvalid&password=a%3Db%26c"
                                               "&url=http%3A%2F%2F10%2E64%2E0%2E2");
    EXPECT_TRUE(Reports.empty());
}

// A post without an account could only be refused, and would report an
// error for a form never filled in: it is not made, and the log says why.
TEST_F(FreeDomainUpdateTest, SuffixChoosesTheHostAndAPostWithoutUserOrDomainIsNotMade)
{
    struct TCase {
        const char* User;
        const char* Suffix;
        const char* Address; // nullptr: nothing is posted
        const char* Host;
        const char* Domain;  // or the log line when nothing is posted
    };
    const std::string notPosted = std::string("Address ") + LinkAddress + " not posted to the free-domain provider: ";
    const TCase cases[] = {
        // Letter case counts.
        {"owner", "Lantana-Free.invalid", nullptr, nullptr, "the domain Lantana-Free.invalid is not in its list"},
        {"owner", "lantana-home.invalid", SecondAddress, SecondHost, "lantana%2Dhome%2Einvalid"},
        {"owner", "lantana-away.invalid", nullptr, nullptr, "the domain lantana-away.invalid is not in its list"},
        {"owner", "", nullptr, nullptr, "no domain is chosen"},
        {"", "lantana-free.invalid", nullptr, nullptr, "the user name is empty"},
        {"owner", "lantana-free.invalid", FirstAddress, FirstHost, "lantana%2Dfree%2Einvalid"},
    };
    std::size_t posts = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.User) + "@" + c.Suffix);
        Form->Edit4->SetText(c.User);
        Form->ComboBox1->SetText(c.Suffix);
        const std::size_t logged = Form->DisplayMemo->Lines().Lines().size();
        ASSERT_TRUE(Link->SetUpRunning());
        if (!c.Address) {
            const std::string line = notPosted + c.Domain;
            const auto& log = Form->DisplayMemo->Lines().Lines();
            ASSERT_TRUE(PumpUntil([&] { return log.size() > logged && log.back() == line; }, 10000));
            PumpFor(300);
            EXPECT_EQ(log.size(), logged + 1) << "one line";
            EXPECT_EQ(Form->Edit3->Text(), LinkAddress);
        } else {
            ASSERT_TRUE(PostsArrive(++posts));
            const TProviderRequest request = Provider->Requests().back();
            EXPECT_EQ(request.Address, c.Address);
            EXPECT_EQ(request.Host, c.Host);
            EXPECT_EQ(request.Body, std::string("username=owner&domain=") + c.Domain +
                                        "&password=p%26ss&url=http%3A%2F%2F10%2E64%2E0%2E2");
        }
        ASSERT_TRUE(HangUp());
    }
    EXPECT_EQ(Provider->Requests().size(), posts);
    EXPECT_TRUE(Reports.empty()) << "no error box";
}

// The link goes down and comes back with a new address while the provider
// still holds its answer to the first post: the monitor sees both, and the
// new address is posted after the first post.
TEST_F(FreeDomainUpdateTest, ConnectionThatChangesWhileAPostWaitsIsSeenAndPostedAfterIt)
{
    Provider->HoldAnswers(true);
    // The steps run from the loop, nested inside the post.
    int step = 0;
    bool sawDown = false;
    std::int64_t stepStarted = 0;
    TTimer steps;
    steps.SetInterval(20);
    steps.OnTimer = [&](TObject*) {
        const bool late = GetTickCount64() - stepStarted > 3000;
        if (step == 0 && Provider->Requests().size() == 1) {
            EXPECT_TRUE(Link->SetDown());
            step = 1;
        } else if (step == 1 && (Form->Edit3->Text().empty() || late)) {
            sawDown = Form->Edit3->Text().empty();
            EXPECT_TRUE(Readdress(*Link));
            step = 2;
        } else if (step == 2 && (Form->Edit3->Text() == NewAddress || late)) {
            Provider->HoldAnswers(false);
            step = 3;
        } else {
            return;
        }
        stepStarted = GetTickCount64();
    };
    ASSERT_TRUE(Link->SetUpRunning());
    ASSERT_TRUE(PumpUntil([&] { return step == 3; }, 20000));
    EXPECT_TRUE(sawDown) << "the monitor did not poll while the post waited";
    ASSERT_TRUE(PostsArrive(2));
    EXPECT_EQ(PostedUrl(Provider->Requests().at(0)), "http%3A%2F%2F10%2E64%2E0%2E2");
    EXPECT_EQ(PostedUrl(Provider->Requests().at(1)), "http%3A%2F%2F10%2E64%2E0%2E3");
    EXPECT_EQ(Form->Edit3->Text(), NewAddress);
    EXPECT_TRUE(Reports.empty());
}

// The same while the error report of a failed post is open (a box pumps
// until it is closed); the new address is posted once the box is closed.
TEST_F(FreeDomainUpdateTest, ConnectionThatChangesWhileAPostsErrorIsOpenIsSeenAndPostedAfterIt)
{
    // Nobody takes posts for the second suffix: its post fails.
    Provider.reset();
    Provider = std::make_unique<TProviderServers>(std::vector<std::string>{FirstAddress});
    ASSERT_TRUE(Provider->Ready());
    Form->ComboBox1->SetText("lantana-home.invalid");
    bool sawDown = false;
    std::size_t postsWhileOpen = 0;
    Application->SetErrorBox([&](const std::string&, const std::string& Text) {
        Reports.push_back(Text);
        if (Reports.size() > 1)
            return;
        EXPECT_TRUE(Link->SetDown());
        sawDown = PumpUntil([&] { return Form->Edit3->Text().empty(); }, 3000);
        EXPECT_TRUE(Readdress(*Link));
        Form->ComboBox1->SetText("lantana-free.invalid");
        PumpUntil([&] { return Form->Edit3->Text() == NewAddress; }, 3000);
        PumpFor(300);
        postsWhileOpen = Provider->Requests().size();
    });
    ASSERT_TRUE(Link->SetUpRunning());
    ASSERT_TRUE(PumpUntil([&] { return !Reports.empty(); }, 10000));
    EXPECT_TRUE(sawDown) << "the monitor did not poll while the error was open";
    ASSERT_TRUE(PostsArrive(1));
    EXPECT_EQ(postsWhileOpen, 0u) << "a second post started inside the first";
    EXPECT_EQ(PostedUrl(Provider->Requests().at(0)), "http%3A%2F%2F10%2E64%2E0%2E3");
    EXPECT_EQ(Form->Edit3->Text(), NewAddress);
    EXPECT_EQ(Reports.size(), 1u);
}
