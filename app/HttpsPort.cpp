// The HTTPS port: the same site and answers over TLS on a port of its own,
// its certificate and key read again when they change on disk or on
// SIGHUP, so that a renewed certificate needs no restart.
#include "app/AppBaseForm.h"
#include "platform/sys/Language.h"
#include "app/SiteAddresses.h"

#include "acme/AcmeClient.h"

#include "platform/net/LocalAddresses.h"
#include "platform/loop/SignalEvents.h"
#include "platform/loop/Timer.h"

#include <csignal>
#include <sys/stat.h>

namespace {

// How often the files are looked at.
constexpr int TlsFileCheckMs = 1000;

// What tells one version of a file from the next, "" when it is absent.
std::string FileStamp(const std::string& FileName)
{
    struct stat info {};
    if (::stat(FileName.c_str(), &info) != 0)
        return {};
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

} // namespace

void TAppBaseForm::StartHttpsServer()
{
    if (TlsPort <= 0)
        return;
    HttpsServer1->DocDir = HttpServer1->DocDir;
    HttpsServer1->DefaultDoc = HttpServer1->DefaultDoc;
    HttpsServer1->SetPort(std::to_string(TlsPort));
    HttpsServer1->Timeout = HttpServer1->Timeout;
    FTlsCertInUse = TlsCertFileNamed();
    FTlsKeyInUse = TlsKeyFileNamed();
    // Browsers expect it over TLS, where a connection costs a handshake.
    HttpsServer1->PersistentConnections = true;
    if (!FTlsHangup)
        FTlsHangup = std::make_unique<TSignalListener>(SIGHUP, [this] { ReadTlsPair(true); });
    TlsFileTimer->SetInterval(TlsFileCheckMs);
    TlsFileTimer->SetEnabled(true);
    ReadTlsPair(true);
}

std::string TAppBaseForm::TlsCertFileNamed() const
{
    return ManagedTls() ? Acme1->CertificateFile() : TlsCertFile;
}

std::string TAppBaseForm::TlsKeyFileNamed() const
{
    return ManagedTls() ? Acme1->KeyFile() : TlsKeyFile;
}

void TAppBaseForm::StopHttpsServer()
{
    TlsFileTimer->SetEnabled(false);
    FTlsHangup.reset();
    FTlsPairStamp.clear();
    HttpsServer1->Stop();
    HttpsServer1->TlsContext.reset();
}

// A good pair serves every connection accepted from now on, and opens the
// port when it is not open yet; a bad one is told and changes nothing.
void TAppBaseForm::ReadTlsPair(bool Always)
{
    std::string stamp = FileStamp(FTlsCertInUse) + "|" + FileStamp(FTlsKeyInUse);
    if (!Always && stamp == FTlsPairStamp)
        return;
    FTlsPairStamp = stamp;
    const bool serving = HttpsServer1->SocketServer() && HttpsServer1->SocketServer()->State() == wsListening;
    const bool waiting = ManagedTls() && FileStamp(FTlsCertInUse).empty();
    if (waiting && serving)
        return;
    if (waiting)
        AppendLogLine("HTTPS waits for its certificate");
    try {
        // Open meanwhile for the authority's tls-alpn-01 challenge.
        HttpsServer1->TlsContext = waiting ? TTlsServerContext::ChallengesOnly()
                                           : TTlsServerContext::Load(FTlsCertInUse, FTlsKeyInUse);
    } catch (const ETlsException& E) {
        AppendLogLine(serving ? Say("HTTPS certificate not read again, the one in use stays: {}",
                                    "HTTPS 证书未能重新读取，继续使用当前的证书：{}", {E.Message})
                              : Say("HTTPS not started: {}", "HTTPS 未启动：{}", {E.Message}));
        return;
    }
    if (serving) {
        AppendLogLine(Say("HTTPS certificate read again from {}", "已重新读取 HTTPS 证书 {}", {FTlsCertInUse}));
        ShowRoadStatus();
        return;
    }
    try {
        HttpsServer1->Start();
    } catch (const ESocketException& E) {
        HttpsServer1->TlsContext.reset();
        AppendLogLine(Say("HTTPS not started: {}", "HTTPS 未启动：{}", {E.Message}));
    }
}

void TAppBaseForm::TlsFileTimerTimer(TObject*)
{
    ReadTlsPair(false);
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
