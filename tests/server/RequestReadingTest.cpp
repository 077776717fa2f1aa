// Reading the request: request line, header values, the methods, keep-alive
// and the bounds on lines and on the header block.
#include "tests/server/HttpServerFixture.h"

#include <cerrno>

using RequestReading = THttpServerTest;

// Method and version are put in upper case; the path keeps its case. The first question mark ends
// the path, so "/a?b=1?c" has the parameters "b=1?c", and these stay undecoded. Without a version
// word the request counts as HTTP/1.0, and words after the version are ignored.
TEST_F(RequestReading, RequestLineIsSplitIntoMethodPathParamsAndVersion)
{
    const struct {
        std::string Request;
        std::string Method, Path, Params, Version;
        std::string StatusLine;
    } cases[] = {
        {"get /x.txt Http/1.1\r\n\r\n", "GET", "/x.txt", "", "HTTP/1.1", "HTTP/1.1 200 OK"},
        {"GET /a?b=1?c HTTP/1.0\r\n\r\n", "GET", "/a", "b=1?c", "HTTP/1.0", "HTTP/1.0 404 Not Found"},
        {"GET /x.txt?\r\n\r\n", "GET", "/x.txt", "", "HTTP/1.0", "HTTP/1.0 200 OK"},
        {"GET /\r\n\r\n", "GET", "/", "", "HTTP/1.0", "HTTP/1.0 200 OK"},
        {"GET   /x.txt   hTTp/1.1\t  trailing words\r\n\r\n", "GET", "/x.txt", "", "HTTP/1.1",
         "HTTP/1.1 200 OK"},
        {"GET /x.txt HTTP/1.0\n\n", "GET", "/x.txt", "", "HTTP/1.0", "HTTP/1.0 200 OK"},
        {"GET /x.txt HTTP/1.0\r\r\n\r\n", "GET", "/x.txt", "", "HTTP/1.0", "HTTP/1.0 200 OK"},
        {"Get /x.txt?a=%20 HTTP/1.0\r\n\r\n", "GET", "/x.txt", "a=%20", "HTTP/1.0", "HTTP/1.0 200 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Request);
        // The record grows with each request in the test, so it is emptied to make the count below
        // refer to this row alone.
        Seen.clear();
        THttpAnswer answer = ParseAnswer(Exchange(Port, c.Request));
        ASSERT_EQ(Seen.size(), 1u);
        EXPECT_EQ(Seen[0].Event, "get");
        EXPECT_EQ(Seen[0].Method, c.Method);
        EXPECT_EQ(Seen[0].Path, c.Path);
        EXPECT_EQ(Seen[0].Params, c.Params);
        EXPECT_EQ(Seen[0].Version, c.Version);
        EXPECT_EQ(answer.StatusLine, c.StatusLine);
    }
}

// A name counts only when the colon follows it directly, so "Host : ignored" sets nothing. Leading
// blanks of a value are removed, but a leading tab and trailing blanks stay. Of two User-Agent
// lines the later one wins. Both plain LF and CR LF end a line.
TEST_F(RequestReading, HeaderValuesAreTakenByNameWithTheColon)
{
    Exchange(Port, "GET /x.txt HTTP/1.1\n"
                   "Accept:  text/html\r\n"
                   "Accept-Language: zh-cn\n"
                   "ACCEPT-ENCODING:\tgzip \r\n"
                   "referer: http://r/ \r\n"
                   "User-Agent: first\r\n"
                   "User-Agent: second\r\n"
                   "Host : ignored\r\n"
                   "Host:h:8080\r\n"
                   "content-type: text/plain; a=b\r\n"
                   "line without colon\r\n"
                   "Connection: close\r\n"
                   "\r\n");
    ASSERT_EQ(Seen.size(), 1u);
    const TRequestSeen& r = Seen[0];
    EXPECT_EQ(r.HdrAccept, "text/html");
    EXPECT_EQ(r.HdrAcceptLanguage, "zh-cn");
    EXPECT_EQ(r.HdrAcceptEncoding, "\tgzip ");
    EXPECT_EQ(r.HdrReferer, "http://r/ ");
    EXPECT_EQ(r.HdrUserAgent, "second");
    EXPECT_EQ(r.HdrHost, "h:8080");
    EXPECT_EQ(r.HdrContentType, "text/plain; a=b");
    EXPECT_EQ(r.HdrConnection, "close");
    // The raw list keeps what the named values drop: repeated lines, the misspelt Host and the
    // line without a colon, in order of arrival and without their line ends.
    EXPECT_EQ(r.HeaderLines,
              (std::vector<std::string>{"Accept:  text/html", "Accept-Language: zh-cn", "ACCEPT-ENCODING:\tgzip ",
                                        "referer: http://r/ ", "User-Agent: first", "User-Agent: second",
                                        "Host : ignored", "Host:h:8080", "content-type: text/plain; a=b",
                                        "line without colon", "Connection: close"}));
}

// Signs and the hexadecimal forms "$1F" and "0x10" are read as numbers, so a negative length does
// reach the handler. Text that is no 32-bit integer is ignored and leaves the value as it was:
// "12" followed by "1x" stays 12, while "12" followed by "3" becomes 3. Even a trailing blank
// makes the text invalid.
TEST_F(RequestReading, ContentLengthAcceptsIntegerFormsAndIgnoresTheRest)
{
    const struct {
        std::string Lines;
        int Value;
    } cases[] = {
        {"Content-Length:      42\r\n", 42},
        {"content-length: abc\r\n", 0},
        {"Content-Length: -5\r\n", -5},
        {"Content-Length: +7\r\n", 7},
        {"Content-Length: $1F\r\n", 31},
        {"Content-Length: 0x10\r\n", 16},
        {"Content-Length: 2147483647\r\n", 2147483647},
        {"Content-Length: 2147483648\r\n", 0},
        {"Content-Length: 42 \r\n", 0},
        {"Content-Length:\r\n", 0},
        {"Content-Length: 12\r\nContent-Length: 1x\r\n", 12},
        {"Content-Length: 12\r\nContent-Length: 3\r\n", 3},
        {"Content-Length : 12\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lines);
        Seen.clear();
        Exchange(Port, "GET /x.txt HTTP/1.0\r\n" + c.Lines + "\r\n");
        ASSERT_EQ(Seen.size(), 1u);
        EXPECT_EQ(Seen[0].HdrContentLength, c.Value);
    }
}

// The fixture leaves PersistentConnections alone. In that state the whole header value must be
// "keep-alive", so "Keep-Alive, TE" does not keep the connection, although KeepAliveTest finds the
// token in a list.
TEST_F(RequestReading, OnlyKeepAliveKeepsTheConnectionAndLaterBytesAreDropped)
{
    const struct {
        const char* Header;
        bool KeptOpen;
    } cases[] = {
        {"Connection: keep-alive\r\n", true},
        {"connection: KEEP-ALIVE\r\n", true},
        {"Connection: Keep-Alive, TE\r\n", false},
        {"Connection: close\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Header);
        Seen.clear();
        THttpTestClient client(Port);
        client.Send(std::string("GET /x.txt HTTP/1.1\r\n") + c.Header + "\r\n");
        // The answer ends with the end of the data either way (sending is shut down).
        ASSERT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.Received(), FileHead("HTTP/1.1", "text/plain", 4) + "text");
        // Gives the server time to drop the connection, so that the count tells one that stays
        // from one that merely closes late.
        PumpFor(200);
        EXPECT_EQ(Server->ClientCount(), c.KeptOpen ? 1 : 0);
        if (c.KeptOpen) {
            // Sends two more complete requests over the kept connection. Neither may be answered
            // or recorded, which is why Seen still holds one entry at the end of the row.
            client.Send("GET /x.txt HTTP/1.0\r\n\r\nHEAD /x.txt HTTP/1.0\r\n\r\n");
            PumpFor(200);
            EXPECT_EQ(Server->ClientCount(), 1);
        }
        // The server does not end a kept connection by itself here; it goes away when the client
        // closes.
        client.Close();
        ExpectNoClientLeft();
        EXPECT_EQ(Seen.size(), 1u);
    }
}

TEST_F(RequestReading, OtherMethodsAreNotFoundAndClosedWithoutAnEvent)
{
    // "get2" and "GETT" begin like a known method and show that the word is compared whole.
    for (const char* method : {"DELETE", "PUT", "OPTIONS", "get2", "GETT", "CONNECT"}) {
        SCOPED_TRACE(method);
        std::string answer = Exchange(Port, std::string(method) + " /x.txt HTTP/1.0\r\nHost: h\r\n\r\n");
        EXPECT_EQ(answer, NotFoundAnswer("HTTP/1.0", "/x.txt"));
        // The connection must also disappear on the server's side, not just look finished to the
        // client.
        ExpectNoClientLeft();
    }
    // A line that begins with a blank has no method; its second word, no
    // version, answers as HTTP/1.0.
    EXPECT_EQ(ParseAnswer(Exchange(Port, " GET /x.txt\r\n\r\n")).StatusLine, "HTTP/1.0 404 Not Found");
    // The 404 for an unknown method is sent without asking a handler, so nothing was recorded in
    // any of the rows.
    EXPECT_TRUE(Seen.empty());
}

TEST_F(RequestReading, PostWithoutHandlerIsNotFoundAndItsBodyIsDiscarded)
{
    THttpTestClient client(Port);
    // The body is exactly the 11 bytes announced and has a line end in its middle. It must not be
    // taken for further request or header lines.
    client.Send("POST /form HTTP/1.0\r\nContent-Length: 11\r\n\r\nhello\nworld");
    ASSERT_TRUE(client.WaitClosed());
    // The fixture's handler records the POST and leaves the flag as it came, so this 404 is what a
    // POST gets by default.
    EXPECT_EQ(client.Received(), NotFoundAnswer("HTTP/1.0", "/form"));
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Event, "post");
    EXPECT_EQ(Seen[0].HdrContentLength, 11);
}

TEST_F(RequestReading, RequestWithoutPathIsAbortedWithoutAnswer)
{
    // The rows have no second word: an empty line, a line with just a blank, or a method alone,
    // once with blanks behind it and a header line after it. With no path there is nothing to look
    // up, so the connection is reset and not answered with 404.
    for (const char* request : {"\r\n\r\n", "\n\n", " \r\n\r\n", "GET\r\n\r\n", "GET  \r\nHost: h\r\n\r\n"}) {
        // Prints the request with its control characters escaped, since bare line ends would make
        // the trace unreadable.
        SCOPED_TRACE(::testing::PrintToString(std::string(request)));
        THttpTestClient client(Port);
        client.Send(request);
        ASSERT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.Received(), "");
        EXPECT_EQ(client.PeerError(), ECONNRESET);
    }
    EXPECT_EQ(Seen.size(), 0u);
}

TEST_F(RequestReading, LineOfMoreThan65536BytesEndsTheRequest)
{
    const std::string head = "GET /x.txt?";
    const std::string tail = " HTTP/1.0\r"; // the CR is held with the line
    // Builds a request line of exactly Length bytes, counting the CR but not the LF. Head and tail
    // take 11 + 10 bytes, so 65536 leaves room for 65515 filler characters.
    auto requestLineOf = [&](std::size_t Length) {
        return head + std::string(Length - head.size() - tail.size(), 'q') + tail + "\n";
    };
    std::string answer = Exchange(Port, requestLineOf(65536) + "\r\n");
    EXPECT_EQ(ParseAnswer(answer).StatusLine, "HTTP/1.0 200 OK");
    ASSERT_EQ(Seen.size(), 1u);
    // The longest allowed line must arrive complete: the whole filler is in the parameters, with
    // nothing cut off at the limit.
    EXPECT_EQ(Seen[0].Params.size(), 65536 - head.size() - tail.size());

    // One byte more and the connection is aborted: nothing after the limit
    // is read as a line, so no hidden request or header line slips in.
    Site.Write("www/link.txt", "hidden");
    // In the two "behind" rows the text in front of the hidden part is 65537 bytes long: 5 + 65532
    // for the request line and 3 + 65534 for the header. A reader that cut lines at the limit and
    // went on would take the rest for a line of its own.
    const struct {
        const char* Name;
        std::string Request;
    } cases[] = {
        {"request line one byte over", requestLineOf(65537) + "\r\n"},
        {"a request behind a long request line", "GET /" + std::string(65532, 'b') + "GET /link.txt HTTP/1.0\r\n\r\n"},
        {"a header behind a long header line",
         "GET /x.txt HTTP/1.1\r\nX: " + std::string(65534, 'a') + "Range: bytes=0-1\r\n\r\n"},
        {"a long header line in pieces",
         "GET /x.txt HTTP/1.0\r\nX-Long: " + std::string(70000, 'l') + "\r\nHost: h\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpTestClient client(Port);
        client.Send(c.Request);
        ASSERT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.Received(), "");
        EXPECT_EQ(client.PeerError(), ECONNRESET);
    }
    // The one entry is from the longest allowed request above. None of the rows got as far as a
    // document event.
    EXPECT_EQ(Seen.size(), 1u);
}

// A word is a version when it reads "HTTP/", digit, dot, digit, without regard to case and after
// trimming. "HTTP/1.10" and "HTTP/11" are not, and the answer then says HTTP/1.0. The word itself
// must not be copied, since a CR inside it would bring a header line of the client's choosing into
// the answer.
TEST_F(RequestReading, VersionWordIsEchoedOnlyWhenItIsAVersion)
{
    const struct {
        std::string Word, StatusLine;
    } cases[] = {
        {"<b>hi</b>", "HTTP/1.0 200 OK"},
        {"HTTP/1.1\rSet-Cookie:x=1", "HTTP/1.0 200 OK"},
        {"HTTP/1.1\x01", "HTTP/1.1 200 OK"}, // trimmed, as every version word is
        {"HTTP/11", "HTTP/1.0 200 OK"},
        {"HTTP/1.10", "HTTP/1.0 200 OK"},
        {"HTTPS/1.1", "HTTP/1.0 200 OK"},
        {"HTTP/a.b", "HTTP/1.0 200 OK"},
        {"http/1.1", "HTTP/1.1 200 OK"},
        {"HTTP/2.0", "HTTP/2.0 200 OK"},
        {"HTTP/1.0", "HTTP/1.0 200 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Word);
        std::string raw = Exchange(Port, "GET /x.txt " + c.Word + "\r\n\r\n");
        EXPECT_EQ(ParseAnswer(raw).StatusLine, c.StatusLine);
        // Keeps the part before the blank line, so that the bytes of the body are not examined.
        std::string head = raw.substr(0, raw.find("\r\n\r\n"));
        for (std::size_t i = 0; i < head.size(); ++i) {
            unsigned char byte = static_cast<unsigned char>(head[i]);
            // A CR passes only with an LF right behind it, and an LF only with a CR right before
            // it. A lone CR copied from the request would therefore be caught.
            bool lineEnd = (byte == '\r' && i + 1 < head.size() && head[i + 1] == '\n') ||
                           (byte == '\n' && i > 0 && head[i - 1] == '\r');
            EXPECT_TRUE(byte >= 0x20 || lineEnd) << "byte " << int(byte) << " at " << i;
        }
    }
}

TEST_F(RequestReading, HeaderBlockIsBoundedInLinesAndBytes)
{
    auto headerLines = [](int Count) {
        std::string lines;
        for (int i = 0; i < Count; ++i)
            lines += "X-" + std::to_string(i) + ": v\r\n";
        return lines;
    };
    // Header lines as kept (CR LF removed), in all.
    auto headerBytes = [](std::size_t Total) {
        // Two lines share the total, because a single line of this size would meet the bound on
        // line length first. For 65536 they hold 40000 and 25536 bytes, and the 5 taken off each
        // is the length of "X-A: ". One ends with CR LF and the other with LF, and neither ending
        // counts.
        std::string first = "X-A: " + std::string(40000 - 5, 'a');
        std::string second = "X-B: " + std::string(Total - 40000 - 5, 'b');
        return first + "\r\n" + second + "\n";
    };
    const struct {
        const char* Name;
        std::string Headers;
        bool Answered;
    } cases[] = {
        {"100 lines", headerLines(100), true},
        {"101 lines", headerLines(101), false},
        {"65536 bytes", headerBytes(65536), true},
        {"65537 bytes", headerBytes(65537), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Seen.clear();
        THttpTestClient client(Port);
        client.Send("GET /x.txt HTTP/1.0\r\n" + c.Headers + "\r\n");
        ASSERT_TRUE(client.WaitClosed());
        // At the bound the request is answered as usual; one line or one byte more and the
        // connection is reset before a handler hears of it.
        if (c.Answered) {
            EXPECT_EQ(client.Received(), FileHead("HTTP/1.0", "text/plain", 4) + "text");
            EXPECT_EQ(Seen.size(), 1u);
        } else {
            EXPECT_EQ(client.Received(), "");
            EXPECT_EQ(client.PeerError(), ECONNRESET);
            EXPECT_EQ(Seen.size(), 0u);
        }
    }
}

TEST_F(RequestReading, RequestArrivingByteByByteIsReadLikeOneInAPiece)
{
    const std::string request = "GET /x.txt?a=1 HTTP/1.0\r\nHost: h\r\nUser-Agent: slow\r\n\r\n";
    THttpTestClient client(Port);
    for (char byte : request) {
        client.Send(std::string(1, byte));
        // The condition is never true, so the pump runs until its short limit is used up. That
        // lets the server take this byte before the next one is sent, and line ends and names
        // really arrive split.
        PumpClients({&client}, [] { return false; }, 3);
    }
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), FileHead("HTTP/1.0", "text/plain", 4) + "text");
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Params, "a=1");
    EXPECT_EQ(Seen[0].HeaderLines, (std::vector<std::string>{"Host: h", "User-Agent: slow"}));
}

// Two requests on one kept connection, the first with a range and a block
// at its bound of lines: the second sees only its own lines, is read to
// the same bound and is answered whole.
TEST_F(RequestReading, EachRequestOnAKeptConnectionHasOnlyItsOwnHeaderLines)
{
    // Switches on reading further requests from the same connection; without it, later bytes on a
    // kept connection are dropped.
    Server->PersistentConnections = true;
    std::string filler;
    // Two lines fewer than the bound, because each request adds two of its own: Host and Range in
    // the first, Host and Connection in the second. Both blocks then hold exactly MaxHeaderLines,
    // and a single line carried over from the first would push the second past the bound.
    for (int i = 0; i < MaxHeaderLines - 2; ++i)
        filler += "X-" + std::to_string(i) + ": v\r\n";
    THttpTestClient client(Port);
    // Both requests go out in one piece, so the second is already waiting while the first is being
    // answered.
    client.Send("GET /x.txt HTTP/1.1\r\nHost: h\r\nRange: bytes=0-1\r\n" + filler +
                "\r\nGET /x.txt HTTP/1.1\r\nHost: h\r\n" + filler + "Connection: close\r\n\r\n");
    ASSERT_TRUE(client.WaitClosed());
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].HeaderLines.size(), static_cast<std::size_t>(MaxHeaderLines));
    EXPECT_EQ(Seen[0].HeaderLines.at(1), "Range: bytes=0-1");
    EXPECT_EQ(Seen[1].HeaderLines.size(), static_cast<std::size_t>(MaxHeaderLines));
    EXPECT_EQ(Seen[1].HeaderLines.front(), "Host: h");
    EXPECT_EQ(Seen[1].HeaderLines.back(), "Connection: close");
    const std::string received = client.Received();
    // The first answer is a 206, so the first 200 status line marks where the second answer
    // begins.
    const std::size_t second = received.find("HTTP/1.1 200 OK\r\n");
    ASSERT_NE(second, std::string::npos) << received;
    EXPECT_EQ(ParseAnswer(received.substr(0, second)).StatusLine, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(ParseAnswer(received.substr(0, second)).Body, "te");
    // The range of the first request gave "te", its bytes 0 and 1. Had it been carried over, the
    // second answer would be cut in the same way.
    EXPECT_EQ(ParseAnswer(received.substr(second)).Body, "text");
}

// The reader itself starts each request afresh once it is back at the
// request line.
TEST(RequestReader, ANewRequestLineStartsTheHeaderLinesAgain)
{
    // Drives the reader directly, line by line, without a server or a socket.
    THttpRequest request;
    for (const char* line : {"GET /a HTTP/1.1\r\n", "Host: a\r\n", "Range: bytes=0-1\r\n", "\r\n"})
        request.TakeLine(line);
    ASSERT_EQ(request.ReadState, rsBody);
    // Puts the reader back at the request line, as has to happen between two requests on a kept
    // connection. The test clears nothing else by hand, so dropping the old header lines is up to
    // the reader.
    request.ReadState = rsRequestLine;
    for (const char* line : {"GET /b HTTP/1.1\r\n", "Host: b\r\n"})
        request.TakeLine(line);
    EXPECT_EQ(request.TakeLine("\r\n"), loHeaderEnd);
    EXPECT_EQ(request.Path, "/b");
    // Host and Range of the first request are gone, and only the line read since the new request
    // line is left.
    EXPECT_EQ(request.HeaderLines, std::vector<std::string>{"Host: b"});
}
