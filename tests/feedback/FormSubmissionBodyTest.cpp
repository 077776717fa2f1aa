// How much of a posted body is taken: the announced length decides.
#include "tests/feedback/FormSubmissionFixture.h"

#include <sys/resource.h>

namespace {

long MaxResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string HeadWithLength(const std::string& ContentLengthLine)
{
    return "POST /cgi-bin/cgifrm.exe HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           ContentLengthLine + "\r\n";
}

std::string EntityTooLargeOf(const std::string& Version)
{
    std::string body = "<HTML><HEAD><TITLE>413 Request Entity Too Large</TITLE></HEAD><BODY>"
                       "<H1>413 Request Entity Too Large</H1></BODY></HTML>\r\n";
    return Version + " 413 Request Entity Too Large\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + DateNow + "Connection: close\r\n\r\n" + body;
}

} // namespace

TEST_F(TFormSubmissionTest, BodyInTwoPiecesIsLoggedOnceWholeAndStoredOnce)
{
    const std::string body = "name=0123456789&order=abcdefgh";
    ASSERT_EQ(body.size(), 30u);
    THttpTestClient client(Port);
    client.Send(PostHead(FormPath, 30) + body.substr(0, 10));
    ASSERT_TRUE(PumpClients({&client}, [this] { return LogHas("1: POST /cgi-bin/cgifrm.exe"); }));
    PumpClients({&client}, [] { return false; }, 200);
    EXPECT_TRUE(DataLines().empty());
    EXPECT_TRUE(RecordFileNames().empty());
    EXPECT_EQ(client.Received(), "");

    client.Send(body.substr(10));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), ConfirmationOf("HTTP/1.0"));
    std::vector<std::string> expected = {"Data: '" + body + "'"};
    EXPECT_EQ(DataLines(), expected);
    EXPECT_EQ(RecordFile(FileOfClock0),
              RecordOf(StampOfClock0, {"", "", "", "", "", "0123456789", "", "", "", "abcdefgh"}));
}

TEST_F(TFormSubmissionTest, BytesBeyondTheAnnouncedLengthAreDropped)
{
    EXPECT_EQ(Exchange(Port, PostHead(FormPath, 20) + "name=abcdefghijklmnopqrstuvwxy&order=late"),
              ConfirmationOf("HTTP/1.0"));
    std::vector<std::string> expected = {"Data: 'name=abcdefghijklmno'"};
    EXPECT_EQ(DataLines(), expected);
    EXPECT_EQ(RecordFile(FileOfClock0), RecordOf(StampOfClock0, {"", "", "", "", "", "abcdefghijklmno", "", "", "", ""}));
}

TEST_F(TFormSubmissionTest, BodyShorterThanAnnouncedIsNeverProcessed)
{
    THttpTestClient client(Port);
    client.Send(PostHead(FormPath, 30) + "name=01234");
    EXPECT_FALSE(PumpClients({&client}, [&] { return client.PeerClosed() || !client.Received().empty(); }, 500));
    EXPECT_TRUE(DataLines().empty());
    client.ShutdownWrite();
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), "");
    EXPECT_TRUE(RecordFileNames().empty());
    // The part that came is logged once the connection has ended.
    ASSERT_TRUE(PumpUntil([this] { return !DataLines().empty(); }));
    std::vector<std::string> expected = {"Data: 'name=01234'"};
    EXPECT_EQ(DataLines(), expected);
}

TEST_F(TFormSubmissionTest, NoAnnouncedLengthMeansNoRecordAndNoAnswer)
{
    for (const char* lengthLine : {"Content-Length: 0\r\n", ""}) {
        SCOPED_TRACE(lengthLine);
        THttpTestClient client(Port);
        client.Send(HeadWithLength(lengthLine) + "name=Li+Lei&order=books");
        EXPECT_FALSE(PumpClients({&client}, [&] { return client.PeerClosed() || !client.Received().empty(); }, 300))
            << "the connection stays open without an answer";
        client.ShutdownWrite();
        ASSERT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.Received(), "");
    }
    EXPECT_TRUE(DataLines().empty());
    EXPECT_TRUE(RecordFileNames().empty());
}

TEST_F(TFormSubmissionTest, NegativeLengthAbortsTheConnection)
{
    for (const char* length : {"-1", "-2147483648"}) {
        SCOPED_TRACE(length);
        std::string answer = Exchange(Port, HeadWithLength("Content-Length: " + std::string(length) + "\r\n") + "name=x");
        EXPECT_EQ(answer, "");
    }
    EXPECT_TRUE(LogHas("2: POST /cgi-bin/cgifrm.exe"));
    EXPECT_TRUE(DataLines().empty());
    EXPECT_TRUE(RecordFileNames().empty());
}

TEST_F(TFormSubmissionTest, OversizedAnnouncementIsRefusedWithoutSizingABuffer)
{
    long residentBefore = MaxResidentKiB();
    struct TBigCase {
        int Length;
        std::string Version;
        std::size_t BodySent;
    };
    for (const TBigCase& c : {TBigCase{1024 * 1024 + 1, "HTTP/1.0", 200000}, TBigCase{2147483647, "HTTP/1.1", 10}}) {
        SCOPED_TRACE(c.Length);
        THttpTestClient client(Port);
        client.Send(PostHead(FormPath, c.Length, c.Version) + "order=" + std::string(c.BodySent, 'x'));
        ASSERT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.Received(), EntityTooLargeOf(c.Version));
    }
    EXPECT_LT(MaxResidentKiB() - residentBefore, 256 * 1024) << "KiB more resident memory";
    EXPECT_TRUE(DataLines().empty());
    EXPECT_TRUE(RecordFileNames().empty());
}

TEST_F(TFormSubmissionTest, BodyOfExactlyOneMebibyteIsStored)
{
    std::string value(1024 * 1024 - 6, 'x');
    EXPECT_EQ(Exchange(Port, Post("order=" + value), 20000), ConfirmationOf("HTTP/1.0"));
    EXPECT_EQ(RecordFile(FileOfClock0), RecordOf(StampOfClock0, {"", "", "", "", "", "", "", "", "", value}));
}
