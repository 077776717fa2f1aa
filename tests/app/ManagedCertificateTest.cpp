// A managed certificate already on disk: served over HTTPS at start with
// nothing ordered, its state shown by the window's HTTPS addresses, and
// plain visitors of its name sent to HTTPS.
#include "tests/support/ControllerFixture.h"

#include "acme/AcmeSchedule.h"

#include <cstdlib>
#include <ctime>

namespace {

constexpr int TlsPort = 8443;

// A self-signed P-256 pair for Name, valid for Days from now, where the
// certificate manager keeps it.
void MakeManagedPair(const std::string& Folder, const std::string& Name, int Days)
{
    std::filesystem::create_directories(Folder);
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days " +
                          std::to_string(Days) + " -subj /CN=" + Name + " -addext subjectAltName=DNS:" + Name +
                          " -keyout " + Folder + "/" + Name + ".key -out " + Folder + "/" + Name +
                          ".crt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

} // namespace

class ManagedCertificate : public TControllerTest {};

TEST_F(ManagedCertificate, APairOnDiskServesAtOnceAndTheWindowTellsItsState)
{
    MakeManagedPair(Home.Root + "/state/lantana/acme", "home.example.net", 30);
    // Nothing listens there: only the renewal information is asked for, and
    // its failure changes nothing.
    WriteSettings("acme=on\nacmeurl=https://127.0.0.1:9/dir\nacmehosts=home.example.net\ntlsport=" +
                  std::to_string(TlsPort) + "\n");
    CreateStarted();
    ASSERT_TRUE(WaitForLog("HTTPS is waiting for connections on port " + std::to_string(TlsPort))) << Dump();
    PumpFor(200);
    for (const std::string& line : Log())
        EXPECT_EQ(line.find("Ordering"), std::string::npos) << Dump();

    const std::time_t now = std::time(nullptr);
    const std::string expected = "https://127.0.0.1:" + std::to_string(TlsPort) +
                                 "/\nCertificate for home.example.net: valid until " + DateText(now + 30 * 86400) +
                                 "; renewal from " + DateText(now + 20 * 86400);
    bool shown = false;
    for (TcwHyperLink* link : Form->AddressLinks) {
        if (link->URL.rfind("https://", 0) == 0) {
            EXPECT_EQ(link->Hint(), expected);
            shown = true;
        } else {
            EXPECT_EQ(link->Hint(), link->URL) << "plain addresses say nothing of the certificate";
        }
    }
    EXPECT_TRUE(shown) << Dump();

    std::string moved = Get("GET /order.html?a=1 HTTP/1.1\r\nHost: Home.Example.NET:8080\r\n\r\n");
    EXPECT_EQ(moved.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0u) << moved;
    EXPECT_NE(moved.find("\r\nLocation: https://home.example.net:8443/order.html?a=1\r\n"), std::string::npos) << moved;
    std::string byAddress = Get("GET /time.htm HTTP/1.1\r\nHost: home.example.net\r\n\r\n");
    EXPECT_EQ(byAddress.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << byAddress;
}

// acme=on with a pair set by hand, or with the HTTPS port turned off, orders
// nothing: the owner's pair serves, and nobody is sent to HTTPS.
TEST_F(ManagedCertificate, AHandPairOrNoHttpsPortKeepsTheAuthorityOut)
{
    const std::string folder = Home.Root + "/hand";
    MakeManagedPair(folder, "home.example.net", 30);
    const std::string settings = "acme=on\nacmeurl=https://127.0.0.1:9/dir\nacmehosts=home.example.net\n";
    const struct {
        std::string Extra;
        std::string Told;
    } cases[] = {
        {"tlsport=" + std::to_string(TlsPort) + "\ntlscert=" + folder + "/home.example.net.crt\ntlskey=" + folder +
             "/home.example.net.key\n",
         "Certificates are not managed: tlscert and tlskey name a pair of their own"},
        {"tlsport=0\n", "Certificates are not managed: tlsport is 0, there is no HTTPS port to serve them"},
    };
    for (const auto& c : cases) {
        WriteSettings(settings + c.Extra);
        CreateStarted();
        ASSERT_TRUE(WaitForLog(c.Told)) << Dump();
        PumpFor(200);
        for (const std::string& line : Log())
            EXPECT_EQ(line.find("Ordering"), std::string::npos) << Dump();
        std::string page = Get("GET /order.html HTTP/1.1\r\nHost: home.example.net\r\n\r\n");
        EXPECT_EQ(page.rfind("HTTP/1.1 301 ", 0), std::string::npos) << page.substr(0, 200);
        Close();
        Form.reset();
    }
}
