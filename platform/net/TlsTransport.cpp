/*
 * Runs one TLS session over a non-blocking exchange with a socket and gives its results in the
 * errno manner of TTransport. Client or Server prepares the session, Attach puts it on the
 * connection, and Handshake is repeated until it answers Done or Failed; only then do reads yield
 * data. OpenSSL reaches the socket through a BIO of our own, whose callbacks work on the
 * transport's FWire. A start that fails throws nothing: the reason waits in FSetupError until
 * Handshake reports it.
 */
#include "platform/net/TlsTransport.h"
#include "platform/net/TlsContext.h"
#include "platform/net/WSocket.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr std::size_t FilePiece = 16384; // one TLS record
// What one readiness pass takes; the rest waits in the system, which keeps
// the socket readable.
constexpr std::size_t ReadPerReadiness = 256 * 1024;

bool IsAddress(const std::string& Host)
{
    // Sized for IPv6, the larger of the two; the bytes are dropped, as only whether the text
    // parses matters.
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, Host.c_str(), address) == 1 || ::inet_pton(AF_INET6, Host.c_str(), address) == 1;
}

// To be asked right after the failed call, before anything else can change errno. An interrupted
// call counts as "not now" and is not repeated on the spot.
bool ShouldRetry()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// The session's bytes go through send with MSG_NOSIGNAL, as every send of
// the socket does: a peer that has gone never raises SIGPIPE.
int WireWrite(BIO* Bio, const char* Data, int Size)
{
    BIO_clear_retry_flags(Bio);
    const auto* wire = static_cast<const TTlsWire*>(BIO_get_data(Bio));
    ssize_t n = ::send(wire->Handle, Data, static_cast<std::size_t>(Size), MSG_NOSIGNAL);
    // Without the retry flag SSL_get_error would report a fatal SSL_ERROR_SYSCALL where the socket
    // is merely full.
    if (n < 0 && ShouldRetry())
        BIO_set_retry_write(Bio);
    return static_cast<int>(n);
}

// Hands out the early bytes before it touches the socket, so the stream keeps its order. With 100
// early bytes and a Size of 5, it gives 5 and keeps 95; recv is first called once none are left.
int WireRead(BIO* Bio, char* Buffer, int Size)
{
    BIO_clear_retry_flags(Bio);
    auto* wire = static_cast<TTlsWire*>(BIO_get_data(Bio));
    if (!wire->Early.empty()) {
        const std::size_t n = std::min(wire->Early.size(), static_cast<std::size_t>(Size));
        std::memcpy(Buffer, wire->Early.data(), n);
        wire->Early.erase(0, n);
        return static_cast<int>(n);
    }
    ssize_t n = ::recv(wire->Handle, Buffer, static_cast<std::size_t>(Size), 0);
    if (n < 0 && ShouldRetry())
        BIO_set_retry_read(Bio);
    return static_cast<int>(n);
}

// OpenSSL flushes the BIO during the handshake and takes 0 for a failure. Nothing is buffered
// here, so a flush has always succeeded.
long WireControl(BIO*, int Command, long, void*)
{
    return Command == BIO_CTRL_FLUSH ? 1 : 0;
}

int WireCreate(BIO* Bio)
{
    // A BIO not marked as initialised refuses to read and write.
    BIO_set_init(Bio, 1);
    return 1;
}

// Built on first use and shared by every transport; it is never freed, since live BIOs refer to
// it.
const BIO_METHOD* WireMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "session socket");
        BIO_meth_set_write(made, WireWrite);
        BIO_meth_set_read(made, WireRead);
        BIO_meth_set_ctrl(made, WireControl);
        BIO_meth_set_create(made, WireCreate);
        return made;
    }();
    return method;
}

} // namespace

// ErrorText is kept by reference, so the caller's string must outlive the transport.
TTlsTransport::TTlsTransport(SSL* Ssl, std::string PeerName, std::string& ErrorText)
    : FSsl(Ssl), FPeerName(std::move(PeerName)), FErrorText(ErrorText)
{
}

TTlsTransport::~TTlsTransport()
{
    // Frees the BIO given by SSL_set_bio too; a null session is accepted.
    SSL_free(FSsl);
}

std::unique_ptr<TTlsTransport> TTlsTransport::Client(const std::string& HostName, const std::string& CaFile,
                                                     std::string& ErrorText)
{
    std::unique_ptr<TTlsTransport> made(
        new TTlsTransport(nullptr, HostName.empty() ? "(no host name)" : HostName, ErrorText));
    try {
        if (HostName.empty())
            throw ETlsException("no host name to check the certificate against");
        TTlsClientContext context = NewTlsClientContext(CaFile);
        made->FSsl = SSL_new(context.get()); // holds the context from here on
        if (!made->FSsl)
            throw ETlsException(TakeTlsErrorText());
        SSL_set_connect_state(made->FSsl);
        // An address is matched against the certificate's IP entries and sent without a server
        // name, since that extension carries DNS names only. A name is both checked and sent, so
        // that a server with several certificates can pick one.
        if (IsAddress(HostName)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(made->FSsl), HostName.c_str());
        } else {
            SSL_set1_host(made->FSsl, HostName.c_str());
            SSL_set_tlsext_host_name(made->FSsl, HostName.c_str());
        }
    } catch (const ETlsException& E) {
        made->FSetupError = E.Message;
    }
    return made;
}

std::unique_ptr<TTlsTransport> TTlsTransport::Server(const TTlsServerContext& Context, const std::string& PeerAddr,
                                                     std::string& ErrorText)
{
    std::unique_ptr<TTlsTransport> made(new TTlsTransport(SSL_new(Context.Handle()), PeerAddr, ErrorText));
    if (made->FSsl)
        SSL_set_accept_state(made->FSsl);
    else
        made->FSetupError = TakeTlsErrorText();
    return made;
}

void TTlsTransport::Attach(int Handle, std::string Early)
{
    FWire.Handle = Handle;
    FWire.Early = std::move(Early);
    if (!FSsl)
        return;
    BIO* bio = BIO_new(WireMethod());
    if (bio) {
        // The BIO keeps a plain pointer to FWire, so the transport must stay at its place in
        // memory while the session lives.
        BIO_set_data(bio, &FWire);
        // One BIO serves both directions, and the session takes over its single reference.
        SSL_set_bio(FSsl, bio, bio);
    } else if (FSetupError.empty()) {
        FSetupError = TakeTlsErrorText();
    }
}

void TTlsTransport::Fail(const std::string& Reason)
{
    FErrorText = "TLS with " + FPeerName + " failed: " + Reason;
}

TTlsTransport::THandshake TTlsTransport::Handshake()
{
    if (!FSetupError.empty()) {
        Fail(FSetupError);
        return THandshake::Failed;
    }
    // SSL_get_error looks at the thread's error queue as well as the result, so leftovers of
    // another call would distort it. Clearing errno lets a 0 afterwards mean that the system
    // reported nothing.
    ERR_clear_error();
    errno = 0;
    int result = SSL_do_handshake(FSsl);
    int systemError = errno;
    if (result == 1) {
        FEstablished = true;
        return THandshake::Done;
    }
    int error = SSL_get_error(FSsl, result);
    if (error == SSL_ERROR_WANT_READ)
        return THandshake::WantRead;
    if (error == SSL_ERROR_WANT_WRITE)
        return THandshake::WantWrite;
    // Asked first because it says what was wrong with the certificate, where the queue has only a
    // general verification failure.
    long verified = SSL_get_verify_result(FSsl);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        Fail(std::string("certificate not accepted: ") + X509_verify_cert_error_string(verified));
    } else if (error == SSL_ERROR_SSL) {
        Fail(TakeTlsErrorText());
    } else if (systemError != 0) {
        Fail(std::strerror(systemError));
    } else {
        Fail("the connection ended during the handshake");
    }
    return THandshake::Failed;
}

// Bytes decrypted and held inside OpenSSL do not make the socket readable.
bool TTlsTransport::Pending() const
{
    // A read held up by a full socket counts too: it must be tried again although no new input may
    // arrive.
    return FEstablished && (FReadWantsWrite || SSL_pending(FSsl) > 0);
}

std::size_t TTlsTransport::ReadPerPass() const
{
    return ReadPerReadiness;
}

std::string TTlsTransport::Protocol() const
{
    const unsigned char* name = nullptr;
    unsigned int length = 0;
    if (FSsl)
        SSL_get0_alpn_selected(FSsl, &name, &length);
    // The name is not zero-terminated, so its length must go with it.
    return name ? std::string(reinterpret_cast<const char*>(name), length) : std::string();
}

// The end is kept: a later read gives it again without asking the layer,
// which after a failure has nothing true to say.
ssize_t TTlsTransport::EndReading(int Error)
{
    FReadEnd = Error;
    errno = Error;
    return Error != 0 ? -1 : 0;
}

ssize_t TTlsTransport::Read(char* Buffer, std::size_t Size)
{
    if (FReadEnd >= 0)
        return EndReading(FReadEnd);
    // SSL_read would drive the handshake itself, past the bookkeeping in Handshake.
    if (!FEstablished) {
        errno = EAGAIN;
        return -1;
    }
    FReadWantsWrite = false;
    ERR_clear_error();
    errno = 0;
    int n = SSL_read(FSsl, Buffer, static_cast<int>(std::min<std::size_t>(Size, INT_MAX)));
    if (n > 0)
        return n;
    // Saved at once, as the calls that follow may change errno.
    int systemError = errno;
    switch (SSL_get_error(FSsl, n)) {
    case SSL_ERROR_WANT_WRITE:
        FReadWantsWrite = true;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_READ:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return EndReading(0);
    case SSL_ERROR_SYSCALL:
        // A system error is passed on as errno alone; the error text is written only for failures
        // of TLS itself.
        FFailed = true;
        return EndReading(systemError);
    default:
        FFailed = true;
        Fail(TakeTlsErrorText());
        return EndReading(TLS_FAILED);
    }
}

// May take fewer bytes than given, as the contexts allow partial writes; the caller goes on from
// the count returned.
ssize_t TTlsTransport::Write(const char* Data, std::size_t Size, bool)
{
    ERR_clear_error();
    errno = 0;
    int n = SSL_write(FSsl, Data, static_cast<int>(std::min<std::size_t>(Size, INT_MAX)));
    if (n > 0) {
        FWriteWantsRead = false;
        return n;
    }
    int systemError = errno;
    switch (SSL_get_error(FSsl, n)) {
    case SSL_ERROR_WANT_READ:
        FWriteWantsRead = true;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_SYSCALL:
        // With no errno to pass on, this is reported as a failure of TLS.
        if (systemError != 0) {
            FFailed = true;
            errno = systemError;
            return -1;
        }
        [[fallthrough]];
    default:
        FFailed = true;
        Fail(TakeTlsErrorText());
        errno = TLS_FAILED;
        return -1;
    }
}

// Read a record's worth at a time, as the bytes must be encrypted. A retry
// after "not now" reads the same bytes again, as TLS requires.
ssize_t TTlsTransport::SendFile(int File, std::int64_t Offset, std::size_t Count)
{
    // A retry comes with this buffer possibly at another address, which OpenSSL accepts only
    // because NewContext sets SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER. If each write is taken whole,
    // 40000 bytes go as 16384, 16384 and 7232.
    char piece[FilePiece];
    ssize_t read = ::pread(File, piece, std::min(Count, sizeof piece), static_cast<off_t>(Offset));
    return read > 0 ? Write(piece, static_cast<std::size_t>(read), false) : read;
}

// False while the alert waits for room in the system; a later call sends it.
bool TTlsTransport::SendCloseNotify()
{
    if (FFailed || FCloseNotifySent)
        return true;
    ERR_clear_error();
    int result = SSL_shutdown(FSsl);
    // A result of 0 means our alert is out and the peer's has not come; that is enough, and the
    // peer's is not awaited.
    int error = result < 0 ? SSL_get_error(FSsl, result) : SSL_ERROR_NONE;
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_WRITE)
        return false;
    FCloseNotifySent = true;
    return true;
}

// The alert must leave before the sending side is closed, so a false answer leaves the socket open
// for a later call. After a fatal error the alert is skipped and the socket's sending side is
// closed directly.
bool TTlsTransport::Shutdown()
{
    if (FEstablished) {
        FCloseNotifyPending = !SendCloseNotify();
        if (FCloseNotifyPending)
            return false;
    }
    ::shutdown(FWire.Handle, SHUT_WR);
    return true;
}

// Tries the alert once and ignores whether it had to wait; the socket's sending side is left as it
// is.
void TTlsTransport::EndCleanly()
{
    if (FEstablished)
        SendCloseNotify();
}
