#include "tests/support/TunLink.h"
#include "tracking/RasMonitor.h"

#include "platform/loop/Messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The text is stored with its length in element 0 and the characters from element 1 on:
// "Connected" has 9 in front. The length alone decides where it ends.
std::string StatusTextOf(const TRasConnectionDetails& Details)
{
    return std::string(reinterpret_cast<const char*>(&Details.StatusText[1]), Details.StatusText[0]);
}

bool AllZero(const TRasConnectionDetails& Details)
{
    TRasConnectionDetails zero;
    // The memset also clears padding, which the memcmp below compares along with the fields. Bytes
    // left behind after the end of a text would therefore count as a difference.
    std::memset(&zero, 0, sizeof zero);
    return std::memcmp(&Details, &zero, sizeof zero) == 0;
}

// Everything the monitor reports, in order, with copies of the record.
struct TReports {
    // The handlers capture this object, so it must stay where it is for as long as the monitor can
    // raise events.
    explicit TReports(TRasMonitor& Monitor)
    {
        Monitor.OnRasConnected = [this](TObject*, const TRasConnectionDetails& Details) {
            Events.push_back("connected");
            // A copy is needed because later polls change the monitor's own record, for example by
            // emptying the addresses.
            Connected.push_back(Details);
        };
        Monitor.OnRasDisconnected = [this](TObject*, const TRasConnectionDetails& Details) {
            Events.push_back("disconnected");
            Disconnected.push_back(Details);
        };
        Monitor.OnRasStatusChanged = [this](TObject*, const TRasConnectionDetails& Details, const std::string& Status) {
            Events.push_back("status " + Status);
            EXPECT_EQ(StatusTextOf(Details), Status);
        };
    }

    std::vector<std::string> Events;
    std::vector<TRasConnectionDetails> Connected;
    std::vector<TRasConnectionDetails> Disconnected;
};

class RasMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InPrivateNamespaces()) << "makes links: run it through ctest, in its own namespaces";
        // Has to come before SetEnabled, which throws when the link service is missing. A failed
        // assertion here keeps the test body from running.
        ASSERT_TRUE(Monitor.RasApiLoaded());
        Monitor.SetEnabled(true);
    }

    void Polls(int Count)
    {
        for (int i = 0; i < Count; ++i)
            Monitor.Poll();
    }

    // Reports takes the monitor in its initialiser, so Monitor must be declared first.
    TRasMonitor Monitor;
    TReports Reports{Monitor};
};

// Waits on the event loop until Done() or a generous deadline.
template <typename Predicate>
bool WaitFor(Predicate Done, int TimeoutMs = 10000)
{
    std::int64_t deadline = GetTickCount64() + TimeoutMs;
    while (!Done()) {
        std::int64_t left = deadline - GetTickCount64();
        if (left <= 0)
            return false;
        // Any message can end the wait early, so the condition is tested again and the next wait
        // gets only the time that is left.
        WaitMessage(static_cast<int>(left));
    }
    return true;
}

} // namespace

class RasMonitorEndTest : public RasMonitorTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RasMonitorEndTest, ConnectionIsReportedOnceAndItsEndOnce)
{
    TTunLink tun("tun0");
    ASSERT_TRUE(tun.IsOpen());
    // With the address set before the link comes up, the first poll finds a finished connection
    // and no connecting step is reported.
    ASSERT_TRUE(tun.AddAddress("10.64.0.2", "10.64.0.1"));
    ASSERT_TRUE(tun.SetUpRunning());

    Monitor.Poll();
    ASSERT_EQ(Reports.Events, (std::vector<std::string>{"connected", "status Connected"}));
    const TRasConnectionDetails& up = Reports.Connected.at(0);
    EXPECT_EQ(up.Handle, tun.Index());
    EXPECT_EQ(StatusTextOf(up), "Connected");
    EXPECT_STREQ(up.EntryName, "tun0");
    EXPECT_STREQ(up.DeviceType, "tun");
    EXPECT_STREQ(up.DeviceName, "tun0");
    EXPECT_STREQ(up.IPAddress, "10.64.0.2");
    EXPECT_STREQ(up.ServerIPAddress, "10.64.0.1");
    EXPECT_TRUE(Monitor.Online());

    // An unchanged connection is silent: five more polls add nothing to the two events.
    Polls(5);
    EXPECT_EQ(Reports.Events.size(), 2u);
    EXPECT_STREQ(Monitor.Details().EntryName, "tun0");
    EXPECT_EQ(StatusTextOf(Monitor.Details()), "Connected");
    EXPECT_STREQ(Monitor.Details().IPAddress, "") << "the addresses belong to the poll that found the connection";
    EXPECT_STREQ(Monitor.Details().ServerIPAddress, "");

    // Both ways of ending the link must look the same to the monitor. In the first the link still
    // exists, in the second it is gone.
    if (std::string(GetParam()) == "set down")
        ASSERT_TRUE(tun.SetDown());
    else
        tun.Remove();
    Monitor.Poll();
    ASSERT_EQ(Reports.Events, (std::vector<std::string>{"connected", "status Connected", "disconnected"}));
    // The record passed on disconnection is entirely zero, so a handler cannot learn from it which
    // link ended.
    EXPECT_TRUE(AllZero(Reports.Disconnected.at(0)));
    EXPECT_FALSE(Monitor.Online());

    Polls(3);
    EXPECT_EQ(Reports.Events.size(), 3u);
}

// Test names may not contain spaces, so "set down" needs a name of its own.
INSTANTIATE_TEST_SUITE_P(LinkEnds, RasMonitorEndTest, ::testing::Values("set down", "removed"),
                         [](const auto& Info) { return std::string(Info.param) == "set down" ? "SetDown" : "Removed"; });

TEST_F(RasMonitorTest, DiallingReportsEachStepUntilTheLinkHasItsAddress)
{
    TTunLink tun("tun0");
    ASSERT_TRUE(tun.SetUpRunning());

    Polls(3);
    // Unlike the connected state, the connecting state is reported again at each poll, so three
    // polls give three equal events.
    EXPECT_EQ(Reports.Events, std::vector<std::string>(3, "status Connecting device"));
    EXPECT_FALSE(Monitor.Online());
    EXPECT_STREQ(Monitor.Details().EntryName, "tun0");

    ASSERT_TRUE(tun.AddAddress("10.64.0.6", "10.64.0.5"));
    // The first of these polls adds both new events and the second adds none: 3 + 2 = 5.
    Polls(2);
    ASSERT_EQ(Reports.Events.size(), 5u);
    EXPECT_EQ(Reports.Events[3], "connected");
    EXPECT_EQ(Reports.Events[4], "status Connected");
    EXPECT_STREQ(Reports.Connected.at(0).IPAddress, "10.64.0.6");
    EXPECT_STREQ(Reports.Connected.at(0).ServerIPAddress, "10.64.0.5");
}

TEST_F(RasMonitorTest, ServerAddressIsTheLinksPeer)
{
    struct TCase {
        const char* Address;
        const char* Server;
    };
    // An address given with a prefix length instead of a peer has no other end to name, so the
    // server address stays empty.
    const TCase cases[] = {{"10.64.0.2 peer 10.64.0.1", "10.64.0.1"}, {"10.64.0.2/24", ""}};
    for (const TCase& c : cases) {
        TTunLink tun("tun0");
        ASSERT_TRUE(Ip(std::string("addr add ") + c.Address + " dev tun0"));
        ASSERT_TRUE(tun.SetUpRunning());
        // Exactly one poll, since the addresses are filled in only by the poll that finds the
        // connection.
        Monitor.Poll();
        EXPECT_STREQ(Monitor.Details().IPAddress, "10.64.0.2") << c.Address;
        EXPECT_STREQ(Monitor.Details().ServerIPAddress, c.Server) << c.Address;
        tun.Remove();
        // Lets the monitor see the link gone, so that the next row starts a new connection under
        // the same name.
        Monitor.Poll();
    }
    EXPECT_EQ(Reports.Connected.size(), 2u);
    EXPECT_EQ(Reports.Disconnected.size(), 2u);
}

TEST_F(RasMonitorTest, LinkWithoutCarrierIsStillConnecting)
{
    // A persistent tun that nothing holds open is up but never runs.
    ASSERT_TRUE(Ip("tuntap add dev tun0 mode tun"));
    ASSERT_TRUE(Ip("addr add 10.64.0.2 peer 10.64.0.1 dev tun0"));
    ASSERT_TRUE(Ip("link set tun0 up"));

    Polls(2);
    EXPECT_EQ(Reports.Events, std::vector<std::string>(2, "status Connecting device"));
    EXPECT_FALSE(Monitor.Online());

    // No descriptor keeps this link, so it would outlive the test and be in the way of the next
    // tun0 if it were not deleted here.
    ASSERT_TRUE(Ip("link del tun0"));
    Polls(1);
    EXPECT_EQ(Reports.Events.size(), 2u) << "a link that never connected ends without an event";
}

TEST_F(RasMonitorTest, OnlyTheFirstListedLinkIsLookedAt)
{
    TTunLink first("tun0");
    TTunLink second("tun1");
    ASSERT_TRUE(first.SetUpRunning());
    ASSERT_TRUE(second.AddAddress("10.64.0.10", "10.64.0.9"));
    ASSERT_TRUE(second.SetUpRunning());

    // The second link is ready to be reported as connected, yet only the unfinished first one
    // shows up.
    Monitor.Poll();
    EXPECT_EQ(Reports.Events, std::vector<std::string>{"status Connecting device"});
    EXPECT_STREQ(Monitor.Details().EntryName, "tun0");

    ASSERT_TRUE(first.AddAddress("10.64.0.2", "10.64.0.1"));
    Monitor.Poll();
    ASSERT_EQ(Reports.Connected.size(), 1u);
    EXPECT_STREQ(Reports.Connected[0].EntryName, "tun0");
    EXPECT_STREQ(Reports.Connected[0].IPAddress, "10.64.0.2");

    second.Remove();
    Polls(2);
    // One connecting event and the two for the connection make three; removing the second link
    // adds none.
    EXPECT_EQ(Reports.Events.size(), 3u);
    EXPECT_TRUE(Monitor.Online());
}

TEST_F(RasMonitorTest, LinksThatAreNotPointToPointAreNotConnections)
{
    TTapLink tap("tap0");
    ASSERT_TRUE(tap.IsOpen());

    RASCONNA entries[2] = {};
    entries[0].dwSize = sizeof(RASCONNA);
    DWORD size = sizeof entries;
    // Starts at a value that is plainly wrong, so a zero afterwards must have been written by the
    // call.
    DWORD count = 99;
    EXPECT_EQ(RasEnumConnectionsA(entries, &size, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    Polls(2);
    EXPECT_TRUE(Reports.Events.empty());
}

TEST_F(RasMonitorTest, MoreLinksThanTheListHoldsTakeTheMonitorOfflineSilently)
{
    std::vector<std::unique_ptr<TTunLink>> links;
    for (int i = 0; i < 9; ++i) {
        links.push_back(std::make_unique<TTunLink>("tun" + std::to_string(i)));
        std::string local = "10.64." + std::to_string(i) + ".2";
        std::string peer = "10.64." + std::to_string(i) + ".1";
        ASSERT_TRUE(links.back()->AddAddress(local, peer));
        ASSERT_TRUE(links.back()->SetUpRunning());
    }
    // Nine links do not fit the list, so the poll learns nothing, not even about the links that
    // would have fitted.
    Monitor.Poll();
    EXPECT_TRUE(Reports.Events.empty());

    links.back()->Remove();
    Monitor.Poll();
    EXPECT_EQ(Reports.Events, (std::vector<std::string>{"connected", "status Connected"}));
    EXPECT_TRUE(Monitor.Online());

    TTunLink ninth("tun9");
    ASSERT_TRUE(ninth.SetUpRunning());
    Monitor.Poll();
    // A failed listing clears the online state without an event. Once eight links are left, the
    // connection counts as new and is reported again, which brings the events from 2 to 4.
    EXPECT_FALSE(Monitor.Online());
    EXPECT_EQ(Reports.Events.size(), 2u) << "a failed listing is no disconnection";

    ninth.Remove();
    Monitor.Poll();
    EXPECT_EQ(Reports.Events.size(), 4u);
    EXPECT_EQ(Reports.Connected.size(), 2u) << "the connection is found again";
}

TEST_F(RasMonitorTest, HangingUpEndsTheConnection)
{
    TTunLink tun("tun0");
    ASSERT_TRUE(tun.AddAddress("10.64.0.2", "10.64.0.1"));
    ASSERT_TRUE(tun.SetUpRunning());
    Monitor.Poll();
    ASSERT_TRUE(Monitor.Online());

    EXPECT_EQ(RasHangUpA(Monitor.Details().Handle), ERROR_SUCCESS);
    Monitor.Poll();
    EXPECT_EQ(Reports.Disconnected.size(), 1u);
    // The handle is the link's interface index, so this is the same handle as above. The link
    // still exists but is down, and so the call is refused.
    EXPECT_EQ(RasHangUpA(tun.Index()), ERROR_INVALID_HANDLE) << "a link set down is no connection";
}

TEST_F(RasMonitorTest, TimerPollsAtTheIntervalTakenWhenSwitchedOn)
{
    TRasMonitor monitor;
    TReports reports(monitor);
    monitor.PollInterval = 20;
    monitor.SetEnabled(true);
    // The interval is read only on the change from off to on. This value stays without effect
    // until the monitor has been switched off and on again below.
    monitor.PollInterval = 60000;
    monitor.SetEnabled(true); // already on: changes nothing

    TTunLink tun("tun0");
    ASSERT_TRUE(tun.AddAddress("10.64.0.2", "10.64.0.1"));
    ASSERT_TRUE(tun.SetUpRunning());
    ASSERT_TRUE(WaitFor([&] { return reports.Connected.size() == 1; }));
    tun.Remove();
    ASSERT_TRUE(WaitFor([&] { return reports.Disconnected.size() == 1; }));

    monitor.SetEnabled(false);
    monitor.SetEnabled(true); // now the long interval applies
    TTunLink again("tun0");
    ASSERT_TRUE(again.AddAddress("10.64.0.2", "10.64.0.1"));
    ASSERT_TRUE(again.SetUpRunning());
    // The condition never holds, so this simply runs the loop for 300 ms: fifteen of the old
    // intervals, but a small part of the new one. The new link must stay unnoticed until the
    // manual poll.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(reports.Connected.size(), 1u);

    monitor.Poll();
    EXPECT_EQ(reports.Connected.size(), 2u);
    monitor.SetEnabled(false);
    EXPECT_TRUE(monitor.Online()) << "switching off keeps what is known";
}

TEST(RasMonitorStatus, StatusTexts)
{
    struct TCase {
        RASCONNSTATE State;
        DWORD Error;
        const char* Text;
    };
    // The known states lie in separate ranges starting at 0, 4096 and 8192, and numbers between
    // them, such as 22 and 4100, give an empty text. An error code other than zero overrides the
    // state, even one that is unknown, like 77.
    const TCase cases[] = {
        {0, 0, "Opening port"},
        {2, 0, "Connecting device"},
        {9, 0, "Authentication: change password"},
        {14, 0, "Authenticated"},
        {21, 0, "Logging on network"},
        {22, 0, ""},
        {4096, 0, "Interactive"},
        {4097, 0, "Retry Authentication"},
        {4099, 0, "Password expired"},
        {4100, 0, ""},
        {8192, 0, "Connected"},
        {8193, 0, "Disconnected"},
        {8192, 678, "ERRROR"},
        {77, 1, "ERRROR"},
    };
    for (const TCase& c : cases) {
        RASCONNSTATUSA status{};
        status.rasconnstate = c.State;
        status.dwError = c.Error;
        EXPECT_EQ(TRasMonitor::StatusString(status), c.Text) << c.State << " error " << c.Error;
    }
}
