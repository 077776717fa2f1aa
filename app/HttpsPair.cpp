/*
 * Loads a certificate and key into the server's TLS context and opens the port with it. Start,
 * SIGHUP and the one-second timer all end in Read, but the calls of the timer and of ReadIfChanged
 * stop there when the files' stamps are unchanged. Read sets the context before it starts the
 * server; a server that listens already runs on with just the context swapped. Stop closes the
 * port and drops the context.
 */
#include "app/HttpsPair.h"

#include "platform/loop/SignalEvents.h"
#include "platform/sys/Language.h"
#include "server/HttpServer.h"

#include <csignal>
#include <sys/stat.h>

namespace {

// How often the files are looked at.
constexpr int FileCheckMs = 1000;

// What tells one version of a file from the next, "" when it is absent.
std::string FileStamp(const std::string& FileName)
{
    struct stat info {};
    if (::stat(FileName.c_str(), &info) != 0)
        return {};
    // A file renamed over the old one brings another inode, so the stamp changes even if size and
    // time agree.
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

} // namespace

THttpsPair::THttpsPair(THttpServer& AServer) : FServer(AServer)
{
    FFileTimer.SetEnabled(false);
    FFileTimer.OnTimer = [this](TObject*) { Read(false); };
}

THttpsPair::~THttpsPair() = default;

void THttpsPair::Start(const std::string& CertFile, const std::string& KeyFile)
{
    FCertFile = CertFile;
    FKeyFile = KeyFile;
    if (!FHangup)
        FHangup = std::make_unique<TSignalListener>(SIGHUP, [this] { Read(true); });
    FFileTimer.SetInterval(FileCheckMs);
    FFileTimer.SetEnabled(true);
    Read(true);
}

void THttpsPair::Stop()
{
    // Both triggers go before the port closes, so that neither can open it again.
    FFileTimer.SetEnabled(false);
    FHangup.reset();
    FStamp.clear();
    FServer.Stop();
    FServer.TlsContext.reset();
}

bool THttpsPair::Serving() const
{
    return FServer.SocketServer() && FServer.SocketServer()->State() == wsListening;
}

void THttpsPair::Read(bool Always)
{
    std::string stamp = FileStamp(FCertFile) + "|" + FileStamp(FKeyFile);
    if (!Always && stamp == FStamp)
        return;
    // Kept before the load, so a bad pair is logged once, not every second; the next try needs a
    // changed file, SIGHUP or Start.
    FStamp = stamp;
    const bool serving = Serving();
    const bool waiting = Managed && Managed() && FileStamp(FCertFile).empty();
    // A managed certificate that vanishes leaves the loaded context in use.
    if (waiting && serving)
        return;
    if (waiting)
        OnLog("HTTPS waits for its certificate");
    try {
        // Open meanwhile for the authority's tls-alpn-01 challenge.
        FServer.TlsContext = waiting ? TTlsServerContext::ChallengesOnly() : TTlsServerContext::Load(FCertFile, FKeyFile);
    } catch (const ETlsException& E) {
        // Load threw before the assignment, so the server still holds its earlier context.
        OnLog(serving ? Say("HTTPS certificate not read again, the one in use stays: {}",
                            "HTTPS 证书未能重新读取，继续使用当前的证书：{}", {E.Message})
                      : Say("HTTPS not started: {}", "HTTPS 未启动：{}", {E.Message}));
        return;
    }
    if (serving) {
        OnLog(Say("HTTPS certificate read again from {}", "已重新读取 HTTPS 证书 {}", {FCertFile}));
        OnChange();
        return;
    }
    try {
        FServer.Start();
    } catch (const ESocketException& E) {
        FServer.TlsContext.reset();
        OnLog(Say("HTTPS not started: {}", "HTTPS 未启动：{}", {E.Message}));
    }
}
