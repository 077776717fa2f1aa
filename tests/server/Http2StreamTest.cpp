// The HTTP/1 request a stream's fields stand for, case by case.
#include "server/Http2Stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The stream reports to an owner by reference, so a test must supply one. These tests look at the
// collected fields and the resulting head, so the callbacks have nothing to do.
struct TNoOwner : THttp2Stream::TOwner {
    void AnswerHeadReady(THttp2Stream&) override {}
    void AnswerBodyReady(THttp2Stream&) override {}
    void AnswerFailed(THttp2Stream&) override {}
    void BodyPassed(THttp2Stream&, std::size_t) override {}
};

// Adds the fields in order to a fresh stream and returns the head built from them. AddField is
// expected to take the fields even in the cases whose head comes out empty: there the refusal
// shows in RequestHead, not while the fields arrive.
std::string HeadOf(const std::vector<std::pair<std::string, std::string>>& Fields)
{
    TNoOwner owner;
    THttp2Stream stream(owner, 1);
    for (const auto& [name, value] : Fields)
        EXPECT_TRUE(stream.AddField(name, value)) << name;
    return stream.RequestHead();
}

} // namespace

TEST(Http2Stream, FieldsBecomeTheRequestLineAndHeaderLines)
{
    const struct {
        std::vector<std::pair<std::string, std::string>> Fields;
        std::string Head;
    } cases[] = {
        {{{":method", "GET"}, {":scheme", "https"}, {":authority", "localhost:8443"}, {":path", "/a?b=1"},
          {"user-agent", "x"}},
         "GET /a?b=1 HTTP/2.0\r\nuser-agent: x\r\nhost: localhost:8443\r\n\r\n"},
        // A host field of the client's wins over the authority.
        {{{":method", "HEAD"}, {":path", "/"}, {":authority", "a"}, {"host", "b"}},
         "HEAD / HTTP/2.0\r\nhost: b\r\n\r\n"},
        // Cookies sent as several fields are one line, as HTTP/1 has them.
        {{{":method", "GET"}, {":path", "/"}, {"cookie", "a=1"}, {"accept", "*/*"}, {"cookie", "b=2"}},
         "GET / HTTP/2.0\r\naccept: */*\r\ncookie: a=1; b=2\r\n\r\n"},
        {{{":method", "POST"}, {":path", "/cgi-bin/cgifrm.exe"}, {"content-length", "7"}},
         "POST /cgi-bin/cgifrm.exe HTTP/2.0\r\ncontent-length: 7\r\n\r\n"},
        // What cannot be a request line makes no request.
        {{{":method", "GET"}, {":path", "/a b"}}, ""},
        {{{":method", "GET"}, {":path", "/a\tb"}}, ""},
        {{{":method", "G\x7f" "T"}, {":path", "/"}}, ""},
        {{{":method", "GET"}}, ""},
        {{{":path", "/"}}, ""},
        {{{":method", "CONNECT"}, {":authority", "a:443"}, {":path", "/"}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeadOf(c.Fields), c.Head);
}

TEST(Http2Stream, AHeadPastTheBoundsOfAnHttp1HeadIsRefused)
{
    TNoOwner owner;
    THttp2Stream many(owner, 1);
    bool taken = true;
    // Stops at the first refusal, so the test demands one within 101 fields without fixing which
    // field meets it.
    for (int i = 0; i < 101 && taken; ++i)
        taken = many.AddField("x-field", "1");
    EXPECT_FALSE(taken);

    THttp2Stream large(owner, 3);
    // A value of 60000 bytes is taken, so the 6000 bytes of the next field are refused for the sum
    // and not for their own size.
    EXPECT_TRUE(large.AddField("x-a", std::string(60000, 'a')));
    EXPECT_FALSE(large.AddField("x-b", std::string(6000, 'b')));
    // This small field would still fit beside the first one, so its refusal shows that the stream
    // remembers the earlier failure.
    EXPECT_FALSE(large.AddField("x-c", "c")); // and stays refused
}
