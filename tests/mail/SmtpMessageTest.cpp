// What DATA sends: header lines and their order, the Date, dot-stuffing,
// the body source's lines and attachments, as a scripted peer receives them.
#include "mail/SmtpProt.h"
#include "tests/mail/SmtpPeers.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

using namespace PeerStep;

namespace {

// The day of the month has no leading zero, so "5 Mar" passes and "05 Mar" does not. The pattern
// checks only the form: it does not compare the weekday with the date.
const std::regex DateLine(
    "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), ([1-9]|[12][0-9]|3[01]) "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}");

// The lines a peer receives after "DATA", up to and including ".".
std::vector<std::string> SentData(const std::function<void(TSyncSmtpCli&)>& Setup)
{
    // Each Read() takes one client command, so the script fits a session with one greeting, one
    // sender, one recipient and DATA. A Setup that adds a recipient or a login step would put
    // client and peer out of step.
    TScriptedPeer peer(Script({Say("220 peer.test"), Read(), Say("250 hello"), Read(), Say("250 ok"), Read(),
        Say("250 ok"), Read(), Say("354 go ahead"), Data(), Say("250 queued"), Eof(10)}));
    TSyncSmtpCli client;
    client.Host = "127.0.0.1";
    client.Port = peer.Port();
    client.Timeout = 10;
    client.FromName = "from@x.test";
    client.RcptName = {"to@x.test"};
    // Setup runs after the defaults, so it can override them, and before the session opens, so
    // handlers and headers are in place for the whole dialogue.
    Setup(client);
    EXPECT_TRUE(client.SyncOpenSession());
    EXPECT_TRUE(client.SyncMailTransaction()) << client.ErrorMessage();
    // The script ends with an eof step, so the client drops the connection before the peer is
    // expected to finish.
    client.AbortSession();
    EXPECT_TRUE(peer.WaitDone());
    std::vector<std::string> lines = peer.Lines();
    auto data = std::find(lines.begin(), lines.end(), "DATA");
    EXPECT_NE(data, lines.end());
    // Without a DATA line the whole dialogue is returned, which shows up in the caller's
    // comparison and avoids stepping past the end. EXPECT is used above because the ASSERT macros
    // need a function that returns void.
    return data == lines.end() ? lines : std::vector<std::string>(data + 1, lines.end());
}

// The header lines with the Date line checked and replaced by "Date".
std::vector<std::string> WithDateChecked(std::vector<std::string> Lines)
{
    // The date differs from run to run, so its form is checked here and a fixed word takes its
    // place for exact comparison. A malformed date is replaced too, after its own failure is
    // recorded.
    for (std::string& line : Lines)
        if (line.rfind("Date: ", 0) == 0) {
            EXPECT_TRUE(std::regex_match(line, DateLine)) << line;
            line = "Date";
        }
    return Lines;
}

// Sets the time zone for one scope and puts the earlier one back at its end. TZ belongs to the
// whole process, so two of these must be nested or follow one another, and tzset() makes the C
// library take up each change.
class TZone {
public:
    explicit TZone(const char* Zone)
    {
        const char* old = std::getenv("TZ");
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        FHad = old != nullptr;
        if (FHad)
            FOld = old;
        ::setenv("TZ", Zone, 1);
        ::tzset();
    }
    ~TZone()
    {
        if (FHad)
            ::setenv("TZ", FOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells an unset TZ from one set to an empty string; the destructor has to restore these two
    // states differently.
    bool FHad = false;
    std::string FOld;
};

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// the function returns. Binary mode keeps them unchanged.
void WriteFile(const std::string& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary) << Bytes;
}

} // namespace

// Each case compares the complete list of received lines, so an extra, missing or misplaced header
// fails it just as a wrong value does.
TEST(SmtpMessage, HeaderLinesComeInTheirOrderWithOnlyTheGivenOptionalOnes)
{
    struct TCase {
        std::string Name;
        std::function<void(TSyncSmtpCli&)> Setup;
        std::vector<std::string> Header;
    };
    const std::vector<TCase> cases = {
        {"from, to and subject",
            [](TSyncSmtpCli& c) {
                // No HdrSender is set here, and the expected Sender line repeats the From value in
                // full.
                c.HdrFrom = "Sender Name<from@x.test>";
                c.HdrTo = "Owner@X.Test";
                c.HdrSubject = "Order";
            },
            {"From: Sender Name<from@x.test>", "To: Owner@X.Test", "Subject: Order", "Sender: Sender Name<from@x.test>",
                "Mime-Version: 1.0", "Content-Type: text/plain; charset=\"iso-8859-1\"", "Date", ""}},
        {"every optional line, html in GB2312",
            [](TSyncSmtpCli& c) {
                // The spaces around this value are sent as they are, hence two spaces after
                // "Reply-To:" in the expected line.
                c.HdrReplyTo = " reply@x.test ";
                c.HdrReturnPath = "<bounce@x.test>";
                c.HdrFrom = "from@x.test";
                c.HdrTo = "to@x.test";
                // These are raw GB2312 bytes. They are expected unencoded in the Subject line,
                // with CharSet showing up only in Content-Type.
                c.HdrSubject = "\xB6\xA9\xB5\xA5";
                c.HdrSender = "agent@x.test";
                c.SetContentType(smtpHTML);
                c.CharSet = "GB2312";
            },
            {"Reply-To:  reply@x.test ", "Return-Path: <bounce@x.test>", "From: from@x.test", "To: to@x.test",
                "Subject: \xB6\xA9\xB5\xA5", "Sender: agent@x.test", "Mime-Version: 1.0",
                "Content-Type: text/html; charset=\"GB2312\"", "Date", ""}},
        {"blank values and line breaks",
            [](TSyncSmtpCli& c) {
                // Reply-To and Sender vanish when they hold nothing but white space, while From is
                // sent even when empty.
                c.HdrReplyTo = "   ";
                c.HdrSender = " \r\n ";
                // Line breaks are removed, not replaced by a space, so the text after them stays
                // inside the To value and cannot become a header line of its own. In the same way
                // "Hi\nthere" becomes "Hithere".
                c.HdrTo = "to@x.test\r\nBcc: victim@x.test";
                c.HdrSubject = "Hi\nthere";
            },
            {"From: ", "To: to@x.testBcc: victim@x.test", "Subject: Hithere", "Mime-Version: 1.0",
                "Content-Type: text/plain; charset=\"iso-8859-1\"", "Date", ""}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> expected = c.Header;
        expected.push_back("."); // no body
        EXPECT_EQ(WithDateChecked(SentData(c.Setup)), expected);
    }
}

// POSIX zone strings count hours west of Greenwich as positive, so the sign is the reverse of the
// one in the mail header: "CST-8" gives +0800 and 07:08:09 becomes 15:08:09. "AAA12" moves the
// time back over midnight, so weekday and day must change as well. Plain UTC is written -0000.
TEST(SmtpMessage, DateIsEnglishWithTheZoneOffsetOfTheMachine)
{
    const std::time_t instant = 1709622489; // 2024-03-05 07:08:09 UTC, a Tuesday
    struct TCase {
        const char* Zone;
        const char* Expected;
    };
    for (TCase c : {TCase{"UTC0", "Tue, 5 Mar 2024 07:08:09 -0000"}, TCase{"CST-8", "Tue, 5 Mar 2024 15:08:09 +0800"},
             TCase{"EST5", "Tue, 5 Mar 2024 02:08:09 -0500"}, TCase{"IST-5:30", "Tue, 5 Mar 2024 12:38:09 +0530"},
             TCase{"NST3:30", "Tue, 5 Mar 2024 03:38:09 -0330"}, TCase{"AAA12", "Mon, 4 Mar 2024 19:08:09 -1200"}}) {
        TZone zone(c.Zone);
        EXPECT_EQ(Rfc822DateTime(instant), c.Expected) << c.Zone;
    }
    // This zone has daylight time from the last Sunday in March to the last Sunday in October. The
    // two calls show that the offset belongs to the instant passed in, not to the time of the test
    // run.
    TZone summer("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(TimeZoneOffsetText(1720000000), "+0200"); // July: daylight time
    EXPECT_EQ(TimeZoneOffsetText(instant), "+0100");
}

// The limit of 1023 characters applies before dot-stuffing: 1500 characters are cut to 1023 and
// the rest is dropped, while a line of exactly 1023 that starts with a dot goes out with 1024.
// CRLF, a lone LF and a lone CR each count as one break, and a piece that starts with a dot after
// a break is stuffed too.
TEST(SmtpMessage, BodyLinesAreDotStuffedCutAndSplitAtTheirLineBreaks)
{
    std::string dotted1023 = "." + std::string(1022, 'z');
    std::vector<std::string> data = SentData([&](TSyncSmtpCli& c) {
        c.OwnHeaders = true;
        c.MailMessage = {".", "..x", "a\r\n.b\nc\rd", std::string(1500, 'y'), dotted1023, "", "end"};
    });
    EXPECT_EQ(
        data, (TLines{"..", "...x", "a", "..b", "c", "d", std::string(1023, 'y'), "." + dotted1023, "", "end", "."}));
}

TEST(SmtpMessage, HeaderAndBodyLinesEndAtTheirFirstNul)
{
    std::vector<std::string> data = SentData([](TSyncSmtpCli& c) {
        // The explicit length is needed because a string built from the literal alone would
        // already stop at the NUL.
        c.HdrFrom = std::string("A\0B<a@b.test>", 14);
        c.HdrTo = "to@x.test";
        c.HdrSubject = std::string("A\0B", 3);
        c.HdrSender = "s@x.test";
        // A line holding only a NUL is still a line: it arrives empty instead of being left out.
        c.MailMessage = {std::string("one\0two", 7), std::string("\0", 1), "three"};
        c.OnGetData = [](TObject*, int LineNum, std::string& MsgLine, int, bool& More) {
            // The second call clears More, and the text it sets in the same call is not sent, so
            // "four" is expected once.
            More = LineNum == 1;
            MsgLine = std::string("four\0five", 9);
        };
    });
    for (const std::string& line : data)
        EXPECT_EQ(line.find('\0'), std::string::npos) << line;
    EXPECT_EQ(data[0], "From: A");
    EXPECT_EQ(data[1], "To: to@x.test");
    EXPECT_EQ(data[2], "Subject: A");
    const std::vector<std::string> body(data.end() - 5, data.end());
    EXPECT_EQ(body, (TLines{"one", "", "three", "four", "."}));
}

// With OwnHeaders there is neither a header nor the blank line after it. Otherwise the blank line
// is sent even when no body follows.
TEST(SmtpMessage, NothingToSendGivesTheTerminatingLineAtOnce)
{
    EXPECT_EQ(SentData([](TSyncSmtpCli& c) { c.OwnHeaders = true; }), (TLines{"."}));
    std::vector<std::string> data = SentData([](TSyncSmtpCli&) {});
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[data.size() - 2], "");
    EXPECT_EQ(data.back(), ".");
}

TEST(SmtpMessage, HandlersSeeAndChangeTheHeaderAndSupplyMoreBodyLines)
{
    std::vector<int> asked;
    std::vector<std::string> data = SentData([&](TSyncSmtpCli& c) {
        c.HdrSubject = "plain";
        c.MailMessage = {"first"};
        c.OnProcessHeader = [](TObject*, std::vector<std::string>& HdrLines) {
            // No HdrFrom is set, so no Sender line follows the Subject, and after the erase the
            // list starts with Mime-Version.
            HdrLines.erase(HdrLines.begin(), HdrLines.begin() + 3); // From, To, Subject
            HdrLines.push_back("X-Extra: 1");
        };
        c.OnHeaderLine = [](TObject*, std::string& Msg, int Size) {
            EXPECT_EQ(Size, 1024);
            if (Msg.rfind("Mime-Version:", 0) == 0)
                Msg = "MIME-Version: 1.0";
        };
        // The handler is asked once the MailMessage lines are used up. LineNum counts its own
        // lines from 1, so "first" is not included, and its lines are dot-stuffed like the others.
        c.OnGetData = [&](TObject*, int LineNum, std::string& MsgLine, int MaxLen, bool& More) {
            EXPECT_EQ(MaxLen, 1023);
            asked.push_back(LineNum);
            if (LineNum <= 2)
                MsgLine = LineNum == 1 ? ".more" : "last";
            else
                More = false;
        };
    });
    EXPECT_EQ(WithDateChecked(data),
        (TLines{"MIME-Version: 1.0", "Content-Type: text/plain; charset=\"iso-8859-1\"", "Date", "X-Extra: 1", "",
            "first", "..more", "last", "."}));
    // The third call ends the body by clearing More, and no fourth call may follow.
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
}

TEST(SmtpMessage, AttachmentsMakeAMultipartMessageOfBase64Parts)
{
    TScratchFolder folder;
    std::string binary;
    // These 100 bytes all have the high bit set. They are expected as base64 lines for 45, 45 and
    // 10 bytes, which is 60, 60 and 16 characters, the last padded with "==".
    for (int byte = 156; byte < 256; ++byte)
        binary += static_cast<char>(byte);
    WriteFile(folder.Path() + "/one.bin", binary);
    WriteFile(folder.Path() + "/empty.txt", "");

    std::vector<std::string> data = SentData([&](TSyncSmtpCli& c) {
        // Names are trimmed and the blank entry is skipped without using up a number, so the two
        // files are numbered 0 and 1.
        c.SetEmailFiles({"  " + folder.Path() + "/one.bin ", "   ", folder.Path() + "/empty.txt"});
        c.MailMessage = {"Hello", ".dot"};
        c.OnProcessHeader = [](TObject*, std::vector<std::string>& HdrLines) {
            // The multipart header must still appear after a handler has rewritten the
            // Content-Type line in unusual letter case.
            for (std::string& line : HdrLines)
                if (line.rfind("Content-Type:", 0) == 0)
                    line = "cOnTeNt-TyPe: text/plain";
        };
        c.OnAttachContentType = [](TObject*, int FileNumber, std::string& FileName, std::string& ContentType) {
            if (FileNumber == 0) {
                // The new name shows up only in the name parameter; the filename parameter keeps
                // "one.bin".
                FileName = "renamed.bin";
                ContentType = "application/x-test";
            }
        };
        c.OnAttachHeader = [](TObject*, int FileNumber, const std::string&, std::vector<std::string>& HdrLines) {
            HdrLines.push_back("X-Part: " + std::to_string(FileNumber));
        };
    });

    auto folded = std::find(data.begin(), data.end(), "Content-Type: multipart/mixed;");
    ASSERT_NE(folded, data.end());
    ASSERT_NE(folded + 1, data.end());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*(folded + 1), match, std::regex("\tboundary=\"(= Multipart Boundary [0-9]{10})\"")))
        << *(folded + 1);
    // The boundary digits are not known beforehand, so they are taken from the header. Delimiter
    // lines put two hyphens before the boundary, and the closing one adds two more at its end.
    const std::string boundary = "--" + match[1].str();
    auto body = std::find(data.begin(), data.end(), "");
    ASSERT_NE(body, data.end());
    // The empty file still gets a complete part header, followed by three blank lines before the
    // closing delimiter.
    EXPECT_EQ(std::vector<std::string>(body + 1, data.end()),
        (TLines{"This is a multipart MIME message.", "", boundary, "Content-Type: text/plain; charset=\"iso-8859-1\"",
            "Content-Transfer-Encoding: 7bit", "", "Hello", "..dot", "", boundary, "Content-Type: application/x-test;",
            "\tname=\"renamed.bin\"", "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
            "\tfilename=\"one.bin\"", "X-Part: 0", "", "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfI",
            "ycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T1", "9vf4+fr7/P3+/w==", "", boundary,
            "Content-Type: application/octet-stream;", "\tname=\"empty.txt\"", "Content-Transfer-Encoding: base64",
            "Content-Disposition: attachment;", "\tfilename=\"empty.txt\"", "X-Part: 1", "", "", "", boundary + "--",
            "."}));
}

TEST(SmtpMessage, AttachmentThatCannotBeReadEndsTheBodyAndTheMessageStillEnds)
{
    TScratchFolder folder;
    std::string path = folder.Path() + "/gone.txt";
    WriteFile(path, "soon gone");
    std::vector<std::string> data = SentData([&](TSyncSmtpCli& c) {
        c.OwnHeaders = true;
        c.SetEmailFiles({path});
        c.MailMessage = {"Hello"};
        // The file has to exist while SetEmailFiles checks it, so it is removed only afterwards.
        // The failure then comes while the body is being sent, and SentData still expects the
        // transaction to succeed.
        std::filesystem::remove(path);
    });
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[data.size() - 2], "Hello");
    EXPECT_EQ(data.back(), ".");
}

TEST(SmtpMessage, EmailFilesKeepsExistingFilesAndRefusesAMissingOne)
{
    TScratchFolder folder;
    std::string path = folder.Path() + "/here.txt";
    WriteFile(path, "x");
    TSmtpCli client;
    try {
        client.SetEmailFiles({" " + path + " ", "", " " + folder.Path() + "/missing.txt ", path});
        FAIL() << "no exception";
    } catch (const SmtpException& E) {
        EXPECT_EQ(E.Message, "File not found '" + folder.Path() + "/missing.txt'");
    }
    // The good name before the missing one stays in the list, trimmed; the blank entry and the
    // name after the missing one add nothing.
    EXPECT_EQ(client.EmailFiles(), (TLines{path}));
    client.SetEmailFiles({});
    EXPECT_TRUE(client.EmailFiles().empty());
    EXPECT_THROW(client.SetEmailFiles({folder.Path()}), SmtpException); // a folder is no file
}
