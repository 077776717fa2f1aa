// The built-in time page, answered by the controller over a real socket at
// a fixed moment of the local clock.
#include "tests/support/ControllerFixture.h"

#include <clocale>
#include <ctime>

namespace {

// The arguments are calendar numbers, while tm counts years from 1900 and months from 0: 2024 and
// 1 become 124 and 0. mktime reads the fields as local time, so the page shows the same digits in
// whatever zone the test runs.
std::time_t LocalMoment(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    std::tm local {};
    local.tm_year = Year - 1900;
    local.tm_mon = Month - 1;
    local.tm_mday = Day;
    local.tm_hour = Hour;
    local.tm_min = Minute;
    local.tm_sec = Second;
    // -1 leaves it to mktime to find out whether summer time applies; a fixed 0 would shift a
    // summer date by an hour.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::string TimePageBody(const std::string& DateTime)
{
    return "<HTML><HEAD><TITLE>Quillon</TITLE></HEAD>\r\n<BODY><H2>Time at server side:</H2>\r\n<P>" + DateTime +
           "</P>\r\n</BODY></HTML>\r\n";
}

} // namespace

class TimePage : public TControllerTest {
protected:
    void SetUp() override
    {
        // The C locale's short date and long time: 01/02/24 13:05:09.
        FSavedLocale = std::setlocale(LC_TIME, nullptr);
        std::setlocale(LC_TIME, "C");
        WriteSettings();
        CreateStarted();
    }

    void TearDown() override
    {
        // The controller shuts down while the C locale still holds; the earlier locale comes back
        // only afterwards.
        TControllerTest::TearDown();
        std::setlocale(LC_TIME, FSavedLocale.c_str());
    }

    void At(std::time_t Moment)
    {
        Form->Now = [Moment] { return Moment; };
    }

private:
    // A copy, because a later setlocale call may overwrite the string it returned.
    std::string FSavedLocale;
};

TEST_F(TimePage, AnswerIsTheExactHeadAndBody)
{
    struct TCase {
        std::time_t Moment;
        std::string RequestLine, Status, DateTime;
    };
    const std::vector<TCase> cases = {
        {LocalMoment(2024, 1, 2, 13, 5, 9), "GET /time.htm HTTP/1.1", "HTTP/1.1 200 OK", "01/02/24 13:05:09"},
        {LocalMoment(2024, 1, 2, 13, 5, 9), "GET /time.htm HTTP/1.0", "HTTP/1.0 200 OK", "01/02/24 13:05:09"},
        {LocalMoment(2024, 1, 2, 13, 5, 9), "GET /time.htm", "HTTP/1.0 200 OK", "01/02/24 13:05:09"},
        {LocalMoment(2024, 1, 2, 13, 5, 9), "GET /Time.Htm?x=1 http/1.1", "HTTP/1.1 200 OK", "01/02/24 13:05:09"},
        {LocalMoment(2024, 12, 31, 0, 0, 0), "GET /time.htm HTTP/1.0", "HTTP/1.0 200 OK", "12/31/24"},
        {LocalMoment(2024, 12, 31, 0, 0, 1), "GET /time.htm HTTP/1.0", "HTTP/1.0 200 OK", "12/31/24 00:00:01"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.RequestLine + " at " + c.DateTime);
        At(c.Moment);
        std::string body = TimePageBody(c.DateTime);
        ASSERT_EQ(body.size(), 105 + c.DateTime.size());
        EXPECT_EQ(Get(c.RequestLine + "\r\nHost: x\r\n\r\n"), c.Status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                                                                  std::to_string(body.size()) +
                                                                  "\r\n" + DateNow + "Connection: close\r\n\r\n" + body);
    }
}

TEST_F(TimePage, AFileNamedTimeHtmIsNeverReadByGetButHeadServesIt)
{
    Program.Write("time.htm", "<p>the site's own page</p>");
    At(LocalMoment(2024, 1, 2, 13, 5, 9));
    THttpAnswer get = ParseAnswer(Get("GET /time.htm HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(get.Body, TimePageBody("01/02/24 13:05:09"));

    THttpAnswer head = ParseAnswer(Get("HEAD /time.htm HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(head.StatusLine, "HTTP/1.0 200 OK");
    // 26 is the length of the file written above; the built-in page would be 122.
    EXPECT_EQ(head.HeaderLines.at(1), "Content-Length: 26");
    EXPECT_EQ(head.Body, "");

    THttpAnswer html = ParseAnswer(Get("GET /time.html HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(html.StatusLine, "HTTP/1.0 404 Not Found");
    // Three entries from the start and one for each request; the comparison waits until all six
    // are there.
    EXPECT_TRUE(PumpUntil([&] { return Log().size() == 6; }));
    EXPECT_EQ(Log(), AfterStart({"1: GET /time.htm", "2: HEAD /time.htm", "3: GET /time.html"}));
}
