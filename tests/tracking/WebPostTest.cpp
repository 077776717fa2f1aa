#include "tests/tracking/FormServer.h"
#include "tests/support/TunLink.h"
#include "tracking/WebPost.h"

#include "platform/ui/Application.h"
#include "platform/loop/Messages.h"
#include "platform/loop/Timer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TErrorReport {
    std::string Text;
    std::int32_t Code;
};

class WebPostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InPrivateNamespaces()) << "serves port 80: run it through ctest, in its own namespaces";
        // A proxy set in the environment of the test run would otherwise be used for these posts,
        // and the local server would receive nothing.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        Poster.Server = "127.0.0.1";
        Poster.Action = "/cgi-bin/modify";
        Poster.OnError = [this](TObject* Sender, const std::string& Text, std::int32_t Code) {
            EXPECT_EQ(Sender, &Poster);
            Errors.push_back({Text, Code});
        };
    }

    void AddItem(const std::string& Name, const std::string& Value)
    {
        TWebPostItem* item = Poster.Items().Add();
        item->Name = Name;
        item->Value = Value;
    }

    // Posts to a fresh server on port 80 and returns what it received.
    TReceivedRequest PostTo(const TFormAnswer& Answer, bool& Result)
    {
        // The requests have to be read before this object goes out of scope, because its
        // destructor deletes the folder they are stored in.
        TFormServer server(80, Answer);
        EXPECT_TRUE(server.Ready());
        Result = Poster.Post();
        std::vector<TReceivedRequest> requests = server.Requests();
        EXPECT_EQ(requests.size(), 1u);
        // An empty record lets the caller's comparisons fail normally instead of indexing into an
        // empty list.
        return requests.empty() ? TReceivedRequest{} : requests[0];
    }

    TWebPost Poster;
    std::vector<TErrorReport> Errors;
};

} // namespace

TEST_F(WebPostTest, RequestCarriesTheFormAsSpecified)
{
    AddItem("username", "ab c");
    AddItem("url", "http://1.2.3.4");
    bool result = false;
    TReceivedRequest request = PostTo({}, result);
    EXPECT_TRUE(result);
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Path, "/cgi-bin/modify");
    // A space becomes a plus sign and each dot %2E. The length of 44 below is 13 for the first
    // pair, 1 for the ampersand and 30 for the second pair.
    EXPECT_EQ(request.Body, "username=ab+c&url=http%3A%2F%2F1%2E2%2E3%2E4");
    EXPECT_EQ(request.HeaderValues("User-Agent"), std::vector<std::string>{"TWebPost"});
    EXPECT_EQ(request.HeaderValues("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
    EXPECT_EQ(request.HeaderValues("Content-Length"), std::vector<std::string>{"44"});
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebPostTest, BodyEncoding)
{
    struct TCase {
        std::vector<std::pair<std::string, std::string>> Items;
        std::string Body;
    };
    // Only letters and digits go out as they are; even the characters ~ - _ . * are escaped, byte
    // by byte and with capital hex digits. Names are encoded like values, an empty value keeps its
    // equals sign, and an empty form is still posted, with length 0.
    const TCase cases[] = {
        {{}, ""},
        {{{"password", "a&b=c"}}, "password=a%26b%3Dc"},
        {{{"domain", ""}, {"x", "y"}}, "domain=&x=y"},
        {{{"n a", "~-_.*+%\x7f\xff\n"}}, "n+a=%7E%2D%5F%2E%2A%2B%25%7F%FF%0A"},
        {{{"Zz09", "AZaz09"}}, "Zz09=AZaz09"},
    };
    for (const TCase& c : cases) {
        // One poster serves all rows, so the items of the row before must go first.
        Poster.Items().Clear();
        for (const auto& [name, value] : c.Items)
            AddItem(name, value);
        bool result = false;
        TReceivedRequest request = PostTo({}, result);
        EXPECT_TRUE(result);
        EXPECT_EQ(request.Body, c.Body);
        EXPECT_EQ(request.HeaderValues("Content-Length"), std::vector<std::string>{std::to_string(c.Body.size())});
    }
}

TEST_F(WebPostTest, AssignedItemsAreCopies)
{
    TWebPostItems other(nullptr);
    TWebPostItem* item = other.Add();
    item->Name = "username";
    item->Value = "owner";
    AddItem("stale", "gone");
    Poster.SetItems(other);
    // Changed after the assignment, so a list that shared its items with the source would send
    // this text.
    item->Value = "changed later";

    bool result = false;
    EXPECT_EQ(PostTo({}, result).Body, "username=owner");
    // Only the items are taken over: the source list has no owner, and the poster's list keeps its
    // own.
    EXPECT_EQ(Poster.Items().Owner(), &Poster);
}

TEST_F(WebPostTest, WholeAnswerIsRead)
{
    struct TCase {
        TFormAnswer Answer;
        const char* What;
    };
    // The sizes lie around the 4096 byte block: one byte less, exactly one, and 10000 as two full
    // blocks and 1808 more. A length of -1 sends no Content-Length, so only the closing tells the
    // end. The row with pieces sends ten of 1000 bytes with a pause after each.
    const TCase cases[] = {
        {{200, 0, -2}, "empty"},
        {{200, 4095, -2}, "one short block"},
        {{200, 4096, -2}, "exactly one block"},
        {{200, 10000, -2}, "several blocks"},
        {{200, 10000, -1}, "ended by closing"},
        {{200, 10000, -2, 1000}, "arriving in pieces"},
        {{404, 300, -2}, "an error status is an answer too"},
    };
    AddItem("username", "u");
    for (const TCase& c : cases) {
        bool result = false;
        PostTo(c.Answer, result);
        EXPECT_TRUE(result) << c.What;
        EXPECT_EQ(Poster.Response(), AnswerBody(c.Answer.BodySize)) << c.What;
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebPostTest, BrokenAnswerFailsWithoutReport)
{
    // Starts as true, so that the false expected below must come from Post().
    bool result = true;
    PostTo({200, 5000, 10000}, result);
    EXPECT_FALSE(result);
    // 10000 bytes are announced but 5000 sent. The first full block is kept and the 904 bytes
    // after it are not.
    EXPECT_EQ(Poster.Response(), AnswerBody(4096)) << "the blocks read before the break stay";
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebPostTest, PendingMessagesRunDuringThePost)
{
    TFormServer server(80, {200, 9000, -2});
    ASSERT_TRUE(server.Ready());
    int handled = 0;
    TMessageWindow window([&](TMessage&) { ++handled; });
    // The message is queued before the post and the test runs no loop itself, so only Post() can
    // deliver it.
    ASSERT_TRUE(PostMessage(window.Handle(), WM_USER + 7, 0, 0));
    EXPECT_TRUE(Poster.Post());
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(Poster.Response(), AnswerBody(9000));
}

// A server that takes the connection and says nothing: the post waits for
// it through the loop, so timers and sockets go on meanwhile. Here a tick
// finally takes the connection and hangs up.
TEST_F(WebPostTest, TheLoopIsServedWhileTheServerHasNotAnswered)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    int on = 1;
    // Lets the port be bound while closed connections of earlier tests on it still linger.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here on the kernel completes connections by itself, so the client can connect and send
    // its request although nobody has accepted it.
    ASSERT_EQ(listen(listener, 4), 0);

    TTimer ticker;
    ticker.SetInterval(100);
    int ticks = 0;
    int connection = -1;
    ticker.OnTimer = [&](TObject*) {
        // The first four ticks do nothing, which leaves the post waiting for about half a second
        // while the timer has to keep running.
        if (++ticks < 5)
            return;
        // The accepted socket is non-blocking: if the request has not arrived yet, recv returns at
        // once and the next tick tries again. A blocking read would stop the very loop the client
        // needs to send it.
        if (connection < 0)
            connection = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        char request[4096];
        if (recv(connection, request, sizeof request, 0) > 0) { // the request is read: the close is a clean end
            close(connection);
            ticker.SetEnabled(false);
        }
    };
    AddItem("username", "u");
    std::int64_t started = GetTickCount64();
    EXPECT_FALSE(Poster.Post());
    EXPECT_GE(ticks, 5);
    EXPECT_LT(GetTickCount64() - started, 30000);
    ASSERT_EQ(Errors.size(), 1u);
    // This is libcurl's code for a connection that was closed without a single byte of answer.
    EXPECT_EQ(Errors[0].Code, 52);
    EXPECT_EQ(Errors[0].Text, "Server returned nothing (no headers, no data)");
    close(listener);
}

TEST_F(WebPostTest, UnreachableServerIsReported)
{
    struct TCase {
        std::string Server;
        TErrorReport Expected;
    };
    // Nothing listens on port 80 in this test, so the first connection is refused. An empty server
    // name leaves a URL without a host, which fails before any connection is tried.
    const TCase cases[] = {
        {"127.0.0.1", {"Couldn't connect to server", 7}},
        {"", {"URL using bad/illegal format or missing URL", 3}},
    };
    for (const TCase& c : cases) {
        // Both rows share the list, and the check below expects exactly one report per post.
        Errors.clear();
        Poster.Server = c.Server;
        EXPECT_FALSE(Poster.Post());
        ASSERT_EQ(Errors.size(), 1u) << c.Server;
        EXPECT_EQ(Errors[0].Text, c.Expected.Text);
        EXPECT_EQ(Errors[0].Code, c.Expected.Code);
        EXPECT_EQ(Poster.Response(), "");
    }
}

TEST_F(WebPostTest, WithoutHandlerTheApplicationReportsTheError)
{
    std::vector<std::string> shown;
    Application->SetErrorBox([&](const std::string&, const std::string& Text) { shown.push_back(Text); });
    Poster.OnError = nullptr;
    bool result = Poster.Post();
    // Taken back before any check, because the function refers to the local list above and the
    // application object outlives this test.
    Application->SetErrorBox(nullptr);
    EXPECT_FALSE(result);
    EXPECT_EQ(shown, std::vector<std::string>{"Couldn't connect to server"});
}

TEST_F(WebPostTest, ProxyFromTheEnvironmentIsUsed)
{
    TFormServer proxy(8080, {});
    ASSERT_TRUE(proxy.Ready());
    setenv("http_proxy", "http://127.0.0.1:8080", 1);
    Poster.Server = "provider.invalid"; // only the proxy would look it up
    AddItem("url", "http://10.0.0.1");
    bool result = Poster.Post();
    // Cleared before the assertions, so that a failing one cannot leave the proxy set for later
    // tests.
    unsetenv("http_proxy");
    EXPECT_TRUE(result);
    std::vector<TReceivedRequest> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A request to a proxy names the whole URL and not just the path, which shows that the post
    // took this way. Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(requests[0].Path.rfind("http://provider.invalid", 0), 0u) << requests[0].Path;
    EXPECT_NE(requests[0].Path.find("/cgi-bin/modify"), std::string::npos);
    EXPECT_EQ(requests[0].Body, "url=http%3A%2F%2F10%2E0%2E0%2E1");
}
