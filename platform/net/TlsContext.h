#pragma once
// TLS contexts from OpenSSL: a server's certificate and key, shared by
// every session it accepts, and a client's trust (the system's store plus
// an optional file of extra certificates). TLS 1.2 at least; what a server
// offers beyond that is in TlsServerSettings.h.

#include "platform/loop/Exception.h"

#include <memory>
#include <string>

using SSL_CTX = struct ssl_ctx_st;

class ETlsException : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "ETlsException"; }
};

class TTlsServerContext {
public:
    // Reads the certificate chain and its key (PEM); throws ETlsException
    // naming the file and the reason when either cannot be read or they do
    // not belong together.
    static std::shared_ptr<const TTlsServerContext> Load(const std::string& CertFile, const std::string& KeyFile);
    // No pair of its own: only the handshakes of an ACME tls-alpn-01
    // challenge succeed.
    static std::shared_ptr<const TTlsServerContext> ChallengesOnly();
    ~TTlsServerContext();
    TTlsServerContext(const TTlsServerContext&) = delete;
    TTlsServerContext& operator=(const TTlsServerContext&) = delete;

    SSL_CTX* Handle() const { return FContext; }

private:
    explicit TTlsServerContext(SSL_CTX* Context) : FContext(Context) {}
    SSL_CTX* FContext;
};

struct TTlsContextFree {
    void operator()(SSL_CTX* Context) const;
};
using TTlsClientContext = std::unique_ptr<SSL_CTX, TTlsContextFree>;

// Peers are verified against the system's store and CaFile (when not
// empty); throws ETlsException when CaFile cannot be read.
TTlsClientContext NewTlsClientContext(const std::string& CaFile);

// The reasons OpenSSL has queued for the failed call, taken off the queue.
std::string TakeTlsErrorText();
