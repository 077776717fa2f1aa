// What the service's answers mean, which addresses a check's answer gives,
// and when an address is due to be sent.
#include "tracking/NicUpdate.h"

#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// An accepted answer has an empty reason and a refused one has a text telling the user what to
// look at. A body that is not understood under status 200 is worth a retry, and its reason quotes
// the body.
TEST(NicUpdateAnswer, CodesStatusesAndTheirConsequences)
{
    struct TCase {
        long Status;
        std::string Body;
        TNicOutcome Outcome;
        std::string Code;
        std::string Reason;
    };
    // In the rows with several lines a refusal outranks a retry and a retry outranks an
    // acceptance: "911" followed by "abuse" gives abuse. Among equals the first line gives the
    // code, so "good" then "nochg" gives good. One unknown line makes the whole answer unexpected,
    // even after a good one. Codes match as whole words, which is why "goodness" is unknown.
    // Quoted bodies have line breaks turned into spaces and are cut after 40 characters: 50
    // letters x and an escape byte become 40 x and three dots.
    const TCase cases[] = {
        {200, "good 203.0.113.7", noAccepted, "good", ""},
        {200, "nochg 203.0.113.7\r\n", noAccepted, "nochg", ""},
        {200, "good 1.2.3.4\nnochg 1.2.3.4\n", noAccepted, "good", ""},
        {200, "badauth", noRefused, "badauth", "check the user name and password"},
        {200, "nohost", noRefused, "nohost", "the account has no such host name"},
        {200, "notfqdn", noRefused, "notfqdn", "the host name is not a full domain name"},
        {200, "!donator", noRefused, "!donator", "the account may not use this service"},
        {200, "badagent", noRefused, "badagent", "the service refuses this program"},
        {200, "abuse", noRefused, "abuse", "the service has blocked the host name for abuse"},
        {200, "911", noRetry, "911", "the service has a problem"},
        {200, "dnserr", noRetry, "dnserr", "the service's name servers have a problem"},
        // One line per host name: the worst counts.
        {200, "good 1.2.3.4\nnohost\n", noRefused, "nohost", "the account has no such host name"},
        {200, "good 1.2.3.4\n911\n", noRetry, "911", "the service has a problem"},
        {200, "911\nabuse\n", noRefused, "abuse", "the service has blocked the host name for abuse"},
        // The body's code before the status; the status where the body says nothing known.
        {500, "911", noRetry, "911", "the service has a problem"},
        {401, "badauth", noRefused, "badauth", "check the user name and password"},
        {401, "", noRefused, "badauth", "check the user name and password"},
        {503, "<html>busy</html>", noRetry, "HTTP 503", "the service has a problem"},
        {404, "not found", noRefused, "HTTP 404", "the service refuses the request; check ddnsurl"},
        {301, "", noRefused, "HTTP 301", "the update address has moved; check ddnsurl"},
        {200, "", noRetry, "unexpected answer", "\"\""},
        {200, "goodness", noRetry, "unexpected answer", "\"goodness\""},
        {200, "good 1.2.3.4\nwhat\n", noRetry, "unexpected answer", "\"good 1.2.3.4 what \""},
        {200, std::string(50, 'x') + "\x1b", noRetry, "unexpected answer", "\"" + std::string(40, 'x') + "...\""},
    };
    // The status and body go into each failure message, since the row could not be told from the
    // compared values alone.
    for (const TCase& c : cases) {
        TNicAnswer answer = ClassifyNicAnswer(c.Status, c.Body);
        EXPECT_EQ(answer.Outcome, c.Outcome) << c.Status << " " << c.Body;
        EXPECT_EQ(answer.Code, c.Code) << c.Status << " " << c.Body;
        EXPECT_EQ(answer.Reason, c.Reason) << c.Status << " " << c.Body;
    }
}

TEST(NicUpdateAnswer, TheFirstAddressOfACheckAnswerCounts)
{
    const std::pair<std::string, std::string> cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"Current IP Address: 203.0.113.7\n", "203.0.113.7"},
        {"<html><body>Your IP is 198.51.100.2.</body></html>", "198.51.100.2"},
        {"IP:2001:db8::1 and then 192.0.2.1", "192.0.2.1"},
        {"2001:DB8:0:0::7", "2001:db8::7"},
        {"IP:2001:db8::5", "2001:db8::5"},
        {"version 1.2.3 at 12:30:45, 300.1.1.1 then 10.0.0.1", "10.0.0.1"},
        {"1.2.3.4.5", ""},
        {"no address here", ""},
        {"", ""},
        {"deadbeef: cafe", ""},
    };
    for (const auto& [text, address] : cases)
        EXPECT_EQ(FindAddressInText(text), address) << text;
}

TEST(NicUpdateAnswer, HostListsAndRetryDelays)
{
    // Blanks around a name are trimmed and empty entries dropped, so a list of nothing but
    // separators comes out empty.
    EXPECT_EQ(NormalizeHostList(" home.example.net , www.example.net,,"), "home.example.net,www.example.net");
    EXPECT_EQ(NormalizeHostList(" , "), "");

    TScratchHome home;
    home.Keep("LANTANA_RETRY_SECONDS", std::nullopt);
    std::vector<int> delays;
    for (int attempt = 0; attempt < 7; ++attempt)
        delays.push_back(NicRetryDelay(attempt));
    // The delay doubles from 300 seconds and is capped at an hour: attempt 3 gives 300 * 8 = 2400,
    // and attempt 4 would give 4800 but gets 3600.
    EXPECT_EQ(delays, (std::vector<int>{300, 600, 1200, 2400, 3600, 3600, 3600}));
    home.Keep("LANTANA_RETRY_SECONDS", "2");
    // The value set replaces the whole schedule: attempts 0 and 9 both get 2 seconds, with no
    // doubling.
    EXPECT_EQ(NicRetryDelay(0), 2);
    EXPECT_EQ(NicRetryDelay(9), 2);
}

TEST(NicUpdateState, AnAddressIsDueWhenNewOrAfterTwentyFiveDays)
{
    // A fixed time, handed to NicUpdateDue as an argument, keeps the results independent of the
    // real clock.
    const std::time_t now = 1'800'000'000;
    TNicState acknowledged;
    acknowledged.Url = "https://u.invalid/nic/update";
    acknowledged.Hosts = "h.invalid";
    acknowledged.Address = "203.0.113.7";
    // One hour old is well inside the refresh period, so in the rows that use now only the changed
    // field can make the address due.
    acknowledged.AcknowledgedAt = now - 3600;
    struct TCase {
        const char* What;
        TNicState State;
        std::string Url;
        std::string Hosts;
        std::string Address;
        std::time_t Now;
        bool Due;
    };
    TNicState none;
    // The URL, the host list and the address must all equal the acknowledged ones for an address
    // to be held back. The refresh limit is tested to the second: one second short of
    // RefreshSeconds is not due, exactly RefreshSeconds is. An acknowledgement that lies in the
    // future counts as due, because its negative age would otherwise look fresh until the clock
    // caught up.
    const TCase cases[] = {
        {"nothing acknowledged yet", none, acknowledged.Url, "h.invalid", "203.0.113.7", now, true},
        {"the same address", acknowledged, acknowledged.Url, "h.invalid", "203.0.113.7", now, false},
        {"another address", acknowledged, acknowledged.Url, "h.invalid", "203.0.113.8", now, true},
        {"another host list", acknowledged, acknowledged.Url, "h.invalid,i.invalid", "203.0.113.7", now, true},
        {"another service", acknowledged, "https://v.invalid/nic/update", "h.invalid", "203.0.113.7", now, true},
        {"a day before the refresh", acknowledged, acknowledged.Url, "h.invalid", "203.0.113.7",
         acknowledged.AcknowledgedAt + TNicUpdate::RefreshSeconds - 1, false},
        {"25 days on", acknowledged, acknowledged.Url, "h.invalid", "203.0.113.7",
         acknowledged.AcknowledgedAt + TNicUpdate::RefreshSeconds, true},
        {"a clock set back", acknowledged, acknowledged.Url, "h.invalid", "203.0.113.7",
         acknowledged.AcknowledgedAt - 1, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(NicUpdateDue(c.State, c.Url, c.Hosts, c.Address, c.Now), c.Due) << c.What;
}

TEST(NicUpdateState, KeptDurablyForTheOwnerAlone)
{
    TScratchHome home;
    std::string path = home.Root + "/nic-update";
    TNicState state;
    // With no file yet the read reports failure, which a caller can tell from a state that was
    // read.
    EXPECT_FALSE(ReadNicState(path, state));
    // The values hold equals signs, commas, colons, a question mark and braces, so the file format
    // has to bring such characters back unchanged.
    state.Url = "https://u.invalid/nic/update?x=1";
    state.Hosts = "h.invalid,i.invalid";
    state.Address = "203.0.113.7,2001:db8::1";
    state.AcknowledgedAt = 1'800'000'000;
    state.RefusedCode = "badauth";
    state.RefusedFor = "{secretbox}abc";
    ASSERT_TRUE(WriteNicState(path, state));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask leaves out the file type bits; what remains must be read and write for the owner
    // and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Reading into a fresh object proves that the values come from the file and not from the state
    // written above.
    TNicState read;
    ASSERT_TRUE(ReadNicState(path, read));
    EXPECT_EQ(read.Url, state.Url);
    EXPECT_EQ(read.Hosts, state.Hosts);
    EXPECT_EQ(read.Address, state.Address);
    EXPECT_EQ(read.AcknowledgedAt, state.AcknowledgedAt);
    EXPECT_EQ(read.RefusedCode, state.RefusedCode);
    EXPECT_EQ(read.RefusedFor, state.RefusedFor);
}
