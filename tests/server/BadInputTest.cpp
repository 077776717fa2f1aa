// Bad input never crashes or hangs the server: random and truncated
// requests by the thousand, handlers choosing every kind of answer, and
// peers that vanish while a large answer streams.
#include "tests/server/HttpServerFixture.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <stdexcept>

namespace {

// All choices come from one seeded generator, so the same seed and the same order of calls give
// the same series of requests. The test also calls Chance on this object, which moves the series
// on just as Make does.
class TRequestMaker {
public:
    explicit TRequestMaker(unsigned Seed) : FRandom(Seed) {}

    // A request, and whether it is complete up to its empty line.
    std::string Make(bool& Complete)
    {
        // Cleared first because two early returns, the pure noise and the cut request, must leave
        // it false.
        Complete = false;
        if (Chance(10))
            return RandomBytes(Below(300));
        // One line ending serves the whole request. The doubled "\r\n" is drawn two times in five;
        // "\r" and "\n\r" are sent too, but such a request is never reported as complete.
        std::string eol = Pick({"\r\n", "\r\n", "\n", "\r", "\n\r"});
        std::string request = Pick({"GET", "GET", "HEAD", "POST", "get", "head", "post", "DELETE", "", " GET",
                                    "G\x00T", "GET\t"}) +
                              Pick({" ", " ", "  ", "\t"}) + Path();
        // One request in ten ends after its path, with no version at all. The empty choice differs
        // from that: it leaves a trailing space.
        if (!Chance(10))
            request += " " + Pick({"HTTP/1.0", "HTTP/1.1", "http/1.1", "", "HTTP/9", "HTTP/1.0 extra"});
        request += eol;
        for (int i = Below(8); i > 0; --i)
            request += Header() + eol;
        request += eol;
        // The body is drawn apart from the header lines, so a Content-Length may promise more or
        // less than follows, or be absent.
        bool hasBody = Chance(30);
        if (hasBody)
            request += RandomBytes(Below(200));
        // Below gives 0 up to the full size, so resize only ever shortens. For 20 bytes it keeps 0
        // to 20; even when all 20 stay, the request counts as incomplete and its sender will not
        // wait for an answer.
        if (Chance(50)) {
            request.resize(Below(static_cast<int>(request.size()) + 1));
            return request;
        }
        Complete = eol == "\r\n" || eol == "\n";
        return request;
    }

    // The distribution needs its lower bound not above its upper one, so a limit of zero or less
    // yields 0 without a draw. Otherwise the result is 0 to Limit - 1.
    int Below(int Limit) { return Limit <= 0 ? 0 : std::uniform_int_distribution<int>(0, Limit - 1)(FRandom); }
    bool Chance(int Percent) { return Below(100) < Percent; }

private:
    // Every entry is equally likely, so listing one twice doubles its weight. The list must not be
    // empty: Below would return 0 and the first element would be read all the same.
    std::string Pick(std::initializer_list<std::string> Choices)
    {
        return *(Choices.begin() + Below(static_cast<int>(Choices.size())));
    }

    // NUL, CR and LF are among the bytes, so a header value made here can break its own line or
    // end the head early.
    std::string RandomBytes(int Count)
    {
        std::string bytes;
        for (int i = 0; i < Count; ++i)
            bytes += static_cast<char>(Below(256));
        return bytes;
    }

    std::string Path()
    {
        std::string path = Chance(90) ? "/" : "";
        // Up to five pieces are joined with no separator, which lets them form new meanings
        // together: "/", "..", "%2f" and "x.txt" become "/..%2fx.txt".
        for (int i = Below(6); i > 0; --i)
            path += Pick({"x.txt", "sub/", "index.html", "..", "%2e%2e", "%2E", "%5c", "%2f", "%00", "%", "%4", "%4G",
                          "+", "?", "&a=1", "<script>", "\"", "/", "big.bin", "\xb2\xe2", "%zz", "empty.txt"});
        // Three paths in a hundred get a tail of up to 69999 characters, to press on limits for
        // the length of a line.
        if (Chance(3))
            path += std::string(Below(70000), 'p');
        return path;
    }

    std::string Header()
    {
        // Below(9) gives 0 to 8, so the default stands for 8 alone and each kind has one chance in
        // nine.
        switch (Below(9)) {
        case 0:
            return "Content-Length: " + Pick({"0", "5", "-1", "abc", "$10", "0x7fffffff", "99999999999", " 12", ""});
        case 1:
            return Pick({"Connection: keep-alive", "Connection: close", "connection: Keep-Alive, TE"});
        case 2:
            return "Host: " + RandomBytes(Below(20));
        case 3:
            return RandomBytes(Below(60));
        case 4:
            return "no colon at all";
        case 5:
            return "X-Long: " + std::string(Chance(5) ? 70000 : Below(2000), 'h');
        case 6:
            return Pick({"Accept: */*", "User-Agent: fuzz", "Referer: x", "content-type: a/b"});
        case 7:
            return ":";
        default:
            return " folded continuation";
        }
    }

    std::mt19937 FRandom;
};

// One complete request waiting for its answer. The entry owns its client, so erasing it also
// destroys the client; GiveUpAt is compared with GetTickCount64.
struct TInFlight {
    std::unique_ptr<THttpTestClient> Client;
    std::int64_t GiveUpAt;
};

} // namespace

using BadInput = THttpServerTest;

TEST_F(BadInput, ThousandsOfRandomAndTruncatedRequestsLeaveTheServerWorking)
{
    Site.WriteSparse("www/big.bin", 300000);
    // The handlers draw from a generator of their own. The order of their calls depends on timing,
    // and sharing the maker's generator would make the requests vary from run to run.
    std::mt19937 choose(7);
    auto below = [&](int Limit) { return std::uniform_int_distribution<int>(0, Limit - 1)(choose); };
    int documentEvents = 0, postedDataEvents = 0;
    // One chooser answers GET, HEAD and POST alike. Values 8 to 11 leave the flags as they came,
    // so a third of the calls go on to the file answer.
    auto answerOf = [&](THttpConnection& Connection, THttpGetFlag& Flags) {
        ++documentEvents;
        switch (below(12)) {
        case 0:
            Connection.Request().DocStream = 
                std::make_unique<TMemoryStream>(std::string("HTTP/1.0 200 OK\r\n\r\nstream"));
            Flags = gfSendDocStream;
            break;
        case 1:
            Flags = gfSendDocStream; // without a stream
            break;
        case 2:
            Flags = gfHandled;
            Connection.CloseLater();
            break;
        case 3:
            Flags = gfNotFound;
            break;
        case 4:
            Flags = gfAcceptPostedData;
            if (below(2))
                Connection.SetLineMode(false);
            break;
        case 5:
            // The exception leaves the handler and enters the server's own call; the server must
            // contain it and keep serving the other connections.
            throw std::runtime_error("handler failed");
        case 6:
            Flags = gfHandled;
            Connection.SendNotFound();
            break;
        case 7:
            // Pumping inside a handler lets other events run before this request has its answer,
            // so the server must bear being entered again.
            PumpFor(below(5));
            break;
        default:
            break; // the file answer
        }
    };
    Server->OnGetDocument = [&](TObject*, TObject* Client, THttpGetFlag& Flags) {
        answerOf(*static_cast<THttpConnection*>(Client), Flags);
    };
    Server->OnHeadDocument = Server->OnGetDocument;
    Server->OnPostDocument = Server->OnGetDocument;
    // A read takes at most 64 bytes, or just one, so a body can be left partly unread. One call in
    // four answers at once, whether or not the rest has arrived.
    Server->OnPostedData = [&](TObject*, TObject* Client, std::uint16_t) {
        ++postedDataEvents;
        auto* connection = static_cast<THttpConnection*>(Client);
        char buffer[64];
        connection->Receive(buffer, below(2) ? sizeof buffer : 1);
        if (below(4) == 0) {
            connection->Request().DocStream = 
                std::make_unique<TMemoryStream>(std::string("HTTP/1.0 200 OK\r\n\r\nposted"));
            connection->SendDocStream();
        }
    };

    TRequestMaker maker(20240601);
    const int requests = 10000;
    // A server that stops answering ends the loop here and fails the count below, instead of
    // hanging the test.
    const std::int64_t deadline = GetTickCount64() + 200000;
    int started = 0, finished = 0;
    std::vector<TInFlight> inFlight;
    while (finished < requests && GetTickCount64() < deadline) {
        // Only complete requests take one of the 64 places. Incomplete ones are finished at once,
        // so this loop may start many more than 64 before it leaves.
        while (inFlight.size() < 64 && started < requests) {
            bool complete = false;
            std::string request = maker.Make(complete);
            auto client = std::make_unique<THttpTestClient>(Port);
            client->Send(request);
            ++started;
            if (complete) {
                // Some handler choices never lead to an answer, so a client waits 300 ms at most
                // and then counts as finished too.
                inFlight.push_back({std::move(client), GetTickCount64() + 300});
            } else {
                // Truncated: the peer goes away, politely or not.
                if (maker.Chance(30))
                    client->Reset();
                ++finished;
            }
        }
        WaitMessage(1);
        std::int64_t now = GetTickCount64();
        // After an erase the next entry has moved into place i, so i stays; stepping on would skip
        // it. Both outcomes, closed by the server or given up, count as finished.
        for (std::size_t i = 0; i < inFlight.size();) {
            inFlight[i].Client->Service();
            if (inFlight[i].Client->PeerClosed() || now >= inFlight[i].GiveUpAt) {
                inFlight.erase(inFlight.begin() + static_cast<long>(i));
                ++finished;
            } else {
                ++i;
            }
        }
    }
    // If time ran out, clients are still held here. They must go before the check that the server
    // has none left.
    inFlight.clear();
    EXPECT_EQ(finished, requests) << "ran out of time";
    // Enough of them get as far as the handlers.
    EXPECT_GT(documentEvents, requests / 10);
    EXPECT_GT(postedDataEvents, 0);
    ExpectNoClientLeft();

    // Without the handler, GET takes the plain file answer again, which can be compared byte for
    // byte.
    Server->OnGetDocument = nullptr;
    EXPECT_EQ(Exchange(Port, "GET /x.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/plain", 4) + "text");
    EXPECT_EQ(Server->SocketServer()->State(), wsListening);
}

// The peer goes while a large file streams: reset, closed without reading,
// or half read; and a handler that answers twice writes after the shutdown.
// Run in a child with SIGPIPE at its default, which would end the child.
TEST_F(BadInput, VanishingPeerNeverKillsTheProcess)
{
    // The rounds wait for 200000 bytes of this file at most, so the server is still far from its
    // end when the peer goes.
    Site.WriteSparse("www/big.bin", 50LL * 1024 * 1024);
    Server->OnGetDocument = [](TObject*, TObject* Client, THttpGetFlag& Flags) {
        auto* connection = static_cast<THttpConnection*>(Client);
        // The handler sends the answer itself and then asks the server for the same one, which
        // makes the second write.
        if (connection->Request().Path == "/twice") {
            connection->SendNotFound();
            Flags = gfNotFound;
        }
    };
    // The fork comes after the site and the handler are set up, so the child inherits the
    // listening server ready to use.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the child runs the loop from here on; the parent waits.
        ::signal(SIGPIPE, SIG_DFL);
        // A failed expectation in the child would stay in the child's memory, so the result is
        // gathered here and handed over as the exit code.
        bool served = true;
        for (int round = 0; round < 12; ++round) {
            THttpTestClient client(Port);
            client.Send(round % 4 == 3 ? "GET /twice HTTP/1.0\r\n\r\n" : "GET /big.bin HTTP/1.0\r\n\r\n");
            client.Reading = false;
            // The condition is never true, so this runs its full time while the answer piles up
            // unread.
            PumpClients({&client}, [] { return false; }, 30);
            client.Reading = true;
            // The amount grows with the round, from nothing in round 0 to 200000 bytes in round
            // 10, so peers vanish at different points of the stream.
            client.WaitReceived(static_cast<std::size_t>(round) * 20000, 2000);
            switch (round % 4) {
            case 0:
                client.Reset();
                break;
            case 1:
                client.Close();
                break;
            case 2:
                client.ShutdownWrite();
                ::shutdown(client.Handle(), SHUT_RD);
                client.Close();
                break;
            default:
                client.WaitClosed();
                // The status line is 22 characters long. Nothing after it is compared, so the
                // check holds whatever becomes of the second answer.
                served = served && client.Received().substr(0, 22) == "HTTP/1.0 404 Not Found";
                break;
            }
            PumpFor(50);
        }
        served = served && PumpUntil([&] { return Server->ClientCount() == 0; }) &&
                 Exchange(Port, "HEAD /x.txt HTTP/1.0\r\n\r\n") == FileHead("HTTP/1.0", "text/plain", 4);
        ::_exit(served ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A signal is ruled out first, because the exit status below has a meaning only for a child
    // that ended by itself.
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
