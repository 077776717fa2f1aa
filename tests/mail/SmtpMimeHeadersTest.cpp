// Today's MIME in the composer: encoded-word headers that never split a
// character nor outgrow the line, the Message-ID and transfer encoding
// lines after the seven of the header, and BODY=8BITMIME when offered.
#include "mail/SmtpProt.h"
#include "platform/net/Digest.h"
#include "tests/mail/SmtpPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

using namespace PeerStep;

namespace {

// Every line the peer received, with EHLO offering Extensions first.
TLines Session(const std::string& Extensions, const std::function<void(TSyncSmtpCli&)>& Setup)
{
    // Extensions begins with CR LF and brings its own reply codes: "\r\n250 8BITMIME" makes the
    // EHLO reply "250-peer.test", then "250 8BITMIME". Without extensions the one line must be
    // "250 ", as "250-" promises another line. The reads after it take MAIL FROM, RCPT TO and
    // DATA, so the script fits exactly one recipient.
    TScriptedPeer peer(Script({Say("220 peer.test"), Read(), Say(Extensions.empty() ? "250 peer.test" : "250-peer.test" + Extensions), Read(),
        Say("250 ok"), Read(), Say("250 ok"), Read(), Say("354 go ahead"), Data(), Say("250 queued"), Eof(10)}));
    TSyncSmtpCli client;
    client.Host = "127.0.0.1";
    client.Port = peer.Port();
    client.Timeout = 10;
    client.SignOn = "client.test";
    client.FromName = "from@x.test";
    client.RcptName = {"to@x.test"};
    client.MimeHeaders = true;
    client.CharSet = "GB18030";
    // Setup runs after the defaults, so a test can replace any of them, and before the connection
    // opens.
    Setup(client);
    EXPECT_TRUE(client.SyncConnect());
    EXPECT_TRUE(client.SyncEhlo());
    EXPECT_TRUE(client.SyncMailTransaction()) << client.ErrorMessage();
    // The script ends by waiting for the client to close, not for a QUIT, so the session is
    // dropped before the peer is awaited.
    client.AbortSession();
    EXPECT_TRUE(peer.WaitDone());
    return peer.Lines();
}

// The header as received: folded lines joined to their header.
TLines Header(const TLines& Lines)
{
    TLines header;
    // The header starts on the line after the DATA command, which Lines must hold, and ends at the
    // empty line before the body.
    auto line = std::find(Lines.begin(), Lines.end(), "DATA");
    for (++line; line != Lines.end() && !line->empty(); ++line) {
        // A leading space marks a folded line. It is joined with one LF, so counting LFs in an
        // entry counts its folds.
        if ((*line)[0] == ' ' && !header.empty())
            header.back() += "\n" + *line;
        else
            header.push_back(*line);
    }
    return header;
}

// Gives the first header of exactly this name, case included. A header that is absent gives "",
// which the 8BITMIME cases use to check that a line was not sent.
std::string Field(const TLines& Header, const std::string& Name)
{
    for (const std::string& line : Header)
        if (line.rfind(Name + ": ", 0) == 0)
            return line.substr(Name.size() + 2);
    return "";
}

// The bytes of encoded words, one entry per word; each must be one.
std::vector<std::string> DecodedWords(const std::string& Value)
{
    // Text outside the encoded words is passed over, so the address after a display name does not
    // end up in the result.
    static const std::regex word("=\\?GB18030\\?B\\?([A-Za-z0-9+/=]*)\\?=");
    std::vector<std::string> words;
    for (auto it = std::sregex_iterator(Value.begin(), Value.end(), word); it != std::sregex_iterator(); ++it) {
        // 75 characters is the limit RFC 2047 sets for one encoded word, its delimiters included.
        EXPECT_LE(it->length(), 75);
        words.push_back(Base64Decode((*it)[1]));
    }
    return words;
}

// Nothing is put between the words, because white space between neighbouring encoded words is not
// part of the text.
std::string Joined(const std::vector<std::string>& Words)
{
    std::string text;
    for (const std::string& word : Words)
        text += word;
    return text;
}

} // namespace

TEST(SmtpMimeHeaders, TextBeyondAsciiIsEncodedAsWordsOfTheCharsetAndAsciiStaysAsItIs)
{
    // 镕喆堃 in GB18030 (two bytes each), then a four-byte character.
    const std::string company = "\xE9\x46\x86\xB4\x88\xD2\x81\x30\x81\x30";
    TLines lines = Session("", [&](TSyncSmtpCli& c) {
        c.HdrFrom = "\"" + company + "\" <owner@x.test>";
        c.HdrTo = "owner@x.test";
        c.HdrReplyTo = "\"ACME, Inc\" <visitor@x.test>";
        c.HdrSubject = company;
        c.MessageId = "<1.abc@x.test>";
        c.MailMessage = {"ascii line", company};
    });
    TLines header = Header(lines);
    // The quoted name with its comma is plain ASCII, so it must come through untouched.
    EXPECT_EQ(Field(header, "Reply-To"), "\"ACME, Inc\" <visitor@x.test>");
    EXPECT_EQ(Joined(DecodedWords(Field(header, "Subject"))), company);
    std::string from = Field(header, "From");
    EXPECT_EQ(Joined(DecodedWords(from)), company);
    EXPECT_TRUE(from.size() > 17 && from.substr(from.size() - 17) == "?= <owner@x.test>") << from;
    EXPECT_EQ(Field(header, "Sender"), from);
    for (const std::string& line : header)
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << line;
    // The seven classic lines in their order, then the two new ones.
    std::vector<std::string> names;
    // Folded lines are already joined to their header, so each entry gives one name and a fold
    // cannot show up as an extra header.
    for (const std::string& line : header)
        names.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(names, (TLines{"Reply-To", "From", "To", "Subject", "Sender", "Mime-Version", "Content-Type", "Date",
                         "Message-ID", "Content-Transfer-Encoding"}));
    EXPECT_EQ(Field(header, "Message-ID"), "<1.abc@x.test>");
    // The second body line has bytes above 0x7F, which is what brings in this header.
    EXPECT_EQ(Field(header, "Content-Transfer-Encoding"), "8bit");
    EXPECT_EQ(Field(header, "Content-Type"), "text/plain; charset=\"GB18030\"");
}

TEST(SmtpMimeHeaders, ALongValueIsFoldedWithinTheLineBufferWithoutSplittingACharacter)
{
    // 600 characters of two bytes and one of four make 1204 bytes, at least 1608 characters in
    // Base64, so the subject cannot fit the line buffer whole and has to be shortened.
    std::string subject;
    for (int i = 0; i < 600; ++i)
        subject += "\xB9\xAB"; // 公, two bytes
    subject += "\x81\x30\x81\x30";
    TLines lines = Session("", [&](TSyncSmtpCli& c) {
        c.HdrSubject = subject;
        c.MailMessage = {"x"};
    });
    std::string value = Field(Header(lines), "Subject");
    std::size_t folds = static_cast<std::size_t>(std::count(value.begin(), value.end(), '\n'));
    // Each fold is a single LF in value but CR LF when sent, so the folds are added once more.
    EXPECT_LE(std::string("Subject: ").size() + value.size() + folds, 1023u) << "the folded header fits the line buffer";
    std::vector<std::string> words = DecodedWords(value);
    ASSERT_GT(words.size(), 10u);
    // Every character here has an even number of bytes, so an odd count would mean one was cut in
    // half.
    for (const std::string& word : words)
        EXPECT_EQ(word.size() % 2, 0u) << "a word ends on a character boundary";
    // What does not fit is left off the end; the words that were sent must still be an unbroken
    // start of the subject.
    EXPECT_EQ(subject.compare(0, Joined(words).size(), Joined(words)), 0) << "the words are the value's start";
    for (std::size_t start = 0; start < value.size();) {
        std::size_t end = value.find('\n', start);
        EXPECT_LE((end == std::string::npos ? value.size() : end) - start, 78u);
        start = end == std::string::npos ? value.size() : end + 1;
    }
}

TEST(SmtpMimeHeaders, EightBitBodiesAreDeclaredToAServerThatOffersIt)
{
    struct TCase {
        const char* Name;
        std::string Extensions;
        std::vector<std::string> Body;
        std::string MailFrom;
        bool Declared8Bit;
    };
    // BODY=8BITMIME needs both the server's offer and an 8-bit body, while the transfer encoding
    // header follows the body alone. That is why the last case has the header but a bare MAIL
    // FROM. The offer is tried as a middle line ("250-") and as the last ("250 ") of the reply.
    const std::vector<TCase> cases = {
        {"offered, 8-bit body", "\r\n250-8BITMIME\r\n250 SIZE 1000", {"\xB9\xAB"}, "MAIL FROM:<from@x.test> BODY=8BITMIME",
            true},
        {"offered last, 8-bit body", "\r\n250 8BITMIME", {"\xB9\xAB"}, "MAIL FROM:<from@x.test> BODY=8BITMIME", true},
        {"offered, ASCII body", "\r\n250 8BITMIME", {"plain"}, "MAIL FROM:<from@x.test>", false},
        {"not offered, 8-bit body", "\r\n250 SIZE 1000", {"\xB9\xAB"}, "MAIL FROM:<from@x.test>", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLines lines = Session(c.Extensions, [&](TSyncSmtpCli& client) { client.MailMessage = c.Body; });
        // The whole line is compared, so a BODY parameter that should not be there fails the case
        // too.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.MailFrom), lines.end());
        EXPECT_EQ(Field(Header(lines), "Content-Transfer-Encoding"), c.Declared8Bit ? "8bit" : "");
    }
}

TEST(SmtpMimeHeaders, MessageIdsAreUniqueAndNameAHost)
{
    std::string first = NewMessageId("lantana-owner.test");
    EXPECT_TRUE(std::regex_match(first, std::regex("<[0-9]+\\.[0-9a-f]{24}@lantana-owner\\.test>"))) << first;
    EXPECT_NE(first, NewMessageId("lantana-owner.test"));
    // A domain that cannot stand in the id is replaced by localhost. With "x\r\ny" the line end
    // would otherwise split the header in two.
    for (const char* domain : {"", "bad domain", "x\r\ny", "-.", "a@b"})
        EXPECT_EQ(NewMessageId(domain).substr(NewMessageId(domain).find('@')), "@localhost>") << domain;
    EXPECT_EQ(MailDomainOf("  Owner@Lantana-Owner.TEST "), "lantana-owner.test");
    EXPECT_EQ(MailDomainOf("no-at-sign"), "");
}
