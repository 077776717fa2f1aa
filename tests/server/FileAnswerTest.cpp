// A folder served over loopback: the file answer and the not-found answer
// byte for byte, to a raw socket and to curl; a large file streamed.
#include "tests/server/HttpServerFixture.h"
#include "tests/support/ChildProcess.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

const std::string Url = "http://127.0.0.1:8080";
// The type of the ".bin" files below, as the system's table gives it.
const std::string BinType = "application/octet-stream";

// curl's stdout (with -i or -I: the answer's head as received, dates marked,
// then the body).
std::string Curl(THttpTestSite& Site, std::vector<std::string> Args, int* ExitCode = nullptr)
{
    std::string out = Site.PathOf("curl.out");
    Args.insert(Args.begin(), {"/usr/bin/curl", "-sS", "--path-as-is"});
    TChildProcess curl(Args, out);
    EXPECT_TRUE(curl.WaitExit(30000)) << "curl did not finish";
    if (ExitCode)
        *ExitCode = curl.ExitCode();
    else
        EXPECT_EQ(curl.ExitCode(), 0);
    return MarkAnswerDates(ReadWholeFile(out));
}

long CpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

using FileAnswer = THttpServerTest;

TEST_F(FileAnswer, GetAndHeadSendTheHeaderLinesThenConnectionCloseAndNothingElse)
{
    Site.Write("www/style.css", "p{}");
    for (const char* version : {"HTTP/1.0", "HTTP/1.1"}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(Exchange(Port, "GET /x.txt " + std::string(version) + "\r\n\r\n"),
                  FileHead(version, "text/plain", 4) + "text");
        EXPECT_EQ(Exchange(Port, "HEAD /x.txt " + std::string(version) + "\r\n\r\n"),
                  FileHead(version, "text/plain", 4));
        EXPECT_EQ(Exchange(Port, "GET /style.css " + std::string(version) + "\r\n\r\n"),
                  FileHead(version, "text/css", 3) + "p{}");
    }
    EXPECT_EQ(Exchange(Port, "GET /empty.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/plain", 0));
    EXPECT_EQ(Exchange(Port, "HEAD /empty.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/plain", 0));
}

// The first second of 1970 is a date like any other: the file exists.
TEST_F(FileAnswer, FileDatedAtTheStartOf1970KeepsItsLastModifiedLine)
{
    Site.Write("www/old.txt", "old", 0);
    const std::string head = "200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
                             "Last-Modified: Thu, 01 Jan 1970 00:00:00 GMT\r\n" +
                             std::string(DateNow) + "Connection: close\r\n\r\n";
    EXPECT_EQ(Exchange(Port, "GET /old.txt HTTP/1.0\r\n\r\n"), "HTTP/1.0 " + head + "old");
    EXPECT_EQ(Exchange(Port, "HEAD /old.txt HTTP/1.1\r\n\r\n"), "HTTP/1.1 " + head);
    EXPECT_EQ(FileModifiedTime(Site.PathOf("www/old.txt")), 0);
    EXPECT_EQ(FileModifiedTime(Site.PathOf("www/none.txt")), NoDateTime);
}

TEST_F(FileAnswer, NotFoundAnswerCountsItsBodyExactly)
{
    std::string answer = Exchange(Port, "GET /nope.htm HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer, "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 151\r\n" +
                          std::string(DateNow) + "Connection: close\r\n\r\n"
                      "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>404 Not Found</H1>"
                      "The requested URL /nope.htm was not found on this server.<P></BODY></HTML>\r\n");
    // The path is inserted as received, not decoded.
    EXPECT_EQ(Exchange(Port, "GET /no%20pe HTTP/1.1\r\n\r\n"), NotFoundAnswer("HTTP/1.1", "/no%20pe"));
}

TEST_F(FileAnswer, CurlGetsTheSameBytes)
{
    Site.Write("www/pic.JPG", std::string("\xff\xd8\x00\x01", 4));
    EXPECT_EQ(Curl(Site, {"-i", Url + "/x.txt"}), FileHead("HTTP/1.1", "text/plain", 4) + "text");
    EXPECT_EQ(Curl(Site, {"-I", Url + "/x.txt"}), FileHead("HTTP/1.1", "text/plain", 4));
    EXPECT_EQ(Curl(Site, {"-i", "--http1.0", Url + "/pic.JPG"}),
              FileHead("HTTP/1.0", "image/jpeg", 4) + std::string("\xff\xd8\x00\x01", 4));
    EXPECT_EQ(Curl(Site, {"-i", Url + "/"}), FileHead("HTTP/1.1", "text/html", 11) + "<p>home</p>");
    EXPECT_EQ(Curl(Site, {"-i", Url + "/nope.htm"}), NotFoundAnswer("HTTP/1.1", "/nope.htm"));
    int exitCode = 0;
    Curl(Site, {"-f", Url + "/nope.htm"}, &exitCode);
    EXPECT_EQ(exitCode, 22); // curl's code for an HTTP error status
}

TEST_F(FileAnswer, LargeFileStreamsWithOneChunkInFlight)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine, so the resident size
    // would say nothing of the server's own: measure in a child without it.
    if (!std::getenv("LANTANA_MEASURING_CHILD")) {
        Server.reset(); // the child serves on the same port
        const char* options = std::getenv("ASAN_OPTIONS");
        std::string out = Site.PathOf("child.out");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        TChildProcess child({"/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." +
                                                   test->name()},
                            out,
                            {"LANTANA_MEASURING_CHILD=1",
                             std::string("ASAN_OPTIONS=") + (options ? options + std::string(":") : "") +
                                 "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"});
        ASSERT_TRUE(child.WaitExit(280000));
        EXPECT_EQ(child.ExitCode(), 0) << ReadWholeFile(out);
        return;
    }
#endif
    const long long size = 200LL * 1024 * 1024;
    Site.WriteSparse("www/big.bin", size);
    // Warm up the paths the stream takes, so that only its own growth counts.
    Curl(Site, {"-o", "/dev/null", Url + "/x.txt"});
    long before = ResidentKb();
    long peak = before;
    std::string out = Site.PathOf("curl.out");
    TChildProcess curl({"/usr/bin/curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{size_download}",
                        Url + "/big.bin"},
                       out);
    ASSERT_TRUE(PumpUntil(
        [&] {
            peak = std::max(peak, ResidentKb());
            return !curl.Running();
        },
        240000));
    EXPECT_EQ(curl.ExitCode(), 0);
    EXPECT_EQ(ReadWholeFile(out), "200 " + std::to_string(size));
    EXPECT_LT(peak - before, 10 * 1024) << "resident memory grew by " << (peak - before) << " KB";
}

TEST_F(FileAnswer, PeerThatEndsItsSendingAfterTheRequestGetsTheWholeAnswer)
{
    const std::size_t size = 30000000;
    Site.WriteSparse("www/big.bin", static_cast<long long>(size));
    const struct {
        std::string Request;
        std::string Expected;
    } cases[] = {
        {"GET /big.bin HTTP/1.0\r\n\r\n", FileHead("HTTP/1.0", BinType, size) + std::string(size, '\0')},
        {"GET /big.bin HTTP/1.1\r\nConnection: keep-alive\r\n\r\n",
         FileHead("HTTP/1.1", BinType, size) + std::string(size, '\0')},
        {"HEAD /big.bin HTTP/1.0\r\n\r\n", FileHead("HTTP/1.0", BinType, size)},
        {"GET /nope HTTP/1.0\r\n\r\n", NotFoundAnswer("HTTP/1.0", "/nope")},
        {"GET /x.txt HTTP/1.0\r\n", ""}, // the request never ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Request);
        THttpTestClient client(Port);
        client.Send(c.Request);
        client.ShutdownWrite();
        // A slow reader: the answer waits for room, without a busy loop.
        client.Reading = false;
        PumpFor(300); // the socket buffers fill
        long before = CpuMs();
        PumpFor(500);
        EXPECT_LT(CpuMs() - before, 150);
        client.Reading = true;
        ASSERT_TRUE(client.WaitClosed(20000));
        EXPECT_EQ(client.Received().size(), c.Expected.size());
        EXPECT_TRUE(client.Received() == c.Expected);
        ExpectNoClientLeft();
    }
}

// A client that reads nothing yet, with small socket buffers on both sides:
// the answer stops where the loopback path is full, its rest waiting in the
// server's socket. Pumps until that holds still.
void PumpUntilStalled(THttpConnection*& Connection)
{
    std::size_t last = 0;
    int still = 0;
    PumpUntil([&] {
        std::size_t now = Connection ? Connection->BufferedByteCount() : 0;
        still = now > 0 && now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
    });
}

// The answer's end waits in the socket, behind its last bytes, when the
// client ends its sending: the tail still arrives.
TEST_F(FileAnswer, PeerThatEndsItsSendingWhileTheAnswersEndWaitsGetsTheWholeAnswer)
{
    THttpConnection* connection = nullptr;
    Server->OnClientConnect = [&](TObject*, TObject* Client, std::uint16_t) {
        connection = static_cast<THttpConnection*>(Client);
        int size = 4096;
        ::setsockopt(connection->HSocket(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    };
    Server->OnClientDisconnect = [&](TObject*, TObject*, std::uint16_t) { connection = nullptr; };
    auto head = [&](std::size_t Size) { return FileHead("HTTP/1.0", BinType, Size); };
    const std::string request = "GET /big.bin HTTP/1.0\r\n\r\n";

    // What the path holds, in bytes of the answer.
    Site.WriteSparse("www/big.bin", 1000000);
    std::size_t holds = 0;
    {
        THttpTestClient client(Port, 4096);
        client.Reading = false;
        client.Send(request);
        PumpUntilStalled(connection);
        ASSERT_TRUE(connection && connection->Request().DocStream);
        holds = head(1000000).size() + static_cast<std::size_t>(connection->Request().DocStream->Position()) -
                connection->BufferedByteCount();
        client.Reset();
        ExpectNoClientLeft();
    }

    // Answers a little longer than that, so that one of them ends while its
    // last bytes wait.
    int endWaited = 0;
    for (std::size_t over : {20, 60, 100, 200, 500, 800, 1100, 1400, 1700, 2000}) {
        std::size_t size = holds + over - head(holds).size();
        SCOPED_TRACE(size);
        Site.WriteSparse("www/big.bin", static_cast<long long>(size));
        THttpTestClient client(Port, 4096);
        client.Reading = false;
        client.Send(request);
        PumpUntilStalled(connection);
        ASSERT_NE(connection, nullptr);
        if (connection->SendShutDown() && connection->BufferedByteCount() > 0)
            ++endWaited;
        client.ShutdownWrite();
        PumpFor(100); // the end of the client's sending is seen with bytes waiting
        client.Reading = true;
        ASSERT_TRUE(client.WaitClosed(20000));
        const std::string expected = head(size) + std::string(size, '\0');
        EXPECT_EQ(client.Received().size(), expected.size());
        EXPECT_TRUE(client.Received() == expected);
        ExpectNoClientLeft();
    }
    EXPECT_GT(endWaited, 0) << "no answer ended with its last bytes waiting";
}

// Sizes about the chunk and the piece a file body is sent in: every byte at
// its place, the end of the answer right after the last.
TEST_F(FileAnswer, BodiesOfEverySizeArriveByteForByte)
{
    const std::size_t chunk = TWSocket::BufSize;
    const std::size_t piece = FilePieceSize;
    for (std::size_t size : {chunk - 1, chunk, chunk + 1, 3 * chunk, piece - 1, piece, piece + 1, piece + chunk,
                             piece + chunk + 1, 3 * piece + 777}) {
        SCOPED_TRACE(size);
        std::string body(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            body[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
        Site.Write("www/p.bin", body);
        std::string expected = FileHead("HTTP/1.0", BinType, size) + body;
        std::string got = Exchange(Port, "GET /p.bin HTTP/1.0\r\n\r\n", 20000);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

// A file body leaves in pieces paced by the room the connection has: small
// requests are answered while a large one is being sent.
TEST_F(FileAnswer, OthersAreAnsweredWhileALargeFileIsBeingSent)
{
    const long long size = 64LL * 1024 * 1024;
    Site.WriteSparse("www/big.bin", size);
    std::string out = Site.PathOf("curl.out");
    TChildProcess curl({"/usr/bin/curl", "-sS", "-o", "/dev/null", "--limit-rate", "8M", "-w",
                        "%{http_code} %{size_download}", Url + "/big.bin"},
                       out);
    ASSERT_TRUE(PumpUntil([this] { return Server->ClientCount() == 1; }));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Exchange(Port, "GET /x.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/plain", 4) + "text");
    EXPECT_TRUE(curl.Running()) << "the large answer ended before the small ones were answered";
    ASSERT_TRUE(curl.WaitExit(60000));
    EXPECT_EQ(ReadWholeFile(out), "200 " + std::to_string(size));
}

TEST_F(FileAnswer, FileOfTwoGigabytesOrMoreIsNotServed)
{
    Site.WriteSparse("www/huge.bin", 2147483648LL);
    Site.WriteSparse("www/largest.bin", 2147483647LL);
    for (const char* request : {"GET /huge.bin HTTP/1.0\r\n\r\n", "HEAD /huge.bin HTTP/1.0\r\n\r\n"}) {
        THttpTestClient client(Port);
        client.Send(request);
        ASSERT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.Received(), "") << request;
        EXPECT_EQ(client.PeerError(), ECONNRESET) << request;
    }
    EXPECT_EQ(Exchange(Port, "HEAD /largest.bin HTTP/1.0\r\n\r\n"),
              FileHead("HTTP/1.0", BinType, 2147483647));
}
