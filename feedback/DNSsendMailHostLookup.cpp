// The mail-exchanger lookup as events of the loop: the query goes out at
// the start, the answer datagram or the time limit ends it, and nothing
// waits on the loop's stack.
#include "feedback/DNSsend.h"

#include "platform/loop/Timer.h"

#include <cerrno>

using namespace DnsCodec;

TMailHostLookup::TMailHostLookup() : FTimer(std::make_unique<TTimer>())
{
    FTimer->SetEnabled(false);
    FTimer->OnTimer = [this](TObject*) { Finish(false); };
}

TMailHostLookup::~TMailHostLookup()
{
    Release();
}

void TMailHostLookup::Start(const std::string& DnsServer, const std::string& Domain)
{
    FAskedName = IsDottedIPv4(Domain) ? ReverseDottedParts(Domain) + ".in-addr.arpa" : Domain;
    FSocket = std::make_unique<TUDPBlockSocket>();
    std::string query = BuildHeader() + BuildQuestion(FAskedName, TypeMX);
    FQueryId = query.substr(0, 2);
    // As the blocking form: a name that a server can only misread, or a
    // server that cannot be reached at all, fails at once.
    bool sent = IsEncodableName(FAskedName) && FSocket->SetRemote(DnsServer, "53") && FSocket->SendDatagram(query);
    FTimer->SetEnabled(false);
    if (!sent) {
        // Told from the loop, never from inside Start.
        FTimer->SetInterval(1);
        FTimer->SetEnabled(true);
        return;
    }
    Watch(FSocket->Handle());
    FTimer->SetInterval(ReplyTimeout);
    FTimer->SetEnabled(true);
}

void TMailHostLookup::Readable()
{
    std::string datagram, fromAddr;
    int fromPort = 0;
    if (!FSocket->ReceiveDatagram(datagram, fromAddr, fromPort)) {
        int error = FSocket->LastError();
        if (error != EAGAIN && error != EINTR)
            Finish(false);
        return;
    }
    if (fromAddr != FSocket->RemoteAddr() || fromPort != FSocket->RemotePort())
        return;
    // The server's empty datagram is its error report.
    if (datagram.empty()) {
        Finish(false);
        return;
    }
    if (datagram.compare(0, 2, FQueryId) != 0)
        return;
    std::int32_t resultCode = 0;
    std::vector<std::string> lines;
    bool answered = DecodeAnswer(datagram, FAskedName, TypeMX, resultCode, lines);
    FHosts = answered ? MailHostsBestFirst(lines) : std::vector<std::string>{};
    Finish(answered);
}

void TMailHostLookup::Finish(bool Found)
{
    FTimer->SetEnabled(false);
    Release();
    if (!Found)
        FHosts.clear();
    if (OnDone)
        OnDone(Found, FHosts);
}
