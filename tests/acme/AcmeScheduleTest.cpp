/*
 * Pins the time arithmetic and the text parsing around certificate orders: when to retry, when to
 * renew, and how server times, host lists and renewal names are read or written. Current times are
 * passed in as fixed numbers, so these results do not depend on the clock. Two tests reach outside
 * the functions: the retry test sets an environment variable, and the renewal name test has the
 * openssl command make real certificates in a temporary folder.
 */
#include "acme/AcmeSchedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TEST(AcmeSchedule, RetriesWaitLongerEachTimeThenEverySixHours)
{
    // The variable overrides the table of delays and belongs to the whole process, so it is
    // cleared before the table is checked and again at the end for the tests that follow.
    unsetenv("LANTANA_RETRY_SECONDS");
    // Attempts count from 0: one minute, 5, 15 and 30 minutes, one hour, and six hours from
    // attempt 5 on.
    const int expected[] = {60, 300, 900, 1800, 3600, 21600, 21600, 21600};
    for (int attempt = 0; attempt < 8; ++attempt)
        EXPECT_EQ(AcmeRetryDelay(attempt), expected[attempt]) << attempt;
    setenv("LANTANA_RETRY_SECONDS", "3", 1);
    EXPECT_EQ(AcmeRetryDelay(0), 3);
    // Attempt 9 would wait 21600 seconds by the table; the override applies to it as well.
    EXPECT_EQ(AcmeRetryDelay(9), 3);
    unsetenv("LANTANA_RETRY_SECONDS");
}

TEST(AcmeSchedule, RenewalComesWhenAThirdOfTheLifetimeIsLeft)
{
    const std::time_t start = 1800000000;
    TCertificateInfo months;
    months.NotBefore = start;
    months.NotAfter = start + 90 * 86400;
    EXPECT_EQ(RenewalTime(months), start + 60 * 86400);
    TCertificateInfo days;
    days.NotBefore = start;
    days.NotAfter = start + 6 * 86400;
    EXPECT_EQ(RenewalTime(days), start + 4 * 86400);
    // A lifetime of 30 seconds is renewed after 20, which shows that the third is reckoned in
    // seconds and not in whole days.
    TCertificateInfo seconds;
    seconds.NotBefore = start;
    seconds.NotAfter = start + 30;
    EXPECT_EQ(RenewalTime(seconds), start + 20);
}

TEST(AcmeSchedule, RetryAfterIsSecondsOrAnHttpDate)
{
    const std::time_t now = 1798761600; // 2027-01-01 00:00:00 UTC
    EXPECT_EQ(RetryAfterSeconds("120", now), 120);
    EXPECT_EQ(RetryAfterSeconds(" 5 ", now), 5);
    EXPECT_EQ(RetryAfterSeconds("Fri, 01 Jan 2027 00:01:00 GMT", now), 60);
    // A date already past means no wait, so it gives 0; -1 is kept for a header that is empty,
    // unreadable or too large.
    EXPECT_EQ(RetryAfterSeconds("Thu, 31 Dec 2026 23:00:00 GMT", now), 0);
    EXPECT_EQ(RetryAfterSeconds("", now), -1);
    EXPECT_EQ(RetryAfterSeconds("soon", now), -1);
    EXPECT_EQ(RetryAfterSeconds("99999999999999", now), -1);
}

TEST(AcmeSchedule, TextsForTheOwner)
{
    EXPECT_EQ(DelayText(45), "45 s");
    EXPECT_EQ(DelayText(900), "15 min");
    EXPECT_EQ(DelayText(21600), "6 h");
    // Only whole minutes or hours are shortened: 900 is 15 times 60, but 90 is not a multiple of
    // 60 and stays in seconds.
    EXPECT_EQ(DelayText(90), "90 s");
    EXPECT_EQ(DateText(1806451200), "2027-03-31");
}

TEST(AcmeSchedule, Rfc3339Times)
{
    // Four spellings of one instant: fractions of a second are dropped and the offset is
    // subtracted, so 02:00 at +02:00 and 23:30 the day before at -00:30 are both midnight UTC.
    EXPECT_EQ(ParseRfc3339("2027-03-31T00:00:00Z"), 1806451200);
    EXPECT_EQ(ParseRfc3339("2027-03-31T00:00:00.123456Z"), 1806451200);
    EXPECT_EQ(ParseRfc3339("2027-03-31T02:00:00+02:00"), 1806451200);
    EXPECT_EQ(ParseRfc3339("2027-03-30T23:30:00-00:30"), 1806451200);
    // A date without a time, or a time without a zone, fixes no instant and gives 0, the value for
    // failure.
    EXPECT_EQ(ParseRfc3339("2027-03-31"), 0);
    EXPECT_EQ(ParseRfc3339("2027-03-31T00:00:00"), 0);
    EXPECT_EQ(ParseRfc3339(""), 0);
}

TEST(AcmeSchedule, HostListsAndNamesThatCanBeCertified)
{
    // Names are trimmed and lower-cased before duplicates are dropped, so the first and third
    // become one entry at the first one's place; empty items vanish.
    EXPECT_EQ(SplitHostList(" Home.Example.net, www.example.net ,home.example.net,,"),
              (std::vector<std::string>{"home.example.net", "www.example.net"}));
    EXPECT_TRUE(SplitHostList(" , ").empty());
    for (const char* good : {"home.example.net", "a.b", "x-1.example.net", "localhost", "xn--bcher-kva.example"})
        EXPECT_TRUE(IsCertifiableName(good)) << good;
    // A DNS label may have at most 63 characters, so 64 is the shortest that must be refused.
    const std::string longLabel(64, 'a');
    for (const std::string& bad : {std::string(""), std::string("a..b"), std::string(".a.b"), std::string("a.b."),
                                   std::string("-a.b"), std::string("a-.b"), std::string("../etc"),
                                   std::string("a/b"), std::string("*.example.net"), std::string("a b.net"),
                                   longLabel + ".net", std::string("a_b.net")})
        EXPECT_FALSE(IsCertifiableName(bad)) << bad;
}

// A serial with its high bit set is named with DER's zero before it, as in
// the example of RFC 9773; the key identifier is the issuer's.
TEST(AcmeSchedule, RenewalInfoNameIsTheKeyIdentifierAndTheSerialsDerContent)
{
    const std::string folder = std::filesystem::temp_directory_path() / "lantana-ari-name";
    const struct {
        const char* Serial;
        // The expected text is the Base64Url of the serial's bytes: 0x87654321 becomes 00 87 65 43
        // 21 and so "AIdlQyE", while 0x1234 needs no zero and 12 34 gives "EjQ".
        const char* Named;
    } cases[] = {{"0x87654321", "AIdlQyE"}, {"0x1234", "EjQ"}};
    for (const auto& c : cases) {
        std::filesystem::create_directories(folder);
        const std::string pem = folder + "/cert.pem";
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                    "-days 1 -subj /CN=home.example.net -set_serial " +
                                    std::string(c.Serial) + " -keyout " + folder + "/key.pem -out " + pem +
                                    " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::stringstream text;
        // The certificate is read into memory first, since the folder is removed on the next line
        // so that the second case starts with an empty one.
        text << std::ifstream(pem).rdbuf();
        std::filesystem::remove_all(folder);
        TCertificateInfo info;
        ASSERT_TRUE(ReadCertificateInfo(text.str(), info)) << c.Serial;
        ASSERT_EQ(info.AuthorityKeyId.size(), 20u) << c.Serial;
        EXPECT_EQ(RenewalInfoName(info), Base64Url(info.AuthorityKeyId) + "." + c.Named) << c.Serial;
    }
}
