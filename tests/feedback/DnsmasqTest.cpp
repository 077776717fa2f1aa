// TDNSSend and LookupMailHosts against a real DNS server on loopback.
#include "feedback/DNSsend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

using Strings = std::vector<std::string>;

namespace {

// dnsmasq on 127.0.0.1:53 with fixed records, authoritative for "test".
class DnsmasqPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> arguments = {
            "/usr/sbin/dnsmasq", "--keep-in-foreground", "--port=53", "--listen-address=127.0.0.1",
            "--bind-interfaces", "--no-resolv", "--no-hosts", "--conf-file=/dev/null", "--pid-file=",
            "--log-facility=-", "--local=/test/",
            "--mx-host=example.test,b.example.test,10", "--mx-host=example.test,A.example.test,10",
            "--mx-host=example.test,c.example.test,5", "--host-record=web.test,127.0.0.9",
        };
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Its output goes to a file, not to the test's own pipes, so that a
        // server outliving a crashed test never holds the test run open.
        char logName[] = "/tmp/lantana-dnsmasq-XXXXXX";
        const int log = mkstemp(logName);
        ASSERT_GE(log, 0);
        close(log);
        FLogName = logName;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, logName, O_WRONLY | O_APPEND, 0);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        const int spawned = posix_spawn(&FPid, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        ASSERT_EQ(spawned, 0);
        ASSERT_TRUE(WaitUntilAnswering()) << "dnsmasq does not answer; its log:\n" << ReadLog();
    }

    void TearDown() override
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status = 0;
            waitpid(FPid, &status, 0);
        }
        if (!FLogName.empty())
            unlink(FLogName.c_str());
    }

private:
    bool WaitUntilAnswering()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return false;
            }
            TDNSSend probe;
            probe.DnsServer = "127.0.0.1";
            probe.ReplyTimeout = 200;
            Strings results;
            if (probe.Query("web.test", 1, results))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string ReadLog() const
    {
        std::ifstream log(FLogName);
        return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    }

    pid_t FPid = -1;
    std::string FLogName;
};

std::string Lower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Text;
}

} // namespace

TEST_F(DnsmasqPeer, MailHostsComeBestFirstAndEqualPreferencesByName)
{
    Strings hosts{"left over"};
    ASSERT_TRUE(LookupMailHosts("127.0.0.1", "example.test", hosts));
    // dnsmasq may send host names in lower case.
    std::transform(hosts.begin(), hosts.end(), hosts.begin(), Lower);
    EXPECT_EQ(hosts, (Strings{"c.example.test", "a.example.test", "b.example.test"}));
}

TEST_F(DnsmasqPeer, UnknownNameIsAFailure)
{
    Strings hosts{"left over"};
    EXPECT_FALSE(LookupMailHosts("127.0.0.1", "unknown.test", hosts));
    EXPECT_TRUE(hosts.empty());

    TDNSSend dns;
    dns.DnsServer = "127.0.0.1";
    Strings results;
    EXPECT_FALSE(dns.Query("unknown.test", DnsCodec::TypeMX, results));
    EXPECT_EQ(dns.ResultCode, 3);
}

TEST_F(DnsmasqPeer, NameWithoutMailExchangersGivesNoHosts)
{
    Strings hosts{"left over"};
    EXPECT_TRUE(LookupMailHosts("localhost", "web.test", hosts));
    EXPECT_TRUE(hosts.empty());
}

TEST_F(DnsmasqPeer, AddressAndPointerRecords)
{
    TDNSSend dns;
    dns.DnsServer = "127.0.0.1";
    Strings results;
    EXPECT_TRUE(dns.Query("web.test", 1, results));
    EXPECT_EQ(results, Strings{"127.0.0.9"});
    EXPECT_TRUE(dns.Query("127.0.0.9", 12, results));
    EXPECT_EQ(results, Strings{"web.test"});
}
