// The socket's way to a session: listening, accepting, looking up, connecting.
#include "platform/net/WSocket.h"
#include "platform/net/AsciiText.h"
#include "platform/net/TlsTransport.h"
#include "platform/net/WSocketNotifiers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

namespace {

constexpr int MaxAcceptsPerPass = 32;

bool IsDottedAddress(const std::string& Text, in_addr& Address)
{
    return ::inet_pton(AF_INET, Text.c_str(), &Address) == 1;
}

// A port number or a service name; -1 when it is neither.
int ResolvePort(const std::string& Port)
{
    if (Port.empty())
        return -1;
    if (std::int64_t value; ReadDecimal(Port, value))
        return value <= 65535 ? static_cast<int>(value) : -1;
    if (const servent* entry = ::getservbyname(Port.c_str(), "tcp"))
        return ntohs(static_cast<std::uint16_t>(entry->s_port));
    // Machines without a services database still know these.
    static const std::map<std::string, int> wellKnown = {{"smtp", 25}, {"http", 80}, {"domain", 53}};
    auto it = wellKnown.find(Port);
    return it == wellKnown.end() ? -1 : it->second;
}

int OpenSpareHandle()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void SetNoDelay(int Handle)
{
    int on = 1;
    ::setsockopt(Handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// An IPv4 peer of a socket of both families is shown dotted, as it would be
// on an IPv4 socket.
void PeerText(const sockaddr_storage& Peer, std::string& Addr, std::string& Port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (Peer.ss_family == AF_INET6) {
        const auto& peer6 = reinterpret_cast<const sockaddr_in6&>(Peer);
        if (IN6_IS_ADDR_V4MAPPED(&peer6.sin6_addr))
            ::inet_ntop(AF_INET, &peer6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &peer6.sin6_addr, text, sizeof text);
        Port = std::to_string(ntohs(peer6.sin6_port));
    } else {
        const auto& peer4 = reinterpret_cast<const sockaddr_in&>(Peer);
        ::inet_ntop(AF_INET, &peer4.sin_addr, text, sizeof text);
        Port = std::to_string(ntohs(peer4.sin_port));
    }
    Addr = text;
}

int OpenStreamSocket()
{
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0)
        throw ESocketException(SocketErrorMessage(errno, "Socket"), errno);
    return handle;
}

// One socket for every address of both families, IPv4 peers mapped into
// it; -1 on a machine without IPv6.
int OpenDualStackSocket()
{
    int handle = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        if (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)
            return -1;
        throw ESocketException(SocketErrorMessage(errno, "Socket"), errno);
    }
    int off = 0;
    ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    return handle;
}

} // namespace

// A new session on Handle: nothing of an earlier one is left, and the loop
// watches it for reading.
void TWSocket::AttachHandle(int Handle, bool WatchLater, THandleWatch* Watching)
{
    FHSocket = Handle;
    FReceive.Reset();
    FQueue.Reset();
    FSending.Reset();
    FPeer.Reset();
    FTlsErrorText.clear();
    if (Watching)
        FNotifiers->TakeOver(*Watching);
    else if (WatchLater)
        FNotifiers->WatchLater(Handle);
    else
        FNotifiers->Watch(Handle);
}

// The connections waiting are taken in one pass, each with one accept step
// (the session-available processing), up to a bound that keeps the others
// served.
void TWSocket::AcceptWaiting()
{
    tcp_info info{};
    socklen_t length = sizeof info;
    const int waiting = ::getsockopt(FHSocket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
                            ? static_cast<int>(info.tcpi_unacked)
                            : 1;
    const HWND self = Handle();
    for (int i = 0; i < std::clamp(waiting, 1, MaxAcceptsPerPass); ++i) {
        RunAcceptStep([this] { TriggerSessionAvailable(0); });
        if (!WindowExists(self) || FPhase != TSocketPhase::Listening)
            return;
    }
}

// A client sends its request with its connection: the one the step attached
// is read at once, once the step is over, and the loop is told to watch it
// only if it is not done with in this pass.
void TWSocket::RunAcceptStep(const std::function<void()>& Step)
{
    auto step = std::make_shared<TAcceptStep>();
    {
        struct TRunning {
            std::shared_ptr<TAcceptStep>& Running;
            std::shared_ptr<TAcceptStep> Outer;
            ~TRunning() { Running = std::move(Outer); }
        } running{FAcceptStep, std::exchange(FAcceptStep, step)};
        Guarded(Step);
    }
    TWSocket* fresh = std::exchange(step->Taker, nullptr);
    step.reset(); // over: what it took is read as any other from here on
    if (fresh) {
        fresh->FReadAfterStep.reset();
        fresh->ReadAtOnce();
    }
}

// What was read before the connection was taken is offered as if read now;
// the socket is read again only after that.
void TWSocket::ReadAtOnce()
{
    if (FPhase != TSocketPhase::Connected)
        return;
    if (FGuard.Depth > 0) {
        if (FReceive.HeldAtAccept)
            PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
        return;
    }
    if (!FReceive.HeldAtAccept) {
        HandleReadable();
        return;
    }
    Guarded([&] {
        DropOverlongLine();
        OfferData();
    });
}

// One step reads this socket; an earlier one lets it go.
void TWSocket::ReadAfterStep(const std::shared_ptr<TAcceptStep>& Step)
{
    LeaveAcceptStep();
    Step->Taker = this;
    FReadAfterStep = Step;
}

void TWSocket::LeaveAcceptStep()
{
    if (auto step = FReadAfterStep.lock(); step && step->Taker == this)
        step->Taker = nullptr;
    FReadAfterStep.reset();
}

bool LookAtFirstData(TAcceptedConnection& Connection, char* Block, std::size_t Size)
{
    ssize_t n;
    do {
        n = ::recv(Connection.Handle, Block, Size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    Connection.FirstBytes = std::string_view(Block, n > 0 ? static_cast<std::size_t>(n) : 0);
    Connection.FirstError = n < 0 ? errno : 0;
    return true;
}

void CloseUntaken(int Handle)
{
    ::close(Handle);
}

void TWSocket::Listen()
{
    if (FHSocket >= 0)
        throw ESocketException("listen: socket already in use");
    in_addr address{};
    if (!IsDottedAddress(Addr, address))
        throw ESocketException("listen: invalid address '" + Addr + "'");
    int port = ResolvePort(Port);
    if (port < 0)
        throw ESocketException("listen: invalid port '" + Port + "'");

    sockaddr_storage local{};
    socklen_t localLength = sizeof(sockaddr_in);
    int handle = address.s_addr == htonl(INADDR_ANY) ? OpenDualStackSocket() : -1;
    if (handle >= 0) {
        auto& local6 = reinterpret_cast<sockaddr_in6&>(local);
        local6.sin6_family = AF_INET6;
        local6.sin6_port = htons(static_cast<std::uint16_t>(port));
        local6.sin6_addr = in6addr_any;
        localLength = sizeof local6;
    } else {
        handle = OpenStreamSocket();
        auto& local4 = reinterpret_cast<sockaddr_in&>(local);
        local4.sin_family = AF_INET;
        local4.sin_port = htons(static_cast<std::uint16_t>(port));
        local4.sin_addr = address;
    }
    int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    SetNoDelay(handle); // accepted connections inherit it
    const char* failedStep = nullptr;
    if (::bind(handle, reinterpret_cast<sockaddr*>(&local), localLength) != 0)
        failedStep = "Bind";
    else if (::listen(handle, SOMAXCONN) != 0)
        failedStep = "Listen";
    if (failedStep) {
        int error = errno;
        ::close(handle);
        throw ESocketException(SocketErrorMessage(error, failedStep), error);
    }
    AttachHandle(handle);
    FSpareHandle = OpenSpareHandle();
    BeginListening();
}

TAcceptedConnection TWSocket::Accept()
{
    TAcceptedConnection accepted;
    socklen_t length = sizeof accepted.Peer;
    accepted.Handle = ::accept4(FHSocket, reinterpret_cast<sockaddr*>(&accepted.Peer), &length,
                                SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted.Handle >= 0) {
        accepted.AcceptedAt = GetTickCount64();
        TakeInAcceptStep(accepted);
        return accepted;
    }
    int error = errno;
    if ((error == EMFILE || error == ENFILE) && FSpareHandle >= 0) {
        // Out of descriptors the waiting connection would keep this socket
        // readable for ever: take it with the spare one and let it go.
        ::close(FSpareHandle);
        int waiting = ::accept4(FHSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (waiting >= 0)
            ::close(waiting);
        FSpareHandle = OpenSpareHandle();
    }
    throw ESocketException(SocketErrorMessage(error, "Accept"), error);
}

// The connection needs no system call to learn its peer, and it has the
// listening socket's options (no delay) and no lingering yet. An end read
// before it was taken is read again from the system; an error is not.
void TWSocket::Dup(const TAcceptedConnection& Connection)
{
    std::shared_ptr<TAcceptStep> step = Connection.Step.lock();
    if (step && step->Taker)
        step.reset(); // the step has its first already
    AttachHandle(Connection.Handle, step != nullptr, Connection.Watch);
    if (step)
        ReadAfterStep(step);
    if (!Connection.FirstBytes.empty() || Connection.FirstError != 0) {
        FReceive.Held.assign(Connection.FirstBytes);
        FReceive.PeerClosed = Connection.FirstError != 0;
        FReceive.PeerError = Connection.FirstError;
        FReceive.HeldAtAccept = true;
    }
    if (Connection.Peer.ss_family != AF_UNSPEC)
        PeerText(Connection.Peer, FPeer.Addr, FPeer.Port);
    BecomeConnected();
    if (LingerOnOff != wsLingerOff)
        ApplyLinger();
}

std::string TWSocket::PeerAddr() const
{
    if (FPeer.Addr.empty() && FHSocket >= 0) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(FHSocket, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
            PeerText(peer, FPeer.Addr, FPeer.Port);
    }
    return FPeer.Addr;
}

std::string TWSocket::PeerPort() const
{
    PeerAddr();
    return FPeer.Port;
}

void TWSocket::Connect()
{
    if (FHSocket >= 0)
        throw ESocketException("connect: socket already in use");
    in_addr address{};
    if (IsDottedAddress(Addr, address)) {
        ConnectTo(Addr);
        return;
    }
    StartLookup(Addr, true);
}

void TWSocket::ConnectTo(const std::string& Address)
{
    in_addr address{};
    if (!IsDottedAddress(Address, address))
        throw ESocketException("connect: invalid address '" + Address + "'");
    int port = ResolvePort(Port);
    if (port < 0)
        throw ESocketException("connect: invalid port '" + Port + "'");
    int handle = OpenStreamSocket();
    in_addr local{};
    if (!LocalAddr.empty() && LocalAddr != "0.0.0.0") {
        sockaddr_in bindTo{};
        bindTo.sin_family = AF_INET;
        if (!IsDottedAddress(LocalAddr, local)) {
            ::close(handle);
            throw ESocketException("connect: invalid local address '" + LocalAddr + "'");
        }
        bindTo.sin_addr = local;
        if (::bind(handle, reinterpret_cast<sockaddr*>(&bindTo), sizeof bindTo) != 0) {
            int error = errno;
            ::close(handle);
            throw ESocketException(SocketErrorMessage(error, "Bind"), error);
        }
    }
    AttachHandle(handle);
    WatchRead(false);
    BeginConnecting();

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    remote.sin_addr = address;
    if (::connect(handle, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 || errno == EINPROGRESS)
        WatchWrite(true); // the outcome is read once the socket is writable
    else
        PostMessage(Handle(), WM_SOCKET_FAILED, static_cast<WPARAM>(errno), 0);
}

void TWSocket::FinishConnect()
{
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(FHSocket, SOL_SOCKET, SO_ERROR, &error, &length);
    WatchWrite(false);
    if (error != 0) {
        EndSession(false);
        TriggerSessionConnected(static_cast<std::uint16_t>(error));
        TriggerSessionClosed(static_cast<std::uint16_t>(error));
        return;
    }
    SetNoDelay(FHSocket);
    ApplyLinger();
    BecomeConnected();
    WatchRead(true);
    if (TlsOnConnect)
        BeginTls(TTlsTransport::Client(TlsHostName.empty() ? Addr : TlsHostName, TlsCaFile, FTlsErrorText), true);
    else
        TriggerSessionConnected(0);
}

void TWSocket::DnsLookup(const std::string& HostName)
{
    StartLookup(HostName, false);
}

// A lookup that cannot start leaves no phase behind for a later one; the
// caller's own lookup takes the place of a Connect's.
void TWSocket::StartLookup(const std::string& HostName, bool ForConnect)
{
    if (HostName.empty())
        throw ESocketException("DNS lookup: no host name given");
    const std::uint64_t lookup = FLookup.Start();
    if (ForConnect)
        BeginLookingUp();
    else
        EndLookingUp();
    in_addr address{};
    if (IsDottedAddress(HostName, address)) {
        HandleLookupResult(lookup, HostName, 0);
        return;
    }
    FNotifiers->StartLookup(HostName, lookup);
}

void TWSocket::HandleLookupResult(std::uint64_t LookupId, const std::string& Address, int Error)
{
    if (LookupId != FLookup.Awaited)
        return;
    FLookup.Reset();
    if (FPhase == TSocketPhase::LookingUp) {
        EndLookingUp(); // a connect that cannot start leaves the socket closed
        if (Error == 0) {
            ConnectTo(Address);
        } else {
            TriggerSessionConnected(static_cast<std::uint16_t>(Error));
            TriggerSessionClosed(static_cast<std::uint16_t>(Error));
        }
        return;
    }
    FLookup.Result = Address;
    TriggerDnsLookupDone(static_cast<std::uint16_t>(Error));
}

void TWSocket::CancelDnsLookup()
{
    if (FLookup.Awaited == 0)
        return;
    HandleLookupResult(FLookup.Awaited, std::string(), WSAEINTR);
}
