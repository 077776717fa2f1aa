// A document handler that pumps messages, as the blocking mail client does:
// other clients are served meanwhile, and the pumping connection survives
// whatever happens to it until its handler has returned.
#include "tests/server/HttpServerFixture.h"

#include <algorithm>
#include <functional>

namespace {

// The destructor of a connection cannot reach the fixture, so it finds the log through this
// pointer. While it is null, destructions are not recorded.
std::vector<std::string>* DestructionLog = nullptr;

class TTrackedConnection : public THttpConnection {
public:
    using THttpConnection::THttpConnection;
    // The derived destructor runs before the base part is torn down, so Name can still be read
    // here.
    ~TTrackedConnection() override
    {
        if (DestructionLog)
            DestructionLog->push_back("destroyed " + Name);
    }
};

// Three sources write to the one Log: the document handler when it returns, the disconnect
// handler, and the connection's destructor. The order of their entries is what the first test
// checks.
class NestedPump : public THttpServerTest {
protected:
    std::vector<std::string> Log;

    void SetUp() override
    {
        THttpServerTest::SetUp();
        DestructionLog = &Log;
        // The connection class is exchanged while the server is stopped, so connections accepted
        // after the restart are of the tracked type.
        Server->Stop();
        Server->ClientClass = ClientClassOf<TTrackedConnection>();
        Server->OnClientDisconnect = [this](TObject*, TObject* Client, std::uint16_t) {
            Log.push_back("disconnect " + static_cast<THttpConnection*>(Client)->Name);
        };
        Server->Start();
    }

    void TearDown() override
    {
        // The base goes first, because connections destroyed during its TearDown still write to
        // Log. The pointer is cleared afterwards, before Log itself dies with the fixture.
        THttpServerTest::TearDown();
        DestructionLog = nullptr;
    }
};

} // namespace

TEST_F(NestedPump, OthersAreServedWhileAHandlerPumpsAndItsConnectionEndsAfterIt)
{
    using TMeanwhile = std::function<void(THttpConnection&, THttpTestClient&, THttpServer&)>;
    // Answered tells whether the peer gets the document. Doing nothing or sending more bytes
    // leaves the answer intact, while ending the connection in any of the five listed ways means
    // that nothing is received.
    const struct {
        const char* Name;
        TMeanwhile Meanwhile; // what happens to the pumping connection while it pumps
        bool Answered;
    } cases[] = {
        {"nothing", [](THttpConnection&, THttpTestClient&, THttpServer&) {}, true},
        {"peer sends more",
         [](THttpConnection&, THttpTestClient& Peer, THttpServer&) { Peer.Send("GET /pump HTTP/1.0\r\n\r\n"); },
         true},
        {"aborted", [](THttpConnection& Connection, THttpTestClient&, THttpServer&) { Connection.Abort(); }, false},
        {"closed", [](THttpConnection& Connection, THttpTestClient&, THttpServer&) { Connection.Close(); }, false},
        {"closed later",
         [](THttpConnection& Connection, THttpTestClient&, THttpServer&) { Connection.CloseLater(); }, false},
        {"peer resets", [](THttpConnection&, THttpTestClient& Peer, THttpServer&) { Peer.Reset(); }, false},
        {"server stopped", [](THttpConnection&, THttpTestClient&, THttpServer& Server) { Server.Stop(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Log.clear();
        // The case that stops the server leaves it stopped. This check lets the cases stand in any
        // order.
        if (Server->SocketServer()->State() != wsListening)
            Server->Start();
        auto pumping = std::make_unique<THttpTestClient>(Port);
        int handlerRuns = 0;
        bool othersAnsweredInside = false;
        std::string name;
        // The handler is set anew for each case because it refers to variables that live for one
        // round of the loop.
        Server->OnGetDocument = [&](TObject*, TObject* Client, THttpGetFlag&) {
            auto* connection = static_cast<THttpConnection*>(Client);
            // The other clients' requests reach this same handler from inside the pump. Returning
            // at once leaves them to the server's normal answer and keeps them from pumping in
            // turn.
            if (connection->Request().Path != "/pump")
                return;
            // When the peer sends a second request for the same path, this count must stay at 1:
            // the handler is not entered again for a connection that is still inside it.
            ++handlerRuns;
            name = connection->Name;
            // The event is caused before the pumping starts, so the nested loop below has to deal
            // with its consequences while this handler is on the stack.
            c.Meanwhile(*connection, *pumping, *Server);
            // Served, if the server still listens, while this handler waits.
            std::vector<std::unique_ptr<THttpTestClient>> others;
            if (Server->SocketServer()->State() == wsListening)
                for (int i = 0; i < 3; ++i)
                    others.push_back(std::make_unique<THttpTestClient>(Port));
            // The pumping client is serviced along with the others, so anything sent to it too
            // early would be received.
            std::vector<THttpTestClient*> raw{pumping.get()};
            for (auto& other : others) {
                other->Send("GET /x.txt HTTP/1.0\r\n\r\n");
                raw.push_back(other.get());
            }
            bool allAnswered = PumpClients(raw, [&] {
                for (auto& other : others)
                    if (!other->PeerClosed())
                        return false;
                return true;
            });
            // The others are finished by now. This extra time gives a premature report or
            // destruction of the pumping connection the chance to happen before the handler
            // returns.
            PumpClients(raw, [] { return false; }, 100);
            othersAnsweredInside = allAnswered;
            for (auto& other : others)
                othersAnsweredInside = othersAnsweredInside &&
                                       other->Received() == FileHead("HTTP/1.0", "text/plain", 4) + "text";
            // Still there: its own fields can be read and its answer given.
            connection->Request().Document = connection->DocDir + "/x.txt";
            // This entry marks the moment before which the connection may be neither reported nor
            // destroyed.
            Log.push_back("handler returns " + connection->Name);
        };
        pumping->Send("GET /pump HTTP/1.0\r\n\r\n");
        // The client count is also zero before the connection is accepted, so the wait needs
        // handlerRuns as well. The long limit leaves room for the pumping done inside the handler.
        ASSERT_TRUE(
            PumpClients({pumping.get()}, [&] { return handlerRuns > 0 && Server->ClientCount() == 0; }, 10000));
        EXPECT_EQ(handlerRuns, 1);
        EXPECT_TRUE(othersAnsweredInside || std::string(c.Name) == "server stopped");
        ASSERT_FALSE(name.empty());
        // This gives the position of an entry, or the size of the log when the entry is missing. A
        // missing entry therefore counts as later than all the recorded ones.
        auto at = [&](const std::string& Entry) { return std::find(Log.begin(), Log.end(), Entry) - Log.begin(); };
        // The others came and went inside the handler; the pumping connection
        // was reported and destroyed only after it had returned.
        EXPECT_LT(at("handler returns " + name), at("disconnect " + name)) << ::testing::PrintToString(Log);
        EXPECT_LT(at("disconnect " + name), at("destroyed " + name)) << ::testing::PrintToString(Log);
        // If the destruction were never logged, the comparison before this one would still hold,
        // since the missing entry's position is the log's size. This check rules that out.
        EXPECT_LT(at("destroyed " + name), static_cast<long>(Log.size())) << ::testing::PrintToString(Log);
        if (c.Answered)
            EXPECT_EQ(pumping->Received(), FileHead("HTTP/1.0", "text/plain", 4) + "text");
        else
            EXPECT_EQ(pumping->Received(), "");
    }
}

TEST_F(NestedPump, HandlersOfTwoConnectionsNestInEachOther)
{
    std::vector<std::string> order;
    // The client is created in the handler but owned here, so that its answer can be read after
    // the handler has returned.
    std::unique_ptr<THttpTestClient> inner;
    Server->OnGetDocument = [&](TObject*, TObject* Client, THttpGetFlag&) {
        auto* connection = static_cast<THttpConnection*>(Client);
        order.push_back("enter " + connection->Request().Path);
        if (connection->Request().Path == "/outer") {
            inner = std::make_unique<THttpTestClient>(Port);
            inner->Send("GET /inner HTTP/1.0\r\n\r\n");
            // The outer handler cannot go on until the inner request has been fully answered,
            // which forces the second handler to run inside the first.
            PumpClients({inner.get()}, [&] { return inner->PeerClosed(); });
            // The connection is aborted while its own handler is still running. The code below
            // goes on using its request, so the object must outlive the abort.
            connection->Abort();
        } else if (connection->Request().Path == "/inner") {
            // This pumps one level deeper, inside the pump of the outer handler.
            PumpFor(100);
        }
        order.push_back("leave " + connection->Request().Path);
    };
    THttpTestClient outer(Port);
    outer.Send("GET /outer HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(outer.WaitClosed());
    // The inner handler enters and leaves between the two entries of the outer one, as nested
    // calls do.
    EXPECT_EQ(order, (std::vector<std::string>{"enter /outer", "enter /inner", "leave /inner", "leave /outer"}));
    // Aborting the outer connection does not touch the inner one, which gets its complete answer.
    EXPECT_EQ(inner->Received(), NotFoundAnswer("HTTP/1.0", "/inner"));
    EXPECT_EQ(outer.Received(), "");
}
