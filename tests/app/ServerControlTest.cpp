// Start, Stop and Clear, the controls that follow the server's state, the
// client count and the numbering of request lines.
#include "tests/support/ControllerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The controls that follow the server, and whether each is enabled.
struct TControlStates {
    bool DocDir, DefaultDoc, Port, Start, Stop, Web1, Web2;
    bool operator==(const TControlStates&) const = default;
};

// Lets a failed comparison print the controls by name.
std::ostream& operator<<(std::ostream& Out, const TControlStates& S)
{
    return Out << "DocDir " << S.DocDir << " DefaultDoc " << S.DefaultDoc << " Port " << S.Port << " Start "
               << S.Start << " Stop " << S.Stop << " Web1 " << S.Web1 << " Web2 " << S.Web2;
}

TControlStates StatesOf(const TAppBaseForm& Form)
{
    // The values go in by position and all are bool, so a change of order in TControlStates must
    // be repeated here and in the constants below; the compiler would not notice a mix-up.
    return {Form.DocDirEdit->Enabled(), Form.DefaultDocEdit->Enabled(), Form.PortEdit->Enabled(),
            Form.StartButton->Enabled(), Form.StopButton->Enabled(), Form.Web1->Enabled(), Form.Web2->Enabled()};
}

constexpr TControlStates AllEnabled{true, true, true, true, true, true, true};
// While the server listens, Stop and its menu item Web2 are the two that can be used.
constexpr TControlStates Listening{false, false, false, false, true, false, true};
constexpr TControlStates Stopped{true, true, true, true, false, true, false};

// A socket that holds a port, as another program would.
class TPortHolder {
public:
    // Listens on all local addresses, so a server's bind to the same port fails. A failure here
    // does not throw; it leaves Held false, which the test has to check.
    explicit TPortHolder(int Port)
    {
        FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(Port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        Held = ::bind(FHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(FHandle, 1) == 0;
    }
    ~TPortHolder() { ::close(FHandle); }
    bool Held = false;

private:
    int FHandle = -1;
};

} // namespace

class ServerControl : public TControllerTest {};

TEST_F(ServerControl, SiteControlsAndMenuItemsFollowTheServer)
{
    WriteSettings();
    Build();
    EXPECT_EQ(StatesOf(*Form), AllEnabled) << "before the first start both Start and Stop are offered";
    // Build leaves the form as constructed. The creation handler is called by hand, so the states
    // before and after the first start can be compared.
    Form->FormCreate(Form.get());
    ASSERT_TRUE(WaitForLog(StartLines().back()));
    EXPECT_EQ(StatesOf(*Form), Listening);

    Form->StopButtonClick(Form->StopButton);
    ASSERT_TRUE(WaitForLog("Server stopped"));
    EXPECT_EQ(StatesOf(*Form), Stopped);
    // The client's constructor throws when nobody accepts the connection.
    EXPECT_THROW(THttpTestClient client(Port), std::runtime_error) << "still listening";

    Form->StartButtonClick(Form->StartButton);
    // A start logs three lines, so start, stop and start make 3 + 1 + 3 = 7.
    ASSERT_TRUE(PumpUntil([&] { return Log().size() == 7; }));
    std::vector<std::string> twice = AfterStart({"Server stopped"});
    std::vector<std::string> again = StartLines();
    twice.insert(twice.end(), again.begin(), again.end());
    EXPECT_EQ(Log(), twice);
    EXPECT_EQ(StatesOf(*Form), Listening);

    // A start while listening changes nothing and logs nothing.
    Form->StartButtonClick(Form->StartButton);
    // Time for a wrongly repeated start to reach the log.
    PumpFor(100);
    EXPECT_EQ(Log().size(), 7u);

    Form->Web2->Click();
    ASSERT_TRUE(PumpUntil([&] { return Log().size() == 8; }));
    EXPECT_EQ(Log().back(), "Server stopped");
    EXPECT_EQ(StatesOf(*Form), Stopped);
    Form->Web1->Click();
    // The menu stop made it 8 lines, and the three of the new start make 11.
    ASSERT_TRUE(PumpUntil([&] { return Log().size() == 11; }));
    EXPECT_EQ(Log().back(), StartLines().back());
    EXPECT_EQ(StatesOf(*Form), Listening);
}

TEST_F(ServerControl, AFailedStartLeavesControlsAndLogAsTheyWere)
{
    WriteSettings();
    CreateStarted();
    Form->StopButtonClick(Form->StopButton);
    ASSERT_TRUE(WaitForLog("Server stopped"));
    Form->PortEdit->SetText("8082");
    // Takes the port just entered in PortEdit, so the next start has to fail in Bind.
    TPortHolder holder(8082);
    ASSERT_TRUE(holder.Held);

    try {
        Form->Web1->Click();
        FAIL() << "the start went through";
    } catch (const std::exception& E) {
        // 98 is the Linux number for an address already in use. Searching backwards from position
        // 0 asks whether the text begins this way, so the rest of the message may vary.
        EXPECT_EQ(std::string(E.what()).rfind("Error 98 in function Bind\r\n", 0), 0u) << E.what();
    }
    PumpFor(100);
    EXPECT_EQ(Log(), AfterStart({"Server stopped"}));
    // A start from the menu switches Web1 and Web2 even though it fails, while the other five
    // controls stay as they were.
    TControlStates afterMenuStart = Stopped;
    afterMenuStart.Web1 = false;
    afterMenuStart.Web2 = true;
    EXPECT_EQ(StatesOf(*Form), afterMenuStart);

    // The user corrects the port and starts again.
    Form->PortEdit->SetText("8083");
    Form->StartButtonClick(Form->StartButton);
    ASSERT_TRUE(PumpUntil([&] { return Log().size() == 7; }));
    // Entries 0 to 2 come from the first start and entry 3 from the stop, so the second start
    // begins at 4 and its address line is at 5.
    EXPECT_EQ(Log()[5], "http://127.0.0.1:8083/");
    EXPECT_EQ(StatesOf(*Form), Listening);
    EXPECT_EQ(ParseAnswer(Exchange(8083, "GET /time.htm HTTP/1.0\r\n\r\n")).StatusLine, "HTTP/1.0 200 OK");
}

TEST_F(ServerControl, ClientCountLabelFollowsConnections)
{
    WriteSettings();
    CreateStarted();
    auto label = [&] { return Form->ClientCountLabel->Caption(); };
    // A connection counts as soon as it is made, before any request is sent.
    auto first = std::make_unique<THttpTestClient>(Port);
    ASSERT_TRUE(PumpUntil([&] { return label() == "1"; })) << label();
    auto second = std::make_unique<THttpTestClient>(Port);
    ASSERT_TRUE(PumpUntil([&] { return label() == "2"; })) << label();
    first.reset();
    ASSERT_TRUE(PumpUntil([&] { return label() == "1"; })) << label();
    // The server closes an HTTP/1.0 connection after its answer, so here the count falls from the
    // server's side, where first was dropped by the client.
    second->Send("GET /time.htm HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(second->WaitClosed());
    ASSERT_TRUE(PumpUntil([&] { return label() == "0"; })) << label();
    EXPECT_TRUE(PumpUntil([&] { return Form->HttpServer1->ClientCount() == 0; }));
    EXPECT_EQ(label(), "0");
}

TEST_F(ServerControl, StopDropsTheClientsAndTheLabelReachesZero)
{
    WriteSettings();
    CreateStarted();
    // Neither client sends anything, so the closing they wait for can come from the stop alone.
    THttpTestClient a(Port), b(Port);
    ASSERT_TRUE(PumpUntil([&] { return Form->ClientCountLabel->Caption() == "2"; }));
    Form->StopButtonClick(Form->StopButton);
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_TRUE(b.WaitClosed());
    EXPECT_TRUE(PumpUntil([&] { return Form->ClientCountLabel->Caption() == "0"; }))
        << Form->ClientCountLabel->Caption();
}

// Clear empties the displayed log but leaves RequestCount alone, so the request after two earlier
// ones is logged as number 3. The query is not part of the logged path.
TEST_F(ServerControl, ClearEmptiesTheLogAndNumberingGoesOn)
{
    WriteSettings();
    CreateStarted();
    Get("GET /a HTTP/1.0\r\n\r\n");
    Get("HEAD /b HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(WaitForLog("2: HEAD /b")) << Dump();
    EXPECT_EQ(Log(), AfterStart({"1: GET /a", "2: HEAD /b"}));

    Form->ClearButton->Click();
    EXPECT_TRUE(Log().empty());
    Get("GET /c?q=1 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(WaitForLog("3: GET /c")) << Dump();
    EXPECT_EQ(Log(), std::vector<std::string>{"3: GET /c"});
    EXPECT_EQ(Form->RequestCount, 3);
}
