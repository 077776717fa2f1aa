// The activity log: its cap, its line breaks, the header lines of a request,
// and the escaping of its echo on a terminal.
#include "tests/support/ControllerFixture.h"

#include "app/LogEcho.h"

#include <ctime>

class ActivityLog : public TControllerTest {};

TEST_F(ActivityLog, KeepsTheLast101LinesNewestAtTheBottom)
{
    Build();
    for (int i = 1; i <= 150; ++i)
        Form->AppendLogLine("line " + std::to_string(i));
    ASSERT_EQ(Log().size(), 101u);
    for (int i = 0; i < 101; ++i)
        EXPECT_EQ(Log()[static_cast<std::size_t>(i)], "line " + std::to_string(50 + i));
    EXPECT_EQ(Echoed.size(), 150u);
}

TEST_F(ActivityLog, ATextWithLineBreaksTakesSeveralLinesAndTheCapCountsThem)
{
    Build();
    for (int i = 1; i <= 100; ++i)
        Form->AppendLogLine("line " + std::to_string(i));
    Form->AppendLogLine("a\r\nb\nc\rd");
    EXPECT_EQ(Log().size(), 104u);
    EXPECT_EQ(std::vector<std::string>(Log().end() - 4, Log().end()),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    Form->AppendLogLine("next");
    ASSERT_EQ(Log().size(), 101u);
    EXPECT_EQ(Log().front(), "line 5");
    EXPECT_EQ(Log().back(), "next");
}

// A visitor's path of lone CRs takes tens of thousands of lines; trimming
// them line by line took minutes of the one thread.
TEST_F(ActivityLog, AHugeMultiLineTextIsTrimmedInOneStep)
{
    Build();
    std::string crs(60000, '\r');
    Form->AppendLogLine("1: GET /" + crs);
    EXPECT_EQ(Log().size(), 60001u);
    std::clock_t before = std::clock();
    Form->AppendLogLine("next");
    double seconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    ASSERT_EQ(Log().size(), 101u);
    EXPECT_EQ(Log().back(), "next");
    EXPECT_EQ(Log().front(), "");
    EXPECT_LT(seconds, 5.0) << "CPU seconds for one append";
}

TEST_F(ActivityLog, HeaderLinesFollowTheirRequestOnlyWhenTheBoxIsChecked)
{
    WriteSettings();
    CreateStarted();
    const std::string request = "GET /x.html HTTP/1.0\r\nHost: example\r\nUser-Agent: t/1\r\nX-Esc: \x1b[0m\r\n\r\n";
    Get(request);
    ASSERT_TRUE(WaitForLog("1: GET /x.html"));
    Form->DisplayHeaderCheckBox->SetChecked(true);
    Get(request);
    Get("HEAD /x.html HTTP/1.0\r\nHost: example\r\n\r\n");
    ASSERT_TRUE(WaitForLog("3: HEAD /x.html")) << Dump();
    // The window's log keeps the visitor's bytes; only the terminal echo escapes them.
    EXPECT_EQ(Log(), AfterStart({"1: GET /x.html", "2: GET /x.html", "HDR1) Host: example", "HDR2) User-Agent: t/1",
                                 "HDR3) X-Esc: \x1b[0m", "3: HEAD /x.html"}));
    EXPECT_EQ(Echoed, Log());
}

TEST(LogEcho, ControlBytesAreEscapedAndLineBreaksEndLines)
{
    struct TCase {
        std::string Line, Shown;
    };
    const std::vector<TCase> cases = {
        {"1: GET /plain", "1: GET /plain"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7f"},
        {"\x01\x1f", "\\x01\\x1f"},
        {"crlf\r\nnext", "crlf\nnext"},
        {"lf\nnext", "lf\nnext"},
        {"cr\rnext", "cr\nnext"},
        {"two\r\r\nbreaks", "two\n\nbreaks"},
        {"gb2312 \xB5\xD8\xD6\xB7 \x80\xFF", "gb2312 \xB5\xD8\xD6\xB7 \x80\xFF"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EscapeForTerminal(c.Line), c.Shown) << c.Line;
}
