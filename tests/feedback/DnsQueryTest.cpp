// TDNSSend and LookupMailHosts against a server on loopback that sends
// answers built by the test.
#include "feedback/DNSsend.h"
#include "platform/loop/Timer.h"
#include "platform/net/WSocket.h"

#include "tests/support/Pump.h"

#include "CraftedDnsServer.h"
#include "DnsTestWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <future>
#include <optional>
#include <thread>

using namespace DnsTestWire;
using TReply = TCraftedDnsServer::TReply;
using Strings = std::vector<std::string>;

namespace {

const std::string Domain = "example.test";
constexpr unsigned TypeA = 1;
constexpr unsigned TypeCNAME = 5;
constexpr unsigned TypeSOA = 6;
constexpr unsigned TypePTR = 12;
constexpr unsigned TypeMX = 15;

std::string Mx(unsigned Preference, const std::string& Host)
{
    return U16(Preference) + Labels(Host);
}

Strings ManyExchangers(unsigned Count)
{
    Strings lines;
    for (unsigned i = 0; i < Count; ++i)
        lines.push_back(std::to_string(i) + ",mx" + std::to_string(i) + ".example.test");
    return lines;
}

struct TQueryOutcome {
    bool Ok;
    Strings Results;
    std::int32_t ResultCode;
    std::string QuerySent;
};

TQueryOutcome AskCrafted(TCraftedDnsServer::TResponder Responder, const std::string& Name = Domain,
                         unsigned Type = TypeMX, int ReplyTimeout = 5000)
{
    TCraftedDnsServer server(std::move(Responder));
    TDNSSend dns;
    dns.DnsServer = "127.0.0.1";
    dns.ReplyTimeout = ReplyTimeout;
    TQueryOutcome outcome;
    outcome.Results = {"left over"};
    outcome.Ok = dns.Query(Name, static_cast<std::uint16_t>(Type), outcome.Results);
    outcome.ResultCode = dns.ResultCode;
    outcome.QuerySent = server.Finish();
    return outcome;
}

bool OnlyLoopback()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool only = true;
    for (ifaddrs* item = list; item != nullptr; item = item->ifa_next)
        if ((item->ifa_flags & IFF_UP) && !(item->ifa_flags & IFF_LOOPBACK))
            only = false;
    freeifaddrs(list);
    return only;
}

} // namespace

TEST(DnsQuery, SendsOneRecursiveQuestionAsOneDatagram)
{
    const TQueryOutcome outcome = AskCrafted(AnswerWith([](const std::string& Query) { return AnswerTo(Query, {}); }),
                                             "Mail.Example.test", TypeMX);
    EXPECT_TRUE(outcome.Ok);
    const std::string& query = outcome.QuerySent;
    ASSERT_GE(query.size(), 2u);
    EXPECT_EQ(query.substr(2), U16(0x0100) + U16(1) + U16(0) + U16(0) + U16(0) + Labels("Mail.Example.test")
                                   + U16(TypeMX) + U16(1));
    EXPECT_LE(DnsCodec::Decode16(query, 0), 32766);
}

TEST(DnsQuery, AnswersAreListedOnlyForTheAskedNameAndType)
{
    const struct {
        const char* Case;
        std::function<std::string(const std::string& Query)> Answer;
        unsigned Type;
        bool Ok;
        Strings Results;
    } cases[] = {
        {"no answer records", [](const std::string& Q) { return AnswerTo(Q, {}); }, TypeMX, true, {}},
        {"records in answer order",
         [](const std::string& Q) {
             return AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(20, "b.example.test")),
                                 Record(ToQuestion, TypeMX, Mx(10, "a.example.test"))});
         },
         TypeMX, true, {"20,b.example.test", "10,a.example.test"}},
        {"a CNAME, then MX records of its target",
         [](const std::string& Q) {
             return AnswerTo(Q, {Record(ToQuestion, TypeCNAME, Labels("mail.other.test")),
                                 Record(Labels("mail.other.test"), TypeMX, Mx(10, "mx.other.test"))});
         },
         TypeMX, true, {}},
        {"owner names differing in case",
         [](const std::string& Q) {
             return AnswerTo(Q, {Record(Labels("EXAMPLE.test"), TypeMX, Mx(10, "upper.example.test")),
                                 Record(Labels("example.test"), TypeMX, Mx(20, "same.example.test"))});
         },
         TypeMX, true, {"20,same.example.test"}},
        {"other types among the answers",
         [](const std::string& Q) {
             return AnswerTo(Q, {Record(ToQuestion, TypeA, "\x0A\x01\x02\x03"),
                                 Record(ToQuestion, TypeMX, Mx(5, "mx.example.test")),
                                 Record(ToQuestion, 28, std::string(16, '\x01'))});
         },
         TypeMX, true, {"5,mx.example.test"}},
        {"exchange names chained through pointers",
         [](const std::string& Q) {
             const std::string first = Record(ToQuestion, TypeMX, U16(10) + LabelsOnly("mail") + ToQuestion);
             // "mail" begins after the first record's owner, fixed fields and preference.
             const std::size_t mail = OffsetAfter(Q, {}) + 2 + 10 + 2;
             const std::string second =
                 Record(ToQuestion, TypeMX, U16(20) + LabelsOnly("mx") + Pointer(static_cast<unsigned>(mail)));
             return AnswerTo(Q, {first, second});
         },
         TypeMX, true, {"10,mail.example.test", "20,mx.mail.example.test"}},
        {"an exchange name pointing at itself",
         [](const std::string& Q) {
             const std::size_t self = OffsetAfter(Q, {}) + 2 + 10 + 2 + 3;
             return AnswerTo(Q, {Record(ToQuestion, TypeMX, U16(10) + LabelsOnly("mx") + Pointer(static_cast<unsigned>(self))),
                                 Record(ToQuestion, TypeMX, Mx(20, "next.example.test"))});
         },
         TypeMX, true, {"10,mx.", "20,next.example.test"}},
        {"an owner pointing past the end",
         [](const std::string& Q) {
             return AnswerTo(Q, {Record(Pointer(0x3FFF), TypeMX, Mx(10, "lost.example.test")),
                                 Record(ToQuestion, TypeMX, Mx(20, "kept.example.test"))});
         },
         TypeMX, true, {"20,kept.example.test"}},
        {"a truncated answer cut inside a record",
         [](const std::string& Q) {
             const std::string whole = AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(10, "whole.example.test")),
                                                    Record(ToQuestion, TypeMX, Mx(20, "cut.example.test"))},
                                                0x8380);
             return whole.substr(0, whole.size() - 11);
         },
         TypeMX, true, {"10,whole.example.test", "20,cut.ex"}},
        {"more answer records announced than sent",
         [](const std::string& Q) {
             std::string answer = AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(10, "mx.example.test"))});
             answer[7] = '\x7F';
             return answer;
         },
         TypeMX, true, {"10,mx.example.test"}},
        {"two questions, the second compressed",
         [](const std::string& Q) {
             return Header(Q.substr(0, 2), AnswerFlags, 2, 1) + Q.substr(12) + ToQuestion + U16(TypeMX) + U16(1)
                    + Record(ToQuestion, TypeMX, Mx(10, "mx.example.test"));
         },
         TypeMX, true, {"10,mx.example.test"}},
        {"the largest SOA serial",
         [](const std::string& Q) {
             return AnswerTo(Q, {Record(ToQuestion, TypeSOA,
                                        Labels("ns.example.test") + Labels("admin.example.test") + U32(4294967295u)
                                            + U32(7200) + U32(900) + U32(1209600) + U32(300))});
         },
         TypeSOA, true, {"ns.example.test,admin.example.test,4294967295,7200,900,1209600,300"}},
        {"a datagram of many records, read whole",
         [](const std::string& Q) {
             std::vector<std::string> records;
             for (unsigned i = 0; i < 300; ++i)
                 records.push_back(Record(ToQuestion, TypeMX, Mx(i, "mx" + std::to_string(i) + ".example.test")));
             return AnswerTo(Q, records);
         },
         TypeMX, true, ManyExchangers(300)},
        {"a 14-byte answer", [](const std::string& Q) { return (Header(Q.substr(0, 2), AnswerFlags, 1, 1) + "\x07" "e"); },
         TypeMX, true, {}},
        {"a 13-byte answer", [](const std::string& Q) { return Header(Q.substr(0, 2), AnswerFlags, 1, 1) + "\x07"; },
         TypeMX, false, {}},
        {"an answer of its ID alone", [](const std::string& Q) { return Q.substr(0, 2); }, TypeMX, false, {}},
        {"name does not exist", [](const std::string& Q) { return AnswerTo(Q, {}, 0x8183); }, TypeMX, false, {}},
        {"server failure with records",
         [](const std::string& Q) { return AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(10, "mx.example.test"))}, 0x8182); },
         TypeMX, false, {}},
    };
    for (const auto& c : cases) {
        const TQueryOutcome outcome = AskCrafted(AnswerWith(c.Answer), Domain, c.Type);
        EXPECT_EQ(outcome.Ok, c.Ok) << c.Case;
        EXPECT_EQ(outcome.Results, c.Results) << c.Case;
    }
}

TEST(DnsQuery, ResponseCodeStaysReadableAfterAFailure)
{
    EXPECT_EQ(AskCrafted(AnswerWith([](const std::string& Q) { return AnswerTo(Q, {}, 0x8183); })).ResultCode, 3);
    // Only the low four bits of the flags count.
    EXPECT_EQ(AskCrafted(AnswerWith([](const std::string& Q) { return AnswerTo(Q, {}, 0xFFF5); })).ResultCode, 5);
    EXPECT_EQ(AskCrafted(AnswerWith([](const std::string& Q) { return AnswerTo(Q, {}, 0xFFF0); })).ResultCode, 0);
}

TEST(DnsQuery, DottedAddressIsAskedAsItsReversedInAddrArpaName)
{
    const TQueryOutcome outcome = AskCrafted(
        AnswerWith([](const std::string& Q) {
            return AnswerTo(Q, {Record(Labels("192.168.1.2"), TypePTR, Labels("wrong.example.test")),
                                Record(ToQuestion, TypePTR, Labels("host.example.test")),
                                Record(Labels("2.1.168.192.in-addr.arpa"), TypePTR, Labels("alias.example.test"))});
        }),
        "192.168.1.2", TypePTR);
    EXPECT_TRUE(outcome.Ok);
    EXPECT_EQ(outcome.Results, (Strings{"host.example.test", "alias.example.test"}));
    EXPECT_EQ(outcome.QuerySent.substr(12), Labels("2.1.168.192.in-addr.arpa") + U16(TypePTR) + U16(1));
}

TEST(DnsQuery, OnlyTheServersDatagramWithTheQueryIdIsTheAnswer)
{
    const auto real = [](const std::string& Q) {
        return AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(10, "real.example.test"))});
    };
    const auto forged = [](const std::string& Q) {
        return AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(10, "forged.example.test"))});
    };
    const auto otherId = [&](const std::string& Q) {
        std::string answer = forged(Q);
        answer[1] = static_cast<char>(answer[1] ^ 1);
        return answer;
    };
    using TFrom = TCraftedDnsServer::TSender;
    const struct {
        const char* Case;
        std::function<std::vector<TReply>(const std::string& Query)> Decoys;
    } cases[] = {
        {"from another port", [&](const std::string& Q) { return std::vector<TReply>{{TFrom::FromOtherPort, forged(Q)}}; }},
        {"from another address",
         [&](const std::string& Q) { return std::vector<TReply>{{TFrom::FromOtherAddress, forged(Q)}}; }},
        {"with another ID", [&](const std::string& Q) { return std::vector<TReply>{{TFrom::FromServer, otherId(Q)}}; }},
        {"empty, from another port", [&](const std::string&) { return std::vector<TReply>{{TFrom::FromOtherPort, ""}}; }},
        {"one byte", [&](const std::string& Q) { return std::vector<TReply>{{TFrom::FromServer, Q.substr(0, 1)}}; }},
        {"all of them",
         [&](const std::string& Q) {
             return std::vector<TReply>{{TFrom::FromOtherPort, forged(Q)}, {TFrom::FromOtherAddress, forged(Q)},
                                        {TFrom::FromOtherAddress, ""}, {TFrom::FromServer, otherId(Q)},
                                        {TFrom::FromServer, Q.substr(0, 1)}};
         }},
    };
    for (const auto& c : cases) {
        const TQueryOutcome outcome = AskCrafted([&](const std::string& Q) {
            std::vector<TReply> replies = c.Decoys(Q);
            replies.push_back({TFrom::FromServer, real(Q)});
            return replies;
        });
        EXPECT_TRUE(outcome.Ok) << c.Case;
        EXPECT_EQ(outcome.Results, Strings{"10,real.example.test"}) << c.Case;
    }
}

TEST(DnsQuery, EmptyDatagramFromTheServerIsAFailure)
{
    const TQueryOutcome outcome = AskCrafted([](const std::string& Q) {
        return std::vector<TReply>{{TCraftedDnsServer::FromServer, ""},
                                   {TCraftedDnsServer::FromServer, AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(1, "mx"))})}};
    });
    EXPECT_FALSE(outcome.Ok);
    EXPECT_TRUE(outcome.Results.empty());
}

TEST(DnsQuery, NoAnswerFailsWhenTheTimeOutEnds)
{
    constexpr int timeoutMs = 300;
    const auto started = std::chrono::steady_clock::now();
    const TQueryOutcome outcome = AskCrafted(
        [](const std::string& Q) {
            return std::vector<TReply>{{TCraftedDnsServer::FromOtherPort, AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(1, "mx"))})}};
        },
        Domain, TypeMX, timeoutMs);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(outcome.Ok);
    EXPECT_TRUE(outcome.Results.empty());
    EXPECT_FALSE(outcome.QuerySent.empty());
    EXPECT_GE(waited, std::chrono::milliseconds(timeoutMs));
}

TEST(DnsQuery, UnreachableServerPortIsAFailureTheSocketReports)
{
    TDNSSend dns;
    dns.DnsServer = "127.0.0.1";
    dns.ReplyTimeout = 60000;
    Strings results{"left over"};
    EXPECT_FALSE(dns.Query(Domain, TypeMX, results));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(dns.UdpSocket->LastError(), ECONNREFUSED);
}

TEST(DnsQuery, ServerNameIsResolved)
{
    TCraftedDnsServer server(AnswerWith([](const std::string& Q) {
        return AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(10, "mx.example.test"))});
    }));
    TDNSSend dns; // asks "localhost" unless told otherwise
    dns.ReplyTimeout = 5000;
    Strings results;
    EXPECT_TRUE(dns.Query(Domain, TypeMX, results));
    EXPECT_EQ(results, Strings{"10,mx.example.test"});
    EXPECT_EQ(dns.UdpSocket->RemoteAddr(), "127.0.0.1");
    EXPECT_EQ(dns.UdpSocket->RemotePort(), 53);
}

TEST(DnsQuery, UnresolvableServerNameFailsAtOnce)
{
    // The system's resolver may try its name server; that must not leave the machine.
    if (!OnlyLoopback())
        GTEST_SKIP() << "needs a network namespace with loopback only";
    TDNSSend dns;
    dns.DnsServer = "no-such-server.invalid";
    Strings results{"left over"};
    EXPECT_FALSE(dns.Query(Domain, TypeMX, results));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(dns.UdpSocket->LastError(), WSAHOST_NOT_FOUND);
}

TEST(DnsQuery, NamesThatCannotBeEncodedAreNotSent)
{
    const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(53);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    for (const std::string& name : {std::string(64, 'x') + ".test", std::string("a..test"), std::string(".test")}) {
        TDNSSend dns;
        dns.DnsServer = "127.0.0.1";
        dns.ReplyTimeout = 2000;
        Strings results{"left over"};
        EXPECT_FALSE(dns.Query(name, TypeMX, results)) << name;
        EXPECT_TRUE(results.empty()) << name;
        pollfd watched{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&watched, 1, 0), 0) << name;
    }
    ::close(listener);
}

TEST(DnsQuery, OneObjectServesSeveralQueries)
{
    TDNSSend dns;
    dns.DnsServer = "127.0.0.1";
    Strings results;
    {
        TCraftedDnsServer server(AnswerWith([](const std::string& Q) { return AnswerTo(Q, {}, 0x8183); }));
        EXPECT_FALSE(dns.Query(Domain, TypeMX, results));
    }
    EXPECT_FALSE(dns.Query(Domain, TypeMX, results)); // nobody listens
    {
        TCraftedDnsServer server(AnswerWith([](const std::string& Q) {
            return AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(10, "mx.example.test"))});
        }));
        EXPECT_TRUE(dns.Query(Domain, TypeMX, results));
    }
    EXPECT_EQ(results, Strings{"10,mx.example.test"});
    EXPECT_EQ(dns.ResultCode, 0);
}

TEST(DnsQuery, ReportedErrorDoesNotLingerIntoTheNextWait)
{
    TDNSSend dns;
    dns.DnsServer = "127.0.0.1";
    Strings results;
    ASSERT_FALSE(dns.Query(Domain, TypeMX, results)); // port unreachable
    TCraftedDnsServer silent([](const std::string&) { return std::vector<TReply>{}; });
    dns.ReplyTimeout = 1000;
    const std::clock_t cpuBefore = std::clock();
    EXPECT_FALSE(dns.Query(Domain, TypeMX, results));
    // A stale error report would keep the socket readable: the wait would spin.
    EXPECT_LT(std::clock() - cpuBefore, CLOCKS_PER_SEC / 2);
    EXPECT_EQ(dns.UdpSocket->LastError(), ETIMEDOUT);
}

TEST(DnsMailHosts, HostsAreOrderedByPreferenceThenNameWithoutCase)
{
    const struct {
        const char* Case;
        std::vector<std::pair<unsigned, std::string>> Records;
        Strings Expected;
    } cases[] = {
        {"equal preferences by name", {{10, "b"}, {10, "A"}, {5, "c"}}, {"c", "A", "b"}},
        {"letter case is not the order", {{10, "B"}, {10, "a"}}, {"a", "B"}},
        {"preferences as numbers", {{65535, "big"}, {100, "mid"}, {9, "small"}, {0, "zero"}},
         {"zero", "small", "mid", "big"}},
        {"duplicates stay", {{10, "mx"}, {10, "mx"}}, {"mx", "mx"}},
        {"full host names", {{20, "mx2.example.test"}, {10, "mx1.example.test"}},
         {"mx1.example.test", "mx2.example.test"}},
        {"no exchangers", {}, {}},
    };
    for (const auto& c : cases) {
        TCraftedDnsServer server(AnswerWith([&](const std::string& Q) {
            std::vector<std::string> records;
            for (const auto& [preference, host] : c.Records)
                records.push_back(Record(ToQuestion, TypeMX, Mx(preference, host)));
            return AnswerTo(Q, records);
        }));
        Strings hosts{"left over"};
        EXPECT_TRUE(LookupMailHosts("127.0.0.1", Domain, hosts)) << c.Case;
        EXPECT_EQ(hosts, c.Expected) << c.Case;
    }
}

TEST(DnsMailHosts, FailedQueryLeavesNoHosts)
{
    TCraftedDnsServer server(AnswerWith([](const std::string& Q) {
        return AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(10, "mx.example.test"))}, 0x8183);
    }));
    Strings hosts{"left over"};
    EXPECT_FALSE(LookupMailHosts("localhost", Domain, hosts));
    EXPECT_TRUE(hosts.empty());
}

// The wait for the answer runs the loop: a timer keeps ticking while the
// answer is late and while none comes, and the outcome is the same.
TEST(DnsQuery, TheWaitForTheAnswerServesTheLoop)
{
    struct TCase {
        const char* Name;
        TCraftedDnsServer::TSender From;
        bool Ok;
    };
    for (const TCase& c : {TCase{"answered late", TCraftedDnsServer::FromServer, true},
                           TCase{"never answered", TCraftedDnsServer::FromOtherPort, false}}) {
        SCOPED_TRACE(c.Name);
        TTimer ticker;
        ticker.SetInterval(20);
        int ticks = 0;
        ticker.OnTimer = [&](TObject*) { ++ticks; };
        const TCraftedDnsServer::TSender from = c.From;
        const TQueryOutcome outcome = AskCrafted(
            [from](const std::string& Q) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                return std::vector<TReply>{{from, AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(1, "mx"))})}};
            },
            Domain, TypeMX, 800);
        EXPECT_EQ(outcome.Ok, c.Ok);
        EXPECT_EQ(outcome.Results, c.Ok ? Strings{"1,mx"} : Strings{});
        EXPECT_GE(ticks, c.Ok ? 5 : 10) << "the loop did not run";
    }
}

// The outbox's lookup: the outcomes of LookupMailHosts, told from the loop
// after Start has returned; the server answers only once it has.
TEST(DnsMailHosts, TheLoopsLookupReturnsAtOnceAndTellsItsOutcomeFromTheLoop)
{
    const auto exchangers = [](const std::string& Q) {
        return std::vector<TReply>{{TCraftedDnsServer::FromOtherPort, AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(1, "forged"))})},
                                   {TCraftedDnsServer::FromServer,
                                    AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(20, "b.example.test")),
                                                 Record(ToQuestion, TypeMX, Mx(10, "a.example.test"))})}};
    };
    const struct {
        const char* Case;
        std::string Domain;
        TCraftedDnsServer::TResponder Responder;
        bool Ok;
        Strings Hosts;
    } cases[] = {
        {"exchangers, after a decoy", Domain, exchangers, true, {"a.example.test", "b.example.test"}},
        {"an error answer", Domain,
         AnswerWith([](const std::string& Q) { return AnswerTo(Q, {Record(ToQuestion, TypeMX, Mx(1, "mx"))}, 0x8183); }),
         false, {}},
        {"no answer within the limit", Domain, [](const std::string&) { return std::vector<TReply>{}; }, false, {}},
        {"a name no server can read", "a..example.test", exchangers, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        std::promise<void> started;
        std::shared_future<void> startedSeen = started.get_future().share();
        // A name that is never sent needs no server.
        std::optional<TCraftedDnsServer> server;
        if (DnsCodec::IsEncodableName(c.Domain))
            server.emplace([&, startedSeen](const std::string& Q) {
                startedSeen.wait_for(std::chrono::seconds(3));
                return c.Responder(Q);
            });
        TMailHostLookup lookup;
        lookup.ReplyTimeout = 800;
        int told = 0;
        bool found = false;
        Strings hosts;
        lookup.OnDone = [&](bool Found, const Strings& Hosts) {
            ++told;
            found = Found;
            hosts = Hosts;
        };
        lookup.Start("127.0.0.1", c.Domain);
        EXPECT_EQ(told, 0) << "told from inside Start";
        started.set_value();
        ASSERT_TRUE(PumpUntil([&] { return told > 0; }, 3000));
        PumpFor(100);
        EXPECT_EQ(told, 1);
        EXPECT_EQ(found, c.Ok);
        EXPECT_EQ(hosts, c.Hosts);
    }
}
