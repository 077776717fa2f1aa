#include "feedback/DNSsend.h"

#include "DnsTestWire.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

using namespace DnsCodec;
using namespace DnsTestWire;

TEST(DnsCodec, EncodeNameWritesLengthPrefixedLabels)
{
    EXPECT_EQ(EncodeName("ab.c"), std::string("\x02" "ab" "\x01" "c" "\x00", 6));
    EXPECT_EQ(EncodeName("ab.c."), EncodeName("ab.c"));
    EXPECT_EQ(EncodeName(""), std::string(1, '\0'));
    EXPECT_EQ(EncodeName("Mail.Example"), std::string("\x04" "Mail" "\x07" "Example" "\x00", 14));
    // Empty labels are written as they are; the query refuses such names.
    EXPECT_EQ(EncodeName("a..b"), std::string("\x01" "a" "\x00" "\x01" "b" "\x00", 6));
}

TEST(DnsCodec, EncodableNamesHaveNoEmptyOrLongLabels)
{
    const std::string label63(63, 'x');
    EXPECT_TRUE(IsEncodableName("example.test"));
    EXPECT_TRUE(IsEncodableName("example.test."));
    EXPECT_TRUE(IsEncodableName(label63 + ".test"));
    EXPECT_FALSE(IsEncodableName(label63 + "x.test"));
    EXPECT_FALSE(IsEncodableName("a..b"));
    EXPECT_FALSE(IsEncodableName(".a"));
    EXPECT_FALSE(IsEncodableName("a.."));
}

TEST(DnsCodec, SixteenBitValuesAreHighByteFirst)
{
    EXPECT_EQ(Encode16(0x0100), std::string("\x01\x00", 2));
    EXPECT_EQ(Encode16(65535), "\xFF\xFF");
    const std::string message("\x12\x34\x56", 3);
    EXPECT_EQ(Decode16(message, 0), 0x1234);
    EXPECT_EQ(Decode16(message, 1), 0x3456);
    // Unless both bytes lie inside the message the value is 0.
    EXPECT_EQ(Decode16(message, 2), 0);
    EXPECT_EQ(Decode16(message, 3), 0);
    EXPECT_EQ(Decode16(message, std::string::npos), 0);
}

TEST(DnsCodec, HeaderIsARecursiveQueryWithOneQuestion)
{
    const std::string header = BuildHeader();
    ASSERT_EQ(header.size(), 12u);
    EXPECT_EQ(header.substr(2), std::string("\x01\x00" "\x00\x01" "\x00\x00" "\x00\x00" "\x00\x00", 10));
}

TEST(DnsCodec, HeaderIdsAreFreshRandomNumbersUpTo32766)
{
    std::set<unsigned> ids;
    for (int i = 0; i < 20000; ++i) {
        const unsigned id = Decode16(BuildHeader(), 0);
        ASSERT_LE(id, 32766u);
        ids.insert(id);
    }
    // A clock-seeded generator would repeat one ID for every query in the same tick.
    EXPECT_GT(ids.size(), 10000u);
}

TEST(DnsCodec, QuestionIsNameTypeAndClassIN)
{
    EXPECT_EQ(BuildQuestion("ab.c", 15), std::string("\x02" "ab" "\x01" "c" "\x00" "\x00\x0F" "\x00\x01", 10));
}

TEST(DnsCodec, DottedIPv4)
{
    const struct {
        const char* Text;
        bool Expected;
    } cases[] = {
        {"192.168.1.2", true},
        {"0.0.0.0", true},
        {"999.999.999.999", true}, // groups are not compared with 255
        {".1.2.3", true},          // a group may be empty at either end
        {"1.2.3.", true},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {"1234.1.1.1", false},
        {"1.2.3.a", false},
        {"mail.example.test", false},
        {"1.2.3.4 ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDottedIPv4(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(DnsCodec, ReverseDottedParts)
{
    EXPECT_EQ(ReverseDottedParts("1.2.3.4"), "4.3.2.1");
    EXPECT_EQ(ReverseDottedParts("192.168.1.2"), "2.1.168.192");
    EXPECT_EQ(ReverseDottedParts("1.2.3."), ".3.2.1");
    EXPECT_EQ(ReverseDottedParts("single"), "single");
    EXPECT_EQ(ReverseDottedParts(""), "");
}

TEST(DnsCodec, ReadNameFollowsPointersAndEndsOnAnyInput)
{
    const struct {
        const char* Case;
        std::string Message;
        std::size_t Start;
        std::string Expected;
        std::size_t End;
    } cases[] = {
        {"plain labels", Labels("mx.example.test") + "tail", 0, "mx.example.test", 17},
        {"pointer ends the name", "ab" + Labels("example.test") + LabelsOnly("mx") + Pointer(2), 16,
         "mx.example.test", 21},
        {"pointer to a pointer", Labels("test") + LabelsOnly("example") + Pointer(0) + LabelsOnly("mx") + Pointer(6),
         16, "mx.example.test", 21},
        {"pointer to itself", LabelsOnly("mx") + Pointer(3), 0, "mx.", 5},
        {"two pointers in a loop", Pointer(2) + LabelsOnly("a") + Pointer(0), 0, "a.", 2},
        {"pointer past the end", LabelsOnly("mx") + Pointer(0x3FFF), 0, "mx.", 5},
        {"pointer cut short", LabelsOnly("mx") + "\xC0", 0, "mx.", 5},
        {"label cut short", "\x02mx\x09" "exa", 0, "mx.exa", 14},
        {"start past the end", "abc", 7, "", 8},
        {"empty message", "", 0, "", 1},
        {"length bytes 0x40 to 0xBF are lengths", std::string(1, '\x41') + std::string(0x41, 'x'), 0,
         std::string(0x41, 'x'), 0x43},
    };
    for (const auto& c : cases) {
        std::size_t position = c.Start;
        EXPECT_EQ(ReadName(c.Message, position), c.Expected) << c.Case;
        EXPECT_EQ(position, c.End) << c.Case;
    }
}

TEST(DnsCodec, ReadNameOfManyChainedPointersStaysWithinTheMessage)
{
    // Every pointer leads to the one before it, down to a real name.
    std::string message = Labels("example.test");
    std::size_t last = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::size_t here = message.size();
        message += LabelsOnly("a") + Pointer(static_cast<unsigned>(last));
        last = here;
    }
    std::size_t position = last;
    const std::string name = ReadName(message, position);
    EXPECT_EQ(name.size(), 1000 * 2 + std::string("example.test").size());
    EXPECT_EQ(name.substr(name.size() - 14), "a.example.test");
    EXPECT_EQ(position, last + 4);
}

TEST(DnsCodec, SkipQuestionWalksLabelsOrAPointerThenTypeAndClass)
{
    const std::string message = Labels("example.test") + U16(15) + U16(1) + Pointer(0) + U16(15) + U16(1) + "x";
    std::size_t position = 0;
    SkipQuestion(message, position);
    EXPECT_EQ(position, 18u);
    SkipQuestion(message, position);
    EXPECT_EQ(position, 24u);
    SkipQuestion(message, position);
    EXPECT_GT(position, message.size());
}

TEST(DnsCodec, ReadRecordRendersTheDataOfEachType)
{
    const std::string asked = "example.test";
    const std::string question = Labels(asked); // at offset 0, so Pointer(0) names it
    const std::string host = Labels("host.example.test");
    const struct {
        unsigned Type;
        std::string Data;
        std::string Expected;
    } cases[] = {
        {1, std::string("\x0A\x00\x00\x01", 4), "10.0.0.1"},
        {1, std::string("\xFF\xFE\xFD\x00", 4), "255.254.253.0"},
        {2, host, "host.example.test"},
        {5, LabelsOnly("alias") + Pointer(0), "alias.example.test"},
        {12, host, "host.example.test"},
        {16, Labels("hello.world"), "hello.world"}, // text read as a name
        {3, host, "host.example.test"}, {4, host, "host.example.test"}, {7, host, "host.example.test"},
        {8, host, "host.example.test"}, {9, host, "host.example.test"}, {19, host, "host.example.test"},
        {22, host, "host.example.test"}, {23, host, "host.example.test"},
        {6, Labels("ns.example.test") + LabelsOnly("admin") + Pointer(0) + U32(4294967295u) + U32(3600) + U32(600)
                + U32(86400) + U32(0),
         "ns.example.test,admin.example.test,4294967295,3600,600,86400,0"},
        {13, Labels("PC") + Labels("Linux"), "PC,Linux"},
        {14, Labels("a.test") + Labels("b.test"), "a.test,b.test"},
        {17, Labels("a.test") + Labels("b.test"), "a.test,b.test"},
        {20, Labels("a.test") + Labels("b.test"), "a.test,b.test"},
        {15, U16(10) + LabelsOnly("relay") + Pointer(0), "10,relay.example.test"},
        {15, U16(65535) + Labels("mx"), "65535,mx"},
        {15, U16(0) + Labels("mx"), "0,mx"},
        {18, U16(1) + host, "1,host.example.test"},
        {21, U16(2) + host, "2,host.example.test"},
        {36, U16(3) + host, "3,host.example.test"},
        {26, U16(4) + Labels("a.test") + Labels("b.test"), "4,a.test,b.test"},
        {27, Labels("1") + Labels("2") + Labels("3"), "1,2,3"},
        {28, std::string(16, '\x01'), ""},
        {99, host, ""},
    };
    for (const auto& c : cases) {
        const std::string message = question + Record(Pointer(0), c.Type, c.Data) + Record(Pointer(0), 1, "\x01\x02\x03\x04");
        std::size_t position = question.size();
        EXPECT_EQ(ReadRecord(message, position, asked, static_cast<std::uint16_t>(c.Type)), c.Expected)
            << "type " << c.Type;
        // The next record starts where RDLENGTH says, whatever the rendering read.
        EXPECT_EQ(ReadRecord(message, position, asked, 1), "1.2.3.4") << "type " << c.Type;
    }
}

TEST(DnsCodec, ReadRecordListsOnlyTheAskedNameAndType)
{
    const std::string question = Labels("example.test");
    const std::string mx = U16(10) + Labels("mx");
    const struct {
        const char* Case;
        std::string Owner;
        unsigned Type;
        std::string Expected;
    } cases[] = {
        {"asked name and type", Pointer(0), 15, "10,mx"},
        {"owner written out", Labels("example.test"), 15, "10,mx"},
        {"owner in other case", Labels("Example.test"), 15, ""},
        {"other owner", Labels("mail.example.test"), 15, ""},
        {"other type", Pointer(0), 5, ""},
    };
    for (const auto& c : cases) {
        const std::string message = question + Record(c.Owner, c.Type, mx);
        std::size_t position = question.size();
        EXPECT_EQ(ReadRecord(message, position, "example.test", 15), c.Expected) << c.Case;
        EXPECT_EQ(position, message.size()) << c.Case;
    }
}

TEST(DnsCodec, ReadRecordCutShortRendersWhatIsThere)
{
    const std::string question = Labels("example.test");
    const struct {
        const char* Case;
        unsigned Type;
        std::string Data;
        std::string Expected;
    } cases[] = {
        {"address of two bytes", 1, "\x0A\x01", "10.1.0.0"},
        {"exchange cut in its label", 15, U16(10) + "\x04ma", "10,ma"},
        {"preference only", 15, U16(10), "10,"},
        {"half a preference", 15, "\x01", "0,"},
        {"authority without numbers", 6, Labels("ns") + Labels("admin") + U16(1), "ns,admin,65536,0,0,0,0"},
    };
    for (const auto& c : cases) {
        // RDLENGTH promises more than the message holds.
        std::string record = Record(Pointer(0), c.Type, c.Data);
        record[10] = '\x01';
        std::size_t position = question.size();
        EXPECT_EQ(ReadRecord(question + record, position, "example.test", static_cast<std::uint16_t>(c.Type)),
                  c.Expected)
            << c.Case;
    }
    std::size_t position = 0;
    EXPECT_EQ(ReadRecord("", position, "", 0), "");
    EXPECT_EQ(position, 11u);
}

// The largest datagram, filled with records whose owner points at the
// question, and an answer count that runs past them: every record costs
// its own bytes, not the whole message's, so the one thread is not held.
TEST(DnsCodec, AnAnswerOfManyCompressedRecordsIsDecodedInLinearTime)
{
    const std::string question = Labels("example.test") + U16(15) + U16(1);
    const std::string record = Pointer(12) + U16(15) + U16(1) + U32(0) + U16(3) + U16(7) + '\0';
    std::string message = U16(1) + U16(0x8180) + U16(1) + U16(65535) + U16(0) + U16(0) + question;
    const std::size_t records = (65507 - message.size()) / record.size();
    for (std::size_t i = 0; i < records; ++i)
        message += record;
    std::int32_t resultCode = -1;
    std::vector<std::string> lines;
    const std::clock_t start = std::clock();
    ASSERT_TRUE(DecodeAnswer(message, "example.test", 15, resultCode, lines));
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(resultCode, 0);
    EXPECT_EQ(lines.size(), records);
    EXPECT_EQ(lines.front(), "7,");
    EXPECT_LT(seconds, 0.15) << "CPU time; a name marked the whole message once took twice that";
}
