// A visitor's form post: the record it leaves, the answer and the log.
#include "tests/feedback/FormSubmissionFixture.h"

namespace {

// The name of the submission file SecondsAfter seconds after Clock0.
std::string FileAt(int SecondsAfter)
{
    int second = 9 + SecondsAfter;
    return "200203051407" + std::string(second < 10 ? "0" : "") + std::to_string(second) + ".txt";
}

std::string StampAt(int SecondsAfter)
{
    int second = 9 + SecondsAfter;
    return "20020305-1407" + std::string(second < 10 ? "0" : "") + std::to_string(second) + "-";
}

struct TFieldCase {
    const char* What;
    std::string Body;
    // paid, company, post, address, email, name, site, bakmail, phone, order
    std::vector<std::string> Values;
};

const std::vector<TFieldCase> FieldCases = {
    {"the ten fields in order",
     "paid=cash&company=Lantana&post=100080&address=Haidian&email=li%40example.com&name=Li+Lei"
     "&site=www.example.com&bakmail=b%40example.com&phone=010-1234&order=two+books",
     {"cash", "Lantana", "100080", "Haidian", "li@example.com", "Li Lei", "www.example.com", "b@example.com",
      "010-1234", "two books"}},
    {"other order, other letter case, extra fields",
     "ORDER=o&Phone=1&extra=no&BakMail=b&SITE=s&Name=n&eMail=e&ADDRESS=a&Post=p&x=y&Company=c&PAID=z",
     {"z", "c", "p", "a", "e", "n", "s", "b", "1", "o"}},
    {"plus and an escaped line break (a continuation line), bytes kept as sent",
     "order=a+b%0D%0Ac&name=%D6%D0%CE%C4&site=%7e%25",
     {"", "", "", "", "", "\xD6\xD0\xCE\xC4", "~%", "", "", "a b\r\n\tc"}},
    {"the first of repeated names, a name not decoded",
     "email=first&email=second&%6Eame=escaped&name=plain",
     {"", "", "", "", "first", "plain", "", "", "", ""}},
    {"none of the fields", "q=1&r=2", {"", "", "", "", "", "", "", "", "", ""}},
};

} // namespace

TEST_F(TFormSubmissionTest, RecordHoldsTheTenFieldsAndTheVisitorGetsTheConfirmation)
{
    ASSERT_EQ(ConfirmationPageBytes().size(), 113u);
    for (std::size_t i = 0; i < FieldCases.size(); ++i) {
        const TFieldCase& c = FieldCases[i];
        SCOPED_TRACE(c.What);
        Clock = Clock0 + static_cast<std::time_t>(i);
        EXPECT_EQ(Exchange(Port, Post(c.Body)), ConfirmationOf("HTTP/1.0"));
        EXPECT_EQ(RecordFile(FileAt(static_cast<int>(i))), RecordOf(StampAt(static_cast<int>(i)), c.Values));
    }
    EXPECT_EQ(RecordFileNames().size(), FieldCases.size());
}

TEST_F(TFormSubmissionTest, SubmissionIsLoggedAndKeptAsTheLatestRecord)
{
    Form->DisplayHeaderCheckBox->SetChecked(true);
    EXPECT_EQ(Exchange(Port, Post("name=Li+Lei&order=%D6%D0")), ConfirmationOf("HTTP/1.0"));
    std::vector<std::string> expected = {"Server is waiting for connections",
                                         "http://127.0.0.1:" + std::to_string(Port) + "/",
                                         "Submissions are stored in " + ProgramFolder(),
                                         "1: POST /cgi-bin/cgifrm.exe",
                                         "HDR1) Content-Type: application/x-www-form-urlencoded",
                                         "HDR2) Content-Length: 24",
                                         "Data: 'name=Li+Lei&order=%D6%D0'",
                                         "Mail copy of 20020305140709: none is made, no owner mailbox is set"};
    EXPECT_EQ(Log(), expected);
    std::string record = RecordOf(StampOfClock0, {"", "", "", "", "", "Li Lei", "", "", "", "\xD6\xD0"});
    EXPECT_EQ(RecordFile(FileOfClock0), record);
    EXPECT_EQ(Form->Memo1->Lines().Text().substr(0, record.size()), record);

    EXPECT_EQ(Exchange(Port, Post("name=Han+Meimei")), ConfirmationOf("HTTP/1.0"));
    std::string next = RecordOf(StampOfClock0, {"", "", "", "", "", "Han Meimei", "", "", "", ""});
    EXPECT_EQ(Form->Memo1->Lines().Text().substr(0, next.size()), next);
}

TEST_F(TFormSubmissionTest, OnlyTheFormPathTakesAPost)
{
    struct TPathCase {
        std::string Target; // as on the request line
        std::string Path;   // as logged and answered
        std::string Version;
        bool Accepted;
    };
    const std::vector<TPathCase> cases = {
        {"/cgi-bin/cgifrm.exe", "/cgi-bin/cgifrm.exe", "HTTP/1.0", true},
        {"/CGI-BIN/CGIFRM.EXE", "/CGI-BIN/CGIFRM.EXE", "HTTP/1.1", true},
        {"/cgi-bin/cgifrm.exe?from=order&x=1", "/cgi-bin/cgifrm.exe", "HTTP/1.1", true},
        {"/cgi-bin/cgifrm.exe/", "/cgi-bin/cgifrm.exe/", "HTTP/1.0", false},
        {"/cgi-bin/cgifrm.ex", "/cgi-bin/cgifrm.ex", "HTTP/1.1", false},
        {"/cgi-bin/cgifrm%2Eexe", "/cgi-bin/cgifrm%2Eexe", "HTTP/1.0", false},
        {"/order.html", "/order.html", "HTTP/1.0", false},
    };
    int accepted = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TPathCase& c = cases[i];
        SCOPED_TRACE(c.Target);
        Clock = Clock0 + static_cast<std::time_t>(i);
        std::size_t logBefore = Log().size();
        std::string answer = Exchange(Port, Post("name=visitor" + std::to_string(i), c.Target, c.Version));
        ASSERT_GT(Log().size(), logBefore);
        EXPECT_EQ(Log()[logBefore], std::to_string(i + 1) + ": POST " + c.Path);
        if (c.Accepted) {
            ++accepted;
            EXPECT_EQ(answer, ConfirmationOf(c.Version));
            ASSERT_GE(Log().size(), 2u);
            EXPECT_EQ(Log()[Log().size() - 2], "Data: 'name=visitor" + std::to_string(i) + "'");
            EXPECT_NE(RecordFile(FileAt(static_cast<int>(i))).find("visitor" + std::to_string(i)), std::string::npos);
        } else {
            EXPECT_EQ(answer, NotFoundOf(c.Version, c.Path));
            EXPECT_EQ(Log().size(), logBefore + 1) << "the body of a refused post is not logged";
        }
    }
    EXPECT_EQ(DataLines().size(), static_cast<std::size_t>(accepted));
    EXPECT_EQ(RecordFileNames().size(), static_cast<std::size_t>(accepted));
}
