// When a connection stays open after an answer, case by case.
#include "server/KeepAlive.h"

#include <gtest/gtest.h>

// HTTP/1.1 keeps the connection unless a "close" token is present; HTTP/1.0 needs "keep-alive" and
// no "close". The other versions listed do not keep it. Tokens are split at commas, trimmed of
// blanks and tabs and compared whole without case, so "closed" is not "close".
TEST(KeepAlive, TheClientsWishByVersionAndConnectionTokens)
{
    const struct {
        const char* Version;
        const char* Connection;
        bool Keeps;
    } cases[] = {
        {"HTTP/1.1", "", true},
        {"HTTP/1.1", "close", false},
        {"HTTP/1.1", "CLOSE", false},
        {"HTTP/1.1", "keep-alive, close", false},
        {"HTTP/1.1", " Upgrade ,\tclose ", false},
        {"HTTP/1.1", "closed", true},
        {"HTTP/1.1", "TE", true},
        {"HTTP/1.0", "", false},
        {"HTTP/1.0", "Keep-Alive", true},
        {"HTTP/1.0", "TE, keep-alive", true},
        {"HTTP/1.0", "keep-alive, close", false},
        {"HTTP/1.0", "keep-alives", false},
        {"HTTP/0.9", "keep-alive", false},
        {"HTTP/2.0", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientKeepsConnection(c.Version, c.Connection), c.Keeps) << c.Version << " " << c.Connection;
}

// Without a Content-Length the client can tell the end of the body only by the connection closing,
// so such an answer cannot keep it open. An empty answer has no length either.
TEST(KeepAlive, APreparedAnswerKeepsTheConnectionOnlyWhenItIsDelimitedAndDoesNotSayClose)
{
    const struct {
        const char* Head;
        bool Keeps;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true},
        {"HTTP/1.1 200 OK\r\ncontent-length: 3\r\nConnection: keep-alive\r\n\r\nabc", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", false},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nabc", false},
        // Only the head counts: a body that looks like a header line does not.
        {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 3\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nConnection: close\r\n", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreparedAnswerKeepsConnection(c.Head), c.Keeps) << c.Head;
}

TEST(KeepAlive, TheLastHeaderLineTellsTheClient)
{
    EXPECT_EQ(ConnectionLine(false, "HTTP/1.1"), "Connection: close\r\n");
    EXPECT_EQ(ConnectionLine(false, "HTTP/1.0"), "Connection: close\r\n");
    // HTTP/1.1 connections persist by default, so nothing needs saying. An HTTP/1.0 client has to
    // be told, hence the line in the next case.
    EXPECT_EQ(ConnectionLine(true, "HTTP/1.1"), "");
    EXPECT_EQ(ConnectionLine(true, "HTTP/1.0"), "Connection: keep-alive\r\n");
}
