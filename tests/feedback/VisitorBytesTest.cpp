// What a visitor sends stays data: a value's line breaks cannot start a
// line of the record, a visitor's CR and LF cannot end a log line, a slow
// body cannot flood the log, and a body framed in a way the form cannot
// read is refused at once.
#include "tests/feedback/FormSubmissionFixture.h"

#include "app/LogEcho.h"

namespace {

// A reader that takes one value a line, a line that begins with a TAB
// continuing the one before (as mail headers fold).
std::vector<std::string> UnfoldedLines(const std::string& File)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < File.size()) {
        std::size_t end = File.find("\r\n", start);
        if (end == std::string::npos)
            end = File.size();
        std::string line = File.substr(start, end - start);
        if (!line.empty() && line[0] == '\t' && !lines.empty())
            lines.back() += "\r\n" + line.substr(1);
        else
            lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

bool IsRecordHeader(const std::string& Line)
{
    return Line.size() > 16 && Line[8] == '-' && Line[15] == '-' &&
           Line.compare(16, 8, Gb2312("IP地址：")) == 0;
}

} // namespace

TEST_F(TFormSubmissionTest, LineBreaksInAValueBecomeContinuationLinesAndForgeNothing)
{
    const std::string forged = "Real%0D%0Aforged-post%0D%0Aforged-address%0D%0A%0D%0A20270101-000000-IP%B5%D8%D6%B7"
                               "%A3%BA6.6.6.6%0D%0Afake";
    const std::string body = "company=" + forged + "&post=lf%0Aonly&address=cr%0Donly&order=two%0D%0A%0D%0Alines";
    EXPECT_EQ(Exchange(Port, Post(body)), ConfirmationOf("HTTP/1.0"));

    const std::string file = RecordFile(FileOfClock0);
    std::vector<std::string> lines = UnfoldedLines(file);
    ASSERT_EQ(lines.size(), 11u) << file;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsRecordHeader), 1);
    EXPECT_EQ(lines[0], StampOfClock0 + Gb2312("IP地址：") + "127.0.0.1");
    EXPECT_EQ(lines[2], "Real\r\nforged-post\r\nforged-address\r\n\r\n20270101-000000-" + Gb2312("IP地址：") +
                            "6.6.6.6\r\nfake");
    EXPECT_EQ(lines[3], "lf\r\nonly");
    EXPECT_EQ(lines[4], "cr\r\nonly");
    EXPECT_EQ(lines[10], "two\r\n\r\nlines");
    // The visitor's line breaks are kept as continuations, not dropped.
    EXPECT_NE(file.find("two\r\n\t\r\n\tlines\r\n"), std::string::npos);

    // The copy for the mail carries the same lines.
    std::string copy;
    for (const std::string& line : Form->Memo1->Lines().Lines())
        copy += line + "\r\n";
    std::vector<std::string> copied = UnfoldedLines(copy);
    ASSERT_GE(copied.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(copied.begin(), copied.begin() + 11), lines);
}

TEST_F(TFormSubmissionTest, VisitorsLineBreaksNeverEndALogLine)
{
    std::vector<std::string> echoed;
    Form->LogEcho = [&](const std::string& Line) { echoed.push_back(EscapeForTerminal(Line) + "\n"); };
    Form->DisplayHeaderCheckBox->SetChecked(true);
    const std::string forgedBody = "name=x&order=y\r\n2: POST /cgi-bin/cgifrm.exe\nMail copy of 20270101000000: sent";
    EXPECT_EQ(Exchange(Port, Post(forgedBody)), ConfirmationOf("HTTP/1.0"));
    Exchange(Port, "GET /a\r3:\rGET\r/forged HTTP/1.0\r\nX-Note: one\rHDR9) forged\r\n\r\n");
    Exchange(Port, "HEAD /b\rc HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(PumpUntil([this] { return LogHas("3: HEAD /b\\x0dc"); }));

    const std::vector<std::string> expected = {
        "1: POST /cgi-bin/cgifrm.exe",
        "HDR1) Content-Type: application/x-www-form-urlencoded",
        "HDR2) Content-Length: " + std::to_string(forgedBody.size()),
        "Data: 'name=x&order=y\\x0d\\x0a2: POST /cgi-bin/cgifrm.exe\\x0aMail copy of 20270101000000: sent'",
        "2: GET /a\\x0d3:\\x0dGET\\x0d/forged",
        "HDR1) X-Note: one\\x0dHDR9) forged",
        "3: HEAD /b\\x0dc",
    };
    // The program's own line about the mail copy is left out.
    std::vector<std::string> log;
    for (const std::string& line : Log())
        if (line.rfind("Mail copy of 20020305140709: ", 0) != 0)
            log.push_back(line);
    ASSERT_GE(log.size(), expected.size());
    log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(log, expected);
    // Counted by lines on stdout too: one line ending per log line.
    ASSERT_GE(echoed.size(), expected.size());
    for (auto line = echoed.end() - static_cast<std::ptrdiff_t>(expected.size()); line != echoed.end(); ++line)
        EXPECT_EQ(std::count(line->begin(), line->end(), '\n'), 1) << *line;
}

TEST_F(TFormSubmissionTest, SlowPostLogGrowsWithTheBodyNotWithItsSquare)
{
    std::size_t echoedBytes = 0;
    Form->LogEcho = [&](const std::string& Line) { echoedBytes += EscapeForTerminal(Line).size() + 1; };
    const std::string body = "order=" + std::string(300000 - 6, 'x');
    THttpTestClient client(Port);
    client.Send(PostHead(FormPath, static_cast<int>(body.size())));
    for (std::size_t sent = 0; sent < body.size(); sent += 1000) {
        client.Send(body.substr(sent, 1000));
        PumpClients({&client}, [] { return false; }, 1);
    }
    ASSERT_TRUE(client.WaitClosed(20000));
    EXPECT_EQ(client.Received(), ConfirmationOf("HTTP/1.0"));
    ASSERT_EQ(DataLines().size(), 1u);
    EXPECT_EQ(DataLines()[0], "Data: '" + body.substr(0, 1024) + "' ... (300000 bytes)");
    EXPECT_LT(echoedBytes, 4096u) << "bytes logged for a body of " << body.size();

    // A body that ends early is logged once, as bounded.
    THttpTestClient early(Port);
    early.Send(PostHead(FormPath, 500000) + body);
    ASSERT_TRUE(PumpClients({&early}, [this] { return LogHas("2: POST /cgi-bin/cgifrm.exe"); }));
    PumpClients({&early}, [] { return false; }, 300);
    early.ShutdownWrite();
    ASSERT_TRUE(early.WaitClosed());
    ASSERT_TRUE(PumpUntil([this] { return DataLines().size() == 2; }));
    EXPECT_EQ(DataLines()[1], "Data: '" + body.substr(0, 1024) + "' ... (300000 bytes)");
    EXPECT_LT(echoedBytes, 8192u);
}

TEST_F(TFormSubmissionTest, BodiesTheFormCannotReadAreAnsweredAtOnce)
{
    const struct {
        const char* What;
        std::string Headers;
        std::string Status;
    } cases[] = {
        {"chunked", "Transfer-Encoding: chunked\r\n", "411 Length Required"},
        {"chunked with a length", "Content-Length: 5\r\ntransfer-encoding: gzip, chunked\r\n", "411 Length Required"},
        {"two lengths", "Content-Length: 5\r\nContent-Length: 6\r\n", "400 Bad Request"},
        {"past 2^31-1", "Content-Length: 2147483648\r\n", "400 Bad Request"},
        {"far past it", "Content-Length: 99999999999999999999\r\n", "400 Bad Request"},
        {"not a number", "Content-Length: many\r\n", "400 Bad Request"},
        {"a number and more", "Content-Length: 5x\r\n", "400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const std::string version : {"HTTP/1.0", "HTTP/1.1"}) {
            THttpTestClient client(Port);
            client.Send("POST /cgi-bin/cgifrm.exe " + version + "\r\nHost: h\r\n" + c.Headers +
                        "Expect: 100-continue\r\n\r\n");
            // At once: long before any time limit.
            ASSERT_TRUE(client.WaitClosed(3000));
            EXPECT_EQ(client.Received(), StatusPageOf(version, c.Status));
        }
    }
    // The same length twice is one length.
    EXPECT_EQ(Exchange(Port, "POST /cgi-bin/cgifrm.exe HTTP/1.0\r\nContent-Length: 6\r\nContent-Length: 6\r\n\r\n"
                             "name=a"),
              ConfirmationOf("HTTP/1.0"));
    EXPECT_EQ(RecordFileNames(), std::vector<std::string>{FileOfClock0});
    EXPECT_EQ(DataLines().size(), 1u);
}
