// The listening server and its client list, seen from raw loopback clients.
#include "server/WSocketS.h"
#include "tests/support/HttpTestClient.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The server takes this number as text and the raw clients take it as an integer. It is fixed, so
// these tests are written to run one after another.
constexpr int Port = 8081;

// A client whose end can be reported twice, as a socket error followed by
// a close would do.
class TTwiceEndingClient : public TWSocketClient {
public:
    using TWSocketClient::TWSocketClient;
    // Close starts the normal end of the session, and the direct TriggerSessionClosed call then
    // enters the same path again while the object still exists. The test that uses it expects a
    // single disconnect report.
    void EndTwice()
    {
        Close();
        TriggerSessionClosed(0);
    }
};

// The server and its raw clients share the test's thread, so a test makes progress by pumping
// until a condition holds and then compares the collected Events. A test that needs other
// behaviour replaces one handler before it calls Listen and keeps the rest of the fixture's
// wiring.
class ListeningServer : public ::testing::Test {
protected:
    TWSocketServer Server;
    std::vector<std::string> Events;

    void SetUp() override
    {
        Server.Addr = "127.0.0.1";
        Server.Port = std::to_string(Port);
        // The count is read inside the handler, so an entry such as "connect Client1 0 count 1"
        // shows that the new client is already in the list when it is announced.
        Server.OnClientConnect = [this](TObject* Sender, TWSocketClient* Client, std::uint16_t Error) {
            EXPECT_EQ(Sender, &Server);
            Events.push_back("connect " + Client->Name + " " + std::to_string(Error) + " count " +
                             std::to_string(Server.ClientCount()));
        };
        // Here too the count is taken during the call. An entry that ends in the old total shows
        // that the client leaves the list after its handler has run.
        Server.OnClientDisconnect = [this](TObject* Sender, TWSocketClient* Client, std::uint16_t Error) {
            EXPECT_EQ(Sender, &Server);
            Events.push_back("disconnect " + Client->Name + " " + std::to_string(Error) + " count " +
                             std::to_string(Server.ClientCount()));
        };
    }

    void TearDown() override
    {
        // The test's own clients are gone by now, so the server should notice their ends and empty
        // its list. This has to happen before the members are destroyed: Events goes before
        // Server, and a late disconnect report would write into a dead vector.
        EXPECT_TRUE(PumpUntil([this] { return Server.ClientCount() == 0; }))
            << Server.ClientCount() << " client(s) left";
    }
};

} // namespace

TEST_F(ListeningServer, ClientBeyondMaxClientsGetsTheBusyBannerAndIsClosed)
{
    Server.MaxClients = 2;
    Server.Listen();
    THttpTestClient first(Port), second(Port);
    // Both places must be taken before the third client connects, otherwise it would not be
    // certain which of them is the one too many.
    ASSERT_TRUE(PumpClients({&first, &second}, [&] { return Server.ClientCount() == 2; }));
    // The welcome text has 17 characters, and CR LF makes it 19 bytes.
    ASSERT_TRUE(first.WaitReceived(19));
    ASSERT_TRUE(second.WaitReceived(19));
    THttpTestClient third(Port);
    ASSERT_TRUE(third.WaitClosed());
    EXPECT_EQ(third.Received(), "Sorry, too many clients\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Events.size() == 4; }));
    // The limit is applied after the connect event: the third client is announced with count 3,
    // gets its banner, and is reported as leaving while it is still counted.
    EXPECT_EQ(Events, (std::vector<std::string>{"connect Client1 0 count 1", "connect Client2 0 count 2",
                                                "connect Client3 0 count 3", "disconnect Client3 0 count 3"}));
    EXPECT_EQ(Server.ClientCount(), 2);
    EXPECT_EQ(first.Received(), "Welcome to TcpSrv\r\n");
    EXPECT_EQ(second.Received(), "Welcome to TcpSrv\r\n");
    EXPECT_FALSE(first.PeerClosed());
}

TEST_F(ListeningServer, EmptyBannersSendNothing)
{
    // With one place, the first client takes the welcome path and the second the busy path, so
    // both empty banners are covered.
    Server.MaxClients = 1;
    Server.Banner.clear();
    Server.BannerToBusy.clear();
    Server.Listen();
    THttpTestClient first(Port);
    ASSERT_TRUE(PumpUntil([&] { return Server.ClientCount() == 1; }));
    THttpTestClient second(Port);
    ASSERT_TRUE(second.WaitClosed());
    EXPECT_EQ(second.Received(), "");
    // The condition never holds, so this pumps for the full time and gives an unwanted byte or
    // close the chance to arrive.
    PumpClients({&first}, [] { return false; }, 200);
    EXPECT_EQ(first.Received(), "");
    EXPECT_FALSE(first.PeerClosed());
    EXPECT_EQ(Server.ClientCount(), 1);
}

TEST_F(ListeningServer, ConnectHandlerThatClosesTheClientPreventsTheBanner)
{
    // This replaces the fixture's connect handler, so the entry has no error or count. The
    // disconnect handler is still the fixture's, which is why the second entry has both.
    Server.OnClientConnect = [this](TObject*, TWSocketClient* Client, std::uint16_t) {
        Events.push_back("connect " + Client->Name);
        // The client is closed before the server gets to its banner. The peer must therefore see
        // an end with no bytes before it.
        Client->Close();
    };
    Server.Listen();
    THttpTestClient client(Port);
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), "");
    ASSERT_TRUE(PumpUntil([&] { return Events.size() == 2; }));
    EXPECT_EQ(Events, (std::vector<std::string>{"connect Client1", "disconnect Client1 0 count 1"}));
}

TEST_F(ListeningServer, ClientNamesCountOnAcrossANewListen)
{
    Server.Banner.clear();
    Server.Listen();
    {
        // The inner scope ends both connections from the client side. They have used up the
        // numbers 1 and 2.
        THttpTestClient first(Port), second(Port);
        ASSERT_TRUE(PumpUntil([&] { return Server.ClientCount() == 2; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return Server.ClientCount() == 0; }));
    Server.Close();
    EXPECT_EQ(Server.State(), wsClosed);
    Server.Port = std::to_string(Port);
    Server.Listen();
    THttpTestClient third(Port);
    ASSERT_TRUE(PumpUntil([&] { return Server.ClientCount() == 1; }));
    // The running number survives Close and Listen, so the first client of the new session is
    // number 3 although it stands at index 0.
    EXPECT_EQ(Server.GetClient(0)->Name, "Client3");
    // An index past the end or below zero gives a null pointer and not an exception.
    EXPECT_EQ(Server.GetClient(1), nullptr);
    EXPECT_EQ(Server.GetClient(-1), nullptr);
    EXPECT_EQ(Server.AcceptCount(), 3);
    // A named server puts its name first.
    Server.Name = "Web";
    // The name was changed while the server was listening. It applies to the next accepted client,
    // and the number goes on from 3 to 4.
    THttpTestClient fourth(Port);
    ASSERT_TRUE(PumpUntil([&] { return Server.ClientCount() == 2; }));
    EXPECT_EQ(Server.GetClient(1)->Name, "WebClient4");
}

TEST_F(ListeningServer, PeerAddressStaysReadableAfterTheClose)
{
    std::string addr, port;
    // The start value differs from the expected wsClosed, so a handler that never ran cannot pass
    // for one that saw the right state.
    TSocketState state = wsInvalidState;
    Server.OnClientDisconnect = [&](TObject*, TWSocketClient* Client, std::uint16_t) {
        state = Client->State();
        addr = Client->PeerAddr();
        port = Client->PeerPort();
    };
    Server.Listen();
    int localPort;
    {
        THttpTestClient client(Port);
        // The port has to be read while the client exists, because it is compared after the inner
        // scope has destroyed it.
        localPort = client.LocalPort();
        ASSERT_TRUE(client.WaitReceived(19));
    }
    // The address stays empty until the disconnect handler fills it, so this waits for the handler
    // itself and not just for the client to go.
    ASSERT_TRUE(PumpUntil([&] { return !addr.empty(); }));
    EXPECT_EQ(state, wsClosed);
    EXPECT_EQ(addr, "127.0.0.1");
    EXPECT_EQ(port, std::to_string(localPort));
}

TEST_F(ListeningServer, EndReportedTwiceEndsTheClientOnce)
{
    // The class must be set before a client is accepted, since the cast in the connect handler
    // relies on the accepted object having this type.
    Server.ClientClass = ClientClassOf<TTwiceEndingClient>();
    Server.OnClientConnect = [](TObject*, TWSocketClient* Client, std::uint16_t) {
        static_cast<TTwiceEndingClient*>(Client)->EndTwice();
        // Abort is a third attempt to end the same client, made while its connect handler is still
        // running.
        Client->Abort();
    };
    Server.Listen();
    THttpTestClient client(Port);
    ASSERT_TRUE(client.WaitClosed());
    // The peer has already seen the close. The extra time lets a second disconnect report show up
    // if there is one.
    PumpFor(200);
    EXPECT_EQ(Events, (std::vector<std::string>{"disconnect Client1 0 count 1"}));
}

TEST_F(ListeningServer, DisconnectHandlerSeesTheDepartingClientCounted)
{
    Server.Banner.clear();
    Server.Listen();
    {
        THttpTestClient a(Port), b(Port), c(Port);
        ASSERT_TRUE(PumpUntil([&] { return Server.ClientCount() == 3; }));
        // Closing the middle client first, and waiting for it to leave, fixes which name comes
        // first. Entries 0 to 2 are the connects, so entry 3 belongs to Client2.
        b.Close();
        ASSERT_TRUE(PumpUntil([&] { return Server.ClientCount() == 2; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return Events.size() == 6; }));
    EXPECT_EQ(Events[3], "disconnect Client2 0 count 3");
    // The other two end together; each is still counted in its own report.
    EXPECT_EQ(Events[4].substr(Events[4].size() - 7), "count 2");
    // The last seven characters are the "count N" part. The names are left out because the order
    // in which the other two end is not fixed.
    EXPECT_EQ(Events[5].substr(Events[5].size() - 7), "count 1");
}

TEST_F(ListeningServer, OutOfDescriptorsDropsTheConnectionAndKeepsListeningWithoutSpinning)
{
    Server.Listen();
    // The sanitizers' type check needs a pipe the first time it meets a type:
    // let it meet the loop, a client's life and the accept step's error while
    // descriptors are left.
    {
        THttpTestClient warmUp(Port);
        ASSERT_TRUE(warmUp.WaitReceived(19));
    }
    ASSERT_TRUE(PumpUntil([this] { return Server.ClientCount() == 0; }));
    try {
        throw ESocketException(SocketErrorMessage(EMFILE, "Accept"), EMFILE);
    } catch (const ESocketException& E) {
        EXPECT_EQ(E.ErrorCode, EMFILE);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The copy keeps the hard limit, and lowering just the soft one means that it can be raised
    // again afterwards.
    rlimit lowered = saved;
    // A small limit keeps the filling loop short.
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    // The loop ends when open fails, which is when no descriptor below the limit is free.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    // Room for the clients only: the server has none left to accept with.
    std::vector<std::unique_ptr<THttpTestClient>> clients;
    // One descriptor is freed and the new client takes it at once, so the table is full again
    // after each round. The connection can still be made, because the system completes it before
    // the server accepts it.
    for (int i = 0; i < 3; ++i) {
        ::close(fillers.back());
        fillers.pop_back();
        clients.push_back(std::make_unique<THttpTestClient>(Port));
    }
    // Processor time is measured from here, so the cost of filling the table is not counted.
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::vector<THttpTestClient*> raw;
    for (auto& client : clients)
        raw.push_back(client.get());
    bool allDropped = PumpClients(raw, [&] {
        for (auto& client : clients)
            if (!client->PeerClosed())
                return false;
        return true;
    });
    // The extra half second gives a loop that keeps waking for the same pending event time to show
    // in the processor time.
    PumpFor(500);
    ::getrusage(RUSAGE_SELF, &after);
    // No assertion that returns early stands between lowering the limit and this point, so the
    // descriptors and the limit are restored even when a check below fails. The later client needs
    // them too.
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(allDropped);
    for (auto& client : clients)
        EXPECT_EQ(client->Received(), "");
    // User and system time are added. For example, 200000 and 100000 microseconds with no whole
    // seconds give 300 ms.
    auto cpuMs = [](const rusage& Usage) {
        return (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1000 +
               (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1000;
    };
    // The measured span lasts at least 500 ms of real time. A busy loop would use nearly all of
    // it, while a waiting one stays far below 400.
    EXPECT_LT(cpuMs(after) - cpuMs(before), 400) << "the loop spun while out of descriptors";
    EXPECT_EQ(Server.State(), wsListening);
    EXPECT_EQ(Server.ClientCount(), 0);

    // The same listening socket must accept again once descriptors are free, without a new Listen.
    THttpTestClient later(Port);
    ASSERT_TRUE(later.WaitReceived(19));
    EXPECT_EQ(later.Received(), "Welcome to TcpSrv\r\n");
}

TEST_F(ListeningServer, ConnectHandlerErrorAbortsTheClientAndStopsListening)
{
    Server.OnClientConnect = [](TObject*, TWSocketClient*, std::uint16_t) {
        throw std::runtime_error("connect failed");
    };
    Server.Listen();
    THttpTestClient client(Port);
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), "");
    // A reset, unlike an orderly end, shows that the client was aborted and not closed.
    EXPECT_EQ(client.PeerError(), ECONNRESET);
    ASSERT_TRUE(PumpUntil([&] { return Events.size() == 1; }));
    // The connect handler failed, yet the disconnect handler still gets its call, so the two stay
    // paired.
    EXPECT_EQ(Events[0], "disconnect Client1 0 count 1");
    EXPECT_EQ(Server.State(), wsClosed);
}

TEST_F(ListeningServer, DisconnectHandlerErrorStillDestroysTheClient)
{
    std::vector<std::string> errors;
    Server.OnBgException = [&](TObject*, const std::exception& E, bool& CanClose) {
        errors.push_back(E.what());
        // Setting this to false keeps the server listening after the error. The second half of the
        // test shows what happens when nobody sets it.
        CanClose = false;
    };
    Server.OnClientDisconnect = [](TObject*, TWSocketClient*, std::uint16_t) {
        throw std::runtime_error("disconnect failed");
    };
    Server.Listen();
    {
        THttpTestClient client(Port);
        ASSERT_TRUE(client.WaitReceived(19));
    }
    ASSERT_TRUE(PumpUntil([&] { return Server.ClientCount() == 0; }));
    EXPECT_EQ(errors, (std::vector<std::string>{"disconnect failed"}));
    EXPECT_EQ(Server.State(), wsListening);
    // Without a handler that says otherwise, the error stops the server.
    Server.OnBgException = nullptr;
    {
        THttpTestClient client(Port);
        ASSERT_TRUE(client.WaitReceived(19));
    }
    ASSERT_TRUE(PumpUntil([&] { return Server.State() == wsClosed; }));
    // The client leaves the list in this case too, although its handler threw and the server
    // stopped.
    EXPECT_EQ(Server.ClientCount(), 0);
}
