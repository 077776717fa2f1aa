// Managed certificates: the authority's challenges answered on the plain
// port, a certificate that lands served at once over HTTPS, and visitors
// of the certified names sent to HTTPS while it is in force.
#include "app/AppBaseForm.h"

#include "acme/AcmeClient.h"
#include "acme/AcmeSchedule.h"
#include "app/HttpsPair.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/Streams.h"
#include "server/HttpText.h"
#include "tracking/PortMapper.h"

#include <algorithm>

namespace {

const std::string ChallengePrefix = "/.well-known/acme-challenge/";

std::string PreparedAnswer(const std::string& Version, const std::string& Status, const std::string& Lines,
                           const std::string& Body, bool WithBody)
{
    return Version + " " + Status + "\r\n" + Lines + "Content-Length: " + std::to_string(Body.size()) +
           "\r\n" + DateLine() + "Connection: close\r\n\r\n" + (WithBody ? Body : std::string());
}

// The Host header's name: its port and a final dot removed, lower case.
std::string HostName(const std::string& Host)
{
    std::string name = LowerCase(Trim(Host));
    if (!name.empty() && name[0] == '[')
        return name; // an IPv6 address is never a certified name
    name = name.substr(0, name.find(':'));
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

} // namespace

void TAppBaseForm::TakeCertificateNames()
{
    Acme1->Hosts = Trim(Settings.AcmeHosts).empty() ? Settings.DdnsHost : Settings.AcmeHosts;
}

// HSTS and the window's state follow whether a certificate is managed now.
void TAppBaseForm::StartCertificates()
{
    Acme1->Stop();
    TakeCertificateNames();
    if (Settings.Acme) {
        if (!Settings.ManagedCertificates())
            AppendLogLine("Certificates are not managed: tlscert and tlskey name a pair of their own");
        else if (Settings.HttpsPort() <= 0)
            AppendLogLine("Certificates are not managed: tlsport is 0, there is no HTTPS port to serve them");
        else
            Acme1->Start();
    }
    Acme1Change(Acme1);
}

void TAppBaseForm::Acme1Log(TObject*, const std::string& Line)
{
    AppendLogLine(Line);
}

// The new pair is on disk: the HTTPS port takes it now, or opens with it.
void TAppBaseForm::Acme1Certificate(TObject*)
{
    if (Settings.ManagedCertificates() && FHttpsPair->Watching())
        FHttpsPair->ReadIfChanged();
}

// HTTPS says it is the only way to these names while their certificate
// is in force; the window tells the certificate's state by the HTTPS addresses.
void TAppBaseForm::Acme1Change(TObject*)
{
    const bool inForce = Settings.ManagedCertificates() && Acme1->CertificateInForce();
    HttpsServer1->ExtraHeaderLines = inForce ? "Strict-Transport-Security: max-age=31536000\r\n" : "";
    ShowCertificateState();
    ShowRoadStatus();
}

void TAppBaseForm::ShowCertificateState()
{
    for (TcwHyperLink* link : AddressLinks) {
        if (!StartsText(link->URL, "https://"))
            continue;
        link->SetHint(Settings.ManagedCertificates() && Settings.Acme ? link->URL + "\n" + CertificateState() : link->URL);
    }
}

std::string TAppBaseForm::CertificateState() const
{
    std::vector<std::string> names = SplitHostList(Acme1->Hosts);
    return "Certificate for " + (names.empty() ? std::string("no name") : names.front()) + ": " + Acme1->StatusText();
}

bool TAppBaseForm::AnswerCertificateRequests(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags,
                                             bool WithBody)
{
    if (Sender != HttpServer1 || !Settings.Acme)
        return false;
    THttpRequestState& request = Client->Request();
    std::string answer;
    if (request.Path.compare(0, ChallengePrefix.size(), ChallengePrefix) == 0) {
        // Served before any file of the site: a token the order does not
        // know is not found, whatever the folder holds.
        std::string keyAuthorization;
        if (!Acme1->KeyAuthorization(request.Path.substr(ChallengePrefix.size()), keyAuthorization)) {
            Flags = gfNotFound;
            return true;
        }
        answer = PreparedAnswer(request.Version, "200 OK", "Content-Type: application/octet-stream\r\n",
                                keyAuthorization, WithBody);
    } else {
        // Visitors of the certified names go to HTTPS; anyone else (by
        // address, say) is served as before, and so is the time page.
        const std::vector<std::string> names = SplitHostList(Acme1->Hosts);
        const std::string host = HostName(request.HdrHost);
        const std::string target = request.Path + (request.Params.empty() ? "" : "?" + request.Params);
        if (std::any_of(target.begin(), target.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }) ||
            !Settings.ManagedCertificates() || !Acme1->CertificateInForce() || !HttpsServer1->SocketServer() ||
            HttpsServer1->SocketServer()->State() != wsListening || SameText(request.Path, "/time.htm") ||
            std::find(names.begin(), names.end(), host) == names.end())
            return false;
        // The world reaches the HTTPS port through the router's port where it maps one.
        const int tlsPort = Settings.HttpsPort();
        const int mapped = Settings.PortMap ? PortMapper1->PublicPortFor(tlsPort) : 0;
        const int port = mapped > 0 ? mapped : tlsPort;
        std::string location = "https://" + host + (port == 443 ? "" : ":" + std::to_string(port)) + target;
        std::string body = "<HTML><HEAD><TITLE>301 Moved Permanently</TITLE></HEAD><BODY><H1>301 Moved "
                           "Permanently</H1></BODY></HTML>\r\n";
        answer = PreparedAnswer(request.Version, "301 Moved Permanently",
                                "Location: " + location + "\r\nContent-Type: text/html\r\n", body, WithBody);
    }
    Flags = gfHandled;
    request.DocStream = std::make_unique<TMemoryStream>(answer);
    Client->SendDocStream();
    return true;
}
