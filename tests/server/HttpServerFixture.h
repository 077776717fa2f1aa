/*
 * Gives the server tests a running server and a record of what it did. SetUp writes the site and
 * sets the handlers before Start, so the first "started" is already in Events when a test body
 * begins. The document handlers copy the request into Seen and leave the flag alone, so the
 * server's normal answer follows. A test that sets its own handler takes the recording one away
 * for that method. The static helpers spell out expected answers byte for byte, header order
 * included.
 */
#pragma once
// A started THttpServer on loopback port 8080 serving a temporary folder;
// every test ends with no connection left.

#include "server/HttpSrv.h"
#include "tests/support/HttpTestClient.h"
#include "tests/support/HttpTestSite.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// What a document event saw of its connection.
struct TRequestSeen {
    // Values are copied out of the request, because the connection they came from may be destroyed
    // before the test looks at them.
    std::string Event;
    std::string Method, Path, Params, Version, Document;
    std::vector<std::string> HeaderLines;
    int HdrContentLength = 0;
    std::string HdrContentType, HdrAccept, HdrReferer, HdrAcceptLanguage, HdrAcceptEncoding, HdrUserAgent,
        HdrHost, HdrConnection;
};

class THttpServerTest : public ::testing::Test {
protected:
    // A fixed port, which the tests also use in literal requests and messages. Two of these tests
    // cannot run at the same time on one machine.
    static constexpr int Port = 8080;
    // "Last-Modified" of every file the site is made with.
    static constexpr const char* SiteDate = "Tue, 05 Mar 2002 14:07:09 GMT";

    THttpTestSite Site;
    std::unique_ptr<THttpServer> Server;
    std::vector<TRequestSeen> Seen;
    std::vector<std::string> Events;

    void SetUp() override
    {
        // Lies beside www and not in it, so it is outside the folder the server is given as
        // DocDir.
        Site.Write("secret.txt", "outside");
        Site.Write("www/index.html", "<p>home</p>");
        Site.Write("www/sub/index.html", "<p>sub</p>");
        Site.Write("www/x.txt", "text");
        Site.Write("www/empty.txt", "");
        Server = std::make_unique<THttpServer>();
        Server->SetPort(std::to_string(Port));
        Server->DocDir = Site.PathOf("www");
        Server->OnGetDocument = [this](TObject*, TObject* Client, THttpGetFlag&) { Record("get", Client); };
        Server->OnHeadDocument = [this](TObject*, TObject* Client, THttpGetFlag&) { Record("head", Client); };
        Server->OnPostDocument = [this](TObject*, TObject* Client, THttpGetFlag&) { Record("post", Client); };
        Server->OnServerStarted = [this](TObject*) { Events.push_back("started"); };
        Server->OnServerStopped = [this](TObject*) { Events.push_back("stopped"); };
        Server->Start();
    }

    void TearDown() override { ExpectNoClientLeft(); }

    // Every connection ends and is destroyed once its peer is gone.
    void ExpectNoClientLeft()
    {
        // A test may destroy the server itself; then there is no count left to wait for.
        if (!Server)
            return;
        EXPECT_TRUE(PumpUntil([this] { return Server->ClientCount() == 0; }))
            << Server->ClientCount() << " connection(s) left";
    }

    void Record(const std::string& Event, TObject* Client)
    {
        const THttpRequestState& r = static_cast<THttpConnection*>(Client)->Request();
        // The values are matched to the members by position. Many neighbours are strings, so two
        // swapped entries would compile and only show as wrong values; keep the order of
        // TRequestSeen.
        Seen.push_back({Event, r.Method, r.Path, r.Params, r.Version, r.Document, r.HeaderLines, r.HdrContentLength,
                        r.HdrContentType, r.HdrAccept, r.HdrReferer, r.HdrAcceptLanguage, r.HdrAcceptEncoding,
                        r.HdrUserAgent, r.HdrHost, r.HdrConnection});
    }

    // Puts the path in as given, so the caller passes it the way the page shows it, with markup
    // characters already escaped.
    static std::string NotFoundBody(const std::string& EscapedPath)
    {
        return "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>404 Not Found</H1>The requested URL " +
               EscapedPath + " was not found on this server.<P></BODY></HTML>\r\n";
    }

    static std::string NotFoundAnswer(const std::string& Version, const std::string& EscapedPath)
    {
        std::string body = NotFoundBody(EscapedPath);
        return Version + " 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + DateNow + "Connection: close\r\n\r\n" + body;
    }

    // For HEAD this is the whole expected answer; for GET the test appends the body. Length is
    // that of the file, also when no body follows.
    static std::string FileHead(const std::string& Version, const std::string& Type, std::size_t Length)
    {
        return Version + " 200 OK\r\nContent-Type: " + Type + "\r\nContent-Length: " + std::to_string(Length) +
               "\r\nLast-Modified: " + SiteDate + "\r\n" + DateNow + "Connection: close\r\n\r\n";
    }
};
