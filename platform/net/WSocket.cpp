// The socket's life: window messages, handler guard, state, closing.
#include "platform/net/WSocket.h"
#include "platform/net/TlsTransport.h"
#include "platform/net/WSocketNotifiers.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

std::string SocketErrorDesc(int ErrorCode)
{
    switch (ErrorCode) {
    case WSAEINTR:
        return "Interrupted or cancelled operation";
    case WSAHOST_NOT_FOUND:
        return "Host not found";
    case TLS_FAILED:
        return "TLS failed";
    default:
        return std::strerror(ErrorCode);
    }
}

std::string SocketErrorMessage(int ErrorCode, const std::string& Step)
{
    return ErrorInFunction(ErrorCode, Step, SocketErrorDesc(ErrorCode));
}

TWSocket::TWSocket(TComponent* AOwner)
    : TComponent(AOwner),
      FWindow(std::make_unique<TMessageWindow>([this](TMessage& Msg) { Dispatch(Msg); })),
      FNotifiers(std::make_unique<TNotifiers>(*this))
{
}

// No events from here on: the derived parts are gone already.
TWSocket::~TWSocket()
{
    LeaveAcceptStep();
    if (FHSocket >= 0)
        FNotifiers->Forget();
    FNotifiers.reset();
    if (FHSocket >= 0)
        ::close(FHSocket);
    if (FSpareHandle >= 0)
        ::close(FSpareHandle);
}

void TWSocket::LeaveHandler()
{
    if (FGuard.CloseAtDepth == FGuard.Depth) {
        // Still counted as a handler: what the close fires runs inside it.
        FGuard.CloseAtDepth = 0;
        try {
            CloseDelayed();
        } catch (const std::exception& E) {
            HandleBackgroundException(E);
        }
    }
    if (--FGuard.Depth > 0)
        return;
    if (FHSocket >= 0 && !FReceive.PeerClosed && !FReceive.Paused && (State() == wsConnected || State() == wsListening))
        WatchRead(true);
    if (FReceive.ReofferPending) {
        FReceive.ReofferPending = false;
        PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
    }
    HandlersReturned();
}

void TWSocket::Dispatch(TMessage& Msg)
{
    Guarded([&] { WndProc(Msg); });
}

void TWSocket::WndProc(TMessage& Msg)
{
    switch (Msg.Msg) {
    case WM_REOFFER_DATA:
        OfferData();
        break;
    case WM_DATA_SENT:
        FSending.DataSentPending = false;
        if (BufferedByteCount() == 0 && State() == wsConnected)
            TriggerDataSent(0);
        break;
    case WM_CLOSE_DELAYED:
        CloseDelayed();
        break;
    case WM_SOCKET_FAILED:
        if (FPhase == TSocketPhase::Connecting) {
            EndSession(false);
            TriggerSessionConnected(static_cast<std::uint16_t>(Msg.WParam));
            TriggerSessionClosed(static_cast<std::uint16_t>(Msg.WParam));
        } else if (FHSocket >= 0) {
            CloseWithEvent(false, static_cast<std::uint16_t>(Msg.WParam));
        }
        break;
    default:
        break;
    }
}

void TWSocket::HandleBackgroundException(const std::exception& E)
{
    bool canClose = true;
    if (OnBgException) {
        try {
            OnBgException(this, E, canClose);
        } catch (const std::exception&) {
            canClose = true;
        }
    }
    if (canClose)
        Abort();
}

TSocketState TWSocket::StateOf(TSocketPhase Phase)
{
    switch (Phase) {
    case TSocketPhase::Connecting:
        return wsConnecting;
    case TSocketPhase::Connected:
    case TSocketPhase::TlsHandshaking:
        return wsConnected;
    case TSocketPhase::Listening:
        return wsListening;
    case TSocketPhase::Closed:
    case TSocketPhase::LookingUp:
        break;
    }
    return wsClosed;
}

// A Connect's lookup is over once the socket has gone on to another session.
void TWSocket::EnterPhase(TSocketPhase Next)
{
    if (FPhase == TSocketPhase::LookingUp && Next != TSocketPhase::Closed)
        FLookup.Reset();
    const TSocketState old = State();
    FPhase = Next;
    if (State() != old)
        TriggerChangeState(old, State());
}

void TWSocket::BeginLookingUp()
{
    EnterPhase(TSocketPhase::LookingUp);
}

void TWSocket::EndLookingUp()
{
    if (FPhase == TSocketPhase::LookingUp)
        EnterPhase(TSocketPhase::Closed);
}

void TWSocket::BeginConnecting()
{
    EnterPhase(TSocketPhase::Connecting);
}

void TWSocket::BecomeConnected()
{
    EnterPhase(TSocketPhase::Connected);
}

void TWSocket::BeginHandshake()
{
    EnterPhase(TSocketPhase::TlsHandshaking);
}

void TWSocket::FinishHandshake()
{
    EnterPhase(TSocketPhase::Connected);
}

void TWSocket::BeginListening()
{
    EnterPhase(TSocketPhase::Listening);
}

// The handle goes first: what OnChangeState sees is a closed socket.
void TWSocket::EndSession(bool Abortive)
{
    CloseHandle(Abortive);
    EnterPhase(TSocketPhase::Closed);
}

void TWSocket::TriggerChangeState(TSocketState OldState, TSocketState NewState)
{
    Fire(OnChangeState, this, OldState, NewState);
}

void TWSocket::TriggerSessionAvailable(std::uint16_t Error)
{
    Fire(OnSessionAvailable, this, Error);
}

void TWSocket::TriggerSessionConnected(std::uint16_t Error)
{
    Fire(OnSessionConnected, this, Error);
}

void TWSocket::TriggerSessionClosed(std::uint16_t Error)
{
    Fire(OnSessionClosed, this, Error);
}

void TWSocket::TriggerDataAvailable(std::uint16_t Error)
{
    Fire(OnDataAvailable, this, Error);
}

void TWSocket::TriggerDataSent(std::uint16_t Error)
{
    Fire(OnDataSent, this, Error);
}

void TWSocket::TriggerDnsLookupDone(std::uint16_t Error)
{
    Fire(OnDnsLookupDone, this, Error);
}

void TWSocket::WatchRead(bool Enabled)
{
    FNotifiers->SetRead(Enabled);
}

void TWSocket::WatchWrite(bool Enabled)
{
    FNotifiers->SetWrite(Enabled);
}

void TWSocket::ApplyLinger()
{
    if (LingerOnOff == wsLingerNoSet || FHSocket < 0)
        return;
    if (LingerOnOff == wsLingerOn && (LingerTimeout < 0 || LingerTimeout > 65535))
        throw ESocketException(SocketErrorMessage(EINVAL, "setsockopt(SO_LINGER)"), EINVAL);
    linger value{};
    value.l_onoff = LingerOnOff == wsLingerOn ? 1 : 0;
    value.l_linger = LingerOnOff == wsLingerOn ? LingerTimeout : 0;
    if (::setsockopt(FHSocket, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
        throw ESocketException(SocketErrorMessage(errno, "setsockopt(SO_LINGER)"), errno);
}

void TWSocket::CloseHandle(bool Abortive)
{
    FNotifiers->Forget(); // closing the handle takes it out of the set
    if (!Abortive)
        FTransport->EndCleanly();
    FTransport = &FPlain;
    FSecured.reset();
    if (FHSocket >= 0) {
        if (Abortive) {
            linger value{1, 0};
            ::setsockopt(FHSocket, SOL_SOCKET, SO_LINGER, &value, sizeof value);
        }
        ::close(FHSocket);
        FHSocket = -1;
    }
    if (FSpareHandle >= 0) {
        ::close(FSpareHandle);
        FSpareHandle = -1;
    }
    FQueue.Reset();
}

void TWSocket::CloseWithEvent(bool Abortive, std::uint16_t Error)
{
    TSocketState old = State();
    bool hadSession = old == wsConnected || old == wsListening || old == wsConnecting;
    EndSession(Abortive);
    if (hadSession)
        TriggerSessionClosed(Error);
}

void TWSocket::Close()
{
    if (FHSocket < 0 && State() == wsClosed)
        return;
    CloseWithEvent(false, 0);
}

void TWSocket::Abort()
{
    if (FHSocket < 0 && State() == wsClosed)
        return;
    CloseWithEvent(true, 0);
}

// The close comes once the message being handled is finished: inside a
// handler of this socket at its end, in the same pass of the loop, and from
// a message of its own for a pump that the handler runs meanwhile.
void TWSocket::CloseLater()
{
    if (FGuard.Depth > 0)
        FGuard.CloseAtDepth = std::max(FGuard.CloseAtDepth, FGuard.Depth);
    PostMessage(Handle(), WM_CLOSE_DELAYED, 0, 0);
}

void TWSocket::CloseDelayed()
{
    if (BufferedByteCount() > 0 && State() == wsConnected) {
        FSending.CloseWhenSent = true;
        TryFlush(); // bytes only queued would otherwise never leave
    } else {
        Close();
    }
}

void TWSocket::ShutdownSend()
{
    if (FSending.Side == TSendSide::Open)
        FSending.Side = TSendSide::ShutdownPending;
    if (FHSocket < 0 || FSending.Side == TSendSide::ShutDown)
        return;
    if (FPhase == TSocketPhase::TlsHandshaking)
        return; // shuts down once the handshake has ended
    if (BufferedByteCount() > 0) {
        if (State() == wsConnected)
            TryFlush(); // shuts down once the queued bytes have gone
        return;
    }
    EndSending();
}

void TWSocket::HoldPartialSegments()
{
    int on = 1;
    if (FHSocket >= 0 && !FSending.HoldingSegments)
        FSending.HoldingSegments = ::setsockopt(FHSocket, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0;
}

void TWSocket::PushQueued()
{
    FSending.PushWhenSent = true;
    if (State() == wsConnected)
        TryFlush();
}

// Undoing the hold pushes out what it kept; without Nagle's wait, the
// answers that follow leave at once too.
void TWSocket::ReleaseSegments()
{
    int off = 0;
    int on = 1;
    if (FSending.HoldingSegments) {
        ::setsockopt(FHSocket, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
        FSending.HoldingSegments = false;
    }
    if (!FSending.NoDelay)
        FSending.NoDelay = ::setsockopt(FHSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

std::string TWSocket::LocalHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        throw ESocketException("Winsock.GetHostName failed", errno);
    return name;
}
