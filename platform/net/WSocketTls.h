#pragma once
// The TLS state of a socket's session. Private to the socket's own source
// files.

#include "platform/net/WSocket.h"

#include <openssl/ssl.h>

// What the session reads and writes: the socket, after the first bytes
// that were read from it before the session began.
struct TTlsTransport {
    int Handle = -1;
    std::string Early;
};

struct TWSocket::TTlsSession {
    explicit TTlsSession(SSL* ASsl) : Ssl(ASsl) {}
    ~TTlsSession() { SSL_free(Ssl); }
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    SSL* Ssl;                      // null when the start failed already
    TTlsTransport Transport;
    std::string SetupError;        // why it failed then
    std::string PeerName;          // the host name, or the peer's address
    bool CompletesConnect = false; // the handshake is the end of a Connect
    bool ReadWantsWrite = false;
    bool WriteWantsRead = false;
    bool Failed = false;             // no close_notify after a fatal error
    bool CloseNotifySent = false;
    bool CloseNotifyPending = false; // waits for room to be sent
};
