// The socket's TLS sessions: starting one on a connected session, the
// handshake as a phase of the socket, and how it ends.
#include "platform/net/TlsTransport.h"
#include "platform/net/WSocket.h"
#include "platform/net/WSocketNotifiers.h"

void TWSocket::TriggerTlsDone(std::uint16_t Error)
{
    Fire(OnTlsDone, this, Error);
}

TTlsPhase TWSocket::TlsPhase() const
{
    if (FPhase == TSocketPhase::TlsHandshaking)
        return tlsHandshaking;
    return TlsActive() ? tlsEstablished : tlsNone;
}

std::string TWSocket::TlsProtocol() const
{
    return TlsActive() ? FSecured->Protocol() : std::string();
}

void TWSocket::CheckTlsStart() const
{
    if (FPhase != TSocketPhase::Connected || FHSocket < 0 || TlsActive())
        throw ESocketException("TLS: the socket has no plain session to start it on");
    if (BufferedByteCount() > 0)
        throw ESocketException("TLS: bytes are still queued to send");
}

void TWSocket::StartTlsClient(const std::string& HostName, const std::string& CaFile)
{
    CheckTlsStart();
    BeginTls(TTlsTransport::Client(HostName, CaFile, FTlsErrorText), false);
}

void TWSocket::StartTlsServer(const TTlsServerContext& Context)
{
    CheckTlsStart();
    BeginTls(TTlsTransport::Server(Context, PeerAddr(), FTlsErrorText), false);
}

// Every outcome, a failed start included, is reported from the loop. The
// handshake reads on its own: an accept step does not read the session.
void TWSocket::BeginTls(std::unique_ptr<TTlsTransport> Tls, bool EndsConnect)
{
    // The first bytes of a connection read before it was taken are the
    // handshake's; plain bytes that came ahead of a later start are never
    // taken as protected.
    std::string early;
    if (FReceive.HeldAtAccept)
        early = std::move(FReceive.Held);
    FReceive.HeldAtAccept = false;
    FReceive.Held.clear();
    Tls->Attach(FHSocket, std::move(early));
    FSecured = std::move(Tls);
    FTransport = FSecured.get();
    FHandshakeEndsConnect = EndsConnect;
    LeaveAcceptStep();
    BeginHandshake();
    FTlsErrorText.clear();
    WatchRead(true); // the handshake goes on while a handler of ours pumps
    WatchWrite(true);
}

void TWSocket::ContinueHandshake()
{
    switch (FSecured->Handshake()) {
    case TTlsTransport::THandshake::Done:
        FinishHandshake();
        WatchWrite(false);
        if (FHandshakeEndsConnect)
            TriggerSessionConnected(0);
        else
            TriggerTlsDone(0);
        if (State() != wsConnected || TlsPhase() != tlsEstablished)
            return;
        if (BufferedByteCount() > 0 || FSending.Side == TSendSide::ShutdownPending)
            TryFlush(); // what was given meanwhile waited for the handshake
        if (FTransport->Pending())
            PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
        return;
    case TTlsTransport::THandshake::WantRead:
        WatchWrite(false);
        return;
    case TTlsTransport::THandshake::WantWrite:
        WatchWrite(true);
        return;
    case TTlsTransport::THandshake::Failed:
        FailTls();
        return;
    }
}

void TWSocket::FailTls()
{
    const bool endsConnect = FHandshakeEndsConnect;
    EndSession(false);
    if (endsConnect)
        TriggerSessionConnected(TLS_FAILED);
    else
        TriggerTlsDone(TLS_FAILED);
    TriggerSessionClosed(TLS_FAILED);
}
