// The HTTPS port: the same site and answers over TLS on a port of its own,
// with the pair that the settings name (the managed one while acme manages
// it); the pair itself is read and read again by THttpsPair.
#include "app/AppBaseForm.h"
#include "app/HttpsPair.h"
#include "app/SiteAddresses.h"
#include "platform/sys/Language.h"

#include "acme/AcmeClient.h"

#include "platform/net/LocalAddresses.h"

void TAppBaseForm::StartHttpsServer()
{
    const int port = Settings.HttpsPort();
    if (port <= 0)
        return;
    HttpsServer1->DocDir = HttpServer1->DocDir;
    HttpsServer1->DefaultDoc = HttpServer1->DefaultDoc;
    HttpsServer1->SetPort(std::to_string(port));
    HttpsServer1->Timeout = HttpServer1->Timeout;
    // Browsers expect it over TLS, where a connection costs a handshake.
    HttpsServer1->PersistentConnections = true;
    FHttpsPair->Start(TlsCertFileNamed(), TlsKeyFileNamed());
}

std::string TAppBaseForm::TlsCertFileNamed() const
{
    return Settings.ManagedCertificates() ? Acme1->CertificateFile() : Settings.TlsCert;
}

std::string TAppBaseForm::TlsKeyFileNamed() const
{
    return Settings.ManagedCertificates() ? Acme1->KeyFile() : Settings.TlsKey;
}

void TAppBaseForm::HttpsServer1ServerStarted(TObject*)
{
    AppendLogLine(Say("HTTPS is waiting for connections on port {}", "HTTPS 正在端口 {} 上等待连接", {HttpsServer1->Port()}));
    std::vector<std::string> shown = FSiteUrls;
    for (const std::string& url : SiteUrls("https", HttpsServer1->Port(), LocalAddresses(),
                                           BoundToIPv6(HttpsServer1->SocketServer()->HSocket()))) {
        AppendLogLine(url);
        shown.push_back(url);
    }
    ShowSiteAddresses(shown);
    ShowRoadStatus();
}

void TAppBaseForm::HttpsServer1ServerStopped(TObject*)
{
    ShowSiteAddresses(FSiteUrls);
    AppendLogLine(Say("HTTPS stopped", "HTTPS 已停止"));
    ShowRoadStatus();
}
