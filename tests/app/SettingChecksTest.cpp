// What the settings window says of a typed HTTPS port: the port the program
// would open for it, against the site's plain port and managed certificates.
#include "app/SettingChecks.h"

#include <gtest/gtest.h>

TEST(SettingChecks, TheHttpsPortIsJudgedAsTheProgramWouldOpenIt)
{
    struct {
        const char* Acme;
        const char* TlsPort;
        const char* PlainPort;
        const char* Problem; // the start of the tlsport line, "" for none
    } cases[] = {
        {"off", "", "80", ""},
        {"off", "0", "80", ""},
        {"on", " 8443 ", "80", ""},
        {"on", "", "443", "The site's plain port is 443"},
        {"off", "8443", " 8443 ", "The site's plain port is 8443"},
        {"on", "0", "80", "Certificates need an HTTPS port"},
        {"off", "70000", "80", "A port from 0 to 65535"},
        {"off", "0x1bb", "80", "A port from 0 to 65535"},
        {"on", "-1", "80", "A port from 0 to 65535"},
    };
    for (const auto& c : cases) {
        auto problems = SettingProblems({{"acme", c.Acme}, {"tlsport", c.TlsPort}}, c.PlainPort);
        auto problem = problems.find("tlsport");
        std::string said = problem == problems.end() ? "" : problem->second;
        EXPECT_EQ(said.substr(0, std::string(c.Problem).size()), c.Problem) << c.Acme << " " << c.TlsPort;
        EXPECT_EQ(said.empty(), *c.Problem == '\0') << c.Acme << " " << c.TlsPort << ": " << said;
    }
}
