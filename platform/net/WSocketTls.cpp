// The socket's TLS layer: starting a session, the handshake, the protected
// stream's reading and writing, close_notify.
#include "platform/net/WSocketTls.h"
#include "platform/net/TlsContext.h"
#include "platform/net/WSocketNotifiers.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t ReadBlock = 65536;
// What one readiness pass takes; the rest waits in the system, which keeps
// the socket readable.
constexpr std::size_t ReadPerPass = 4 * ReadBlock;

bool IsAddress(const std::string& Host)
{
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, Host.c_str(), address) == 1 || ::inet_pton(AF_INET6, Host.c_str(), address) == 1;
}

bool ShouldRetry()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// The session's bytes go through send with MSG_NOSIGNAL, as every send of
// the socket does: a peer that has gone never raises SIGPIPE.
int SessionWrite(BIO* Bio, const char* Data, int Size)
{
    BIO_clear_retry_flags(Bio);
    const auto* transport = static_cast<const TTlsTransport*>(BIO_get_data(Bio));
    ssize_t n = ::send(transport->Handle, Data, static_cast<std::size_t>(Size), MSG_NOSIGNAL);
    if (n < 0 && ShouldRetry())
        BIO_set_retry_write(Bio);
    return static_cast<int>(n);
}

int SessionRead(BIO* Bio, char* Buffer, int Size)
{
    BIO_clear_retry_flags(Bio);
    auto* transport = static_cast<TTlsTransport*>(BIO_get_data(Bio));
    if (!transport->Early.empty()) {
        const std::size_t n = std::min(transport->Early.size(), static_cast<std::size_t>(Size));
        std::memcpy(Buffer, transport->Early.data(), n);
        transport->Early.erase(0, n);
        return static_cast<int>(n);
    }
    ssize_t n = ::recv(transport->Handle, Buffer, static_cast<std::size_t>(Size), 0);
    if (n < 0 && ShouldRetry())
        BIO_set_retry_read(Bio);
    return static_cast<int>(n);
}

long SessionControl(BIO*, int Command, long, void*)
{
    return Command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SessionCreate(BIO* Bio)
{
    BIO_set_init(Bio, 1);
    return 1;
}

const BIO_METHOD* SessionBioMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "session socket");
        BIO_meth_set_write(made, SessionWrite);
        BIO_meth_set_read(made, SessionRead);
        BIO_meth_set_ctrl(made, SessionControl);
        BIO_meth_set_create(made, SessionCreate);
        return made;
    }();
    return method;
}

} // namespace

void TWSocket::TriggerTlsDone(std::uint16_t Error)
{
    Fire(OnTlsDone, this, Error);
}

void TWSocket::CheckTlsStart() const
{
    if (FPhase != TSocketPhase::Connected || FHSocket < 0 || FTls)
        throw ESocketException("TLS: the socket has no plain session to start it on");
    if (BufferedByteCount() > 0)
        throw ESocketException("TLS: bytes are still queued to send");
}

void TWSocket::StartTlsClient(const std::string& HostName, const std::string& CaFile)
{
    CheckTlsStart();
    BeginTlsClient(HostName, CaFile, false);
}

void TWSocket::BeginTlsClient(const std::string& HostName, const std::string& CaFile, bool CompletesConnect)
{
    auto session = std::make_unique<TTlsSession>(nullptr);
    session->PeerName = HostName.empty() ? "(no host name)" : HostName;
    session->CompletesConnect = CompletesConnect;
    try {
        if (HostName.empty())
            throw ETlsException("no host name to check the certificate against");
        TTlsClientContext context = NewTlsClientContext(CaFile);
        session->Ssl = SSL_new(context.get()); // holds the context from here on
        if (!session->Ssl)
            throw ETlsException(TakeTlsErrorText());
        SSL_set_connect_state(session->Ssl);
        if (IsAddress(HostName)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->Ssl), HostName.c_str());
        } else {
            SSL_set1_host(session->Ssl, HostName.c_str());
            SSL_set_tlsext_host_name(session->Ssl, HostName.c_str());
        }
    } catch (const ETlsException& E) {
        session->SetupError = E.Message;
    }
    BeginTls(std::move(session));
}

void TWSocket::StartTlsServer(const TTlsServerContext& Context)
{
    CheckTlsStart();
    auto session = std::make_unique<TTlsSession>(SSL_new(Context.Handle()));
    session->PeerName = PeerAddr();
    if (session->Ssl)
        SSL_set_accept_state(session->Ssl);
    else
        session->SetupError = TakeTlsErrorText();
    BeginTls(std::move(session));
}

// Every outcome, a failed start included, is reported from the loop.
void TWSocket::BeginTls(std::unique_ptr<TTlsSession> Session)
{
    // The first bytes of a connection read before it was taken are the
    // handshake's; plain bytes that came ahead of a later start are never
    // taken as protected.
    if (FReceive.HeldAtAccept)
        Session->Transport.Early = std::move(FReceive.Held);
    FReceive.HeldAtAccept = false;
    FReceive.Held.clear();
    Session->Transport.Handle = FHSocket;
    if (Session->Ssl) {
        BIO* bio = BIO_new(SessionBioMethod());
        if (bio) {
            BIO_set_data(bio, &Session->Transport);
            SSL_set_bio(Session->Ssl, bio, bio);
        } else if (Session->SetupError.empty()) {
            Session->SetupError = TakeTlsErrorText();
        }
    }
    FTls = std::move(Session);
    BeginHandshake();
    FTlsErrorText.clear();
    WatchRead(true); // the handshake goes on while a handler of ours pumps
    WatchWrite(true);
}

void TWSocket::ContinueHandshake()
{
    if (!FTls->SetupError.empty()) {
        FailTls(FTls->SetupError);
        return;
    }
    ERR_clear_error();
    errno = 0;
    int result = SSL_do_handshake(FTls->Ssl);
    int systemError = errno;
    if (result == 1) {
        FinishHandshake();
        WatchWrite(false);
        if (FTls->CompletesConnect)
            TriggerSessionConnected(0);
        else
            TriggerTlsDone(0);
        if (State() != wsConnected || TlsPhase() != tlsEstablished)
            return;
        if (BufferedByteCount() > 0 || (FSending.Side == TSendSide::ShutdownPending))
            TryFlush(); // what was given meanwhile waited for the handshake
        if (TlsPending())
            PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
        return;
    }
    int error = SSL_get_error(FTls->Ssl, result);
    if (error == SSL_ERROR_WANT_READ) {
        WatchWrite(false);
        return;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        WatchWrite(true);
        return;
    }
    std::string reason;
    long verified = SSL_get_verify_result(FTls->Ssl);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        reason = std::string("certificate not accepted: ") + X509_verify_cert_error_string(verified);
    } else if (error == SSL_ERROR_SSL) {
        reason = TakeTlsErrorText();
    } else if (systemError != 0) {
        reason = std::strerror(systemError);
    } else {
        reason = "the connection ended during the handshake";
    }
    FailTls(reason);
}

void TWSocket::FailTls(const std::string& Reason)
{
    FTlsErrorText = "TLS with " + FTls->PeerName + " failed: " + Reason;
    const bool completesConnect = FTls->CompletesConnect;
    EndSession(false);
    if (completesConnect)
        TriggerSessionConnected(TLS_FAILED);
    else
        TriggerTlsDone(TLS_FAILED);
    TriggerSessionClosed(TLS_FAILED);
}

void TWSocket::ReadTlsIntoHoldBuffer()
{
    char block[ReadBlock];
    std::size_t taken = 0;
    while (taken < ReadPerPass && !FReceive.PeerClosed && State() == wsConnected) {
        int n = ReadTls(block, sizeof block);
        if (n <= 0)
            return;
        FReceive.Held.append(block, static_cast<std::size_t>(n));
        taken += static_cast<std::size_t>(n);
        DropOverlongLine();
    }
}

int TWSocket::ReadTls(void* Buffer, int BufferSize)
{
    FTls->ReadWantsWrite = false;
    ERR_clear_error();
    errno = 0;
    int n = SSL_read(FTls->Ssl, Buffer, BufferSize);
    if (n > 0)
        return n;
    int systemError = errno;
    switch (SSL_get_error(FTls->Ssl, n)) {
    case SSL_ERROR_WANT_WRITE:
        FTls->ReadWantsWrite = true;
        WatchWrite(true);
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_READ:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        FReceive.PeerClosed = true;
        return 0;
    case SSL_ERROR_SYSCALL:
        FTls->Failed = true;
        FReceive.PeerClosed = true;
        FReceive.PeerError = systemError;
        errno = systemError;
        return systemError != 0 ? -1 : 0;
    default:
        FTls->Failed = true;
        FReceive.PeerClosed = true;
        FReceive.PeerError = TLS_FAILED;
        FTlsErrorText = "TLS with " + FTls->PeerName + " failed: " + TakeTlsErrorText();
        errno = TLS_FAILED;
        return -1;
    }
}

// Bytes decrypted and held inside OpenSSL do not make the socket readable.
std::string TWSocket::TlsProtocol() const
{
    const unsigned char* name = nullptr;
    unsigned int length = 0;
    if (FTls && FTls->Ssl)
        SSL_get0_alpn_selected(FTls->Ssl, &name, &length);
    return name ? std::string(reinterpret_cast<const char*>(name), length) : std::string();
}

bool TWSocket::TlsPending() const
{
    return TlsPhase() == tlsEstablished && (FTls->ReadWantsWrite || SSL_pending(FTls->Ssl) > 0);
}

ssize_t TWSocket::SendSome(const char* Data, std::size_t Size, int Flags)
{
    if (!FTls)
        return ::send(FHSocket, Data, Size, Flags);
    ERR_clear_error();
    errno = 0;
    int n = SSL_write(FTls->Ssl, Data, static_cast<int>(std::min<std::size_t>(Size, INT_MAX)));
    if (n > 0) {
        FTls->WriteWantsRead = false;
        return n;
    }
    int systemError = errno;
    switch (SSL_get_error(FTls->Ssl, n)) {
    case SSL_ERROR_WANT_READ:
        FTls->WriteWantsRead = true;
        if (FReceive.Paused)
            WatchRead(true);
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_SYSCALL:
        if (systemError != 0) {
            FTls->Failed = true;
            errno = systemError;
            return -1;
        }
        [[fallthrough]];
    default:
        FTls->Failed = true;
        FTlsErrorText = "TLS with " + FTls->PeerName + " failed: " + TakeTlsErrorText();
        errno = TLS_FAILED;
        return -1;
    }
}

// False while the alert waits for room in the system; a later call sends it.
bool TWSocket::SendCloseNotify()
{
    if (FTls->Failed || FTls->CloseNotifySent)
        return true;
    ERR_clear_error();
    int result = SSL_shutdown(FTls->Ssl);
    int error = result < 0 ? SSL_get_error(FTls->Ssl, result) : SSL_ERROR_NONE;
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_WRITE)
        return false;
    FTls->CloseNotifySent = true;
    return true;
}

void TWSocket::EndSending()
{
    FSending.Side = TSendSide::ShutDown;
    if (TlsPhase() == tlsEstablished) {
        FTls->CloseNotifyPending = !SendCloseNotify();
        if (FTls->CloseNotifyPending) {
            WatchWrite(true);
            return;
        }
    }
    ::shutdown(FHSocket, SHUT_WR);
}

int TWSocket::ReceiveTls(void* Buffer, int BufferSize)
{
    if (TlsPhase() != tlsEstablished) {
        errno = EAGAIN;
        return -1;
    }
    int n = ReadTls(Buffer, BufferSize);
    // The data handler offers the rest itself once it returns.
    if (!FGuard.Offering && (FReceive.PeerClosed || (n > 0 && TlsPending())))
        PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
    return n;
}
