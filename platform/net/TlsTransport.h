#pragma once
// A session's bytes through TLS on the connection: the handshake, the
// protected stream's reading and writing, close_notify.

#include "platform/net/Transport.h"

#include <openssl/ssl.h>

#include <memory>
#include <string>

class TTlsServerContext;

// What the TLS layer reads and writes: the connection, after the first
// bytes that were read from it before the session began.
struct TTlsWire {
    int Handle = -1;
    std::string Early;
};

class TTlsTransport final : public TTransport {
public:
    // A start that fails already carries why, and its handshake reports it.
    // Every failure is written to ErrorText, naming the peer and the reason.
    // The client checks HostName (a name or an address) on the peer's
    // certificate, trusting the system's store and CaFile (when not empty).
    static std::unique_ptr<TTlsTransport> Client(const std::string& HostName, const std::string& CaFile,
                                                 std::string& ErrorText);
    // The server's side names the peer by its address.
    static std::unique_ptr<TTlsTransport> Server(const TTlsServerContext& Context, const std::string& PeerAddr,
                                                 std::string& ErrorText);
    ~TTlsTransport() override;

    // The session goes through Handle, Early first.
    void Attach(int Handle, std::string Early);

    enum class THandshake { Done, WantRead, WantWrite, Failed };
    THandshake Handshake();
    // The application protocol the handshake agreed on (ALPN); empty when none.
    std::string Protocol() const;

    ssize_t Read(char* Buffer, std::size_t Size) override;
    ssize_t Write(const char* Data, std::size_t Size, bool More) override;
    ssize_t SendFile(int File, std::int64_t Offset, std::size_t Count) override;
    bool Shutdown() override;
    bool ShutdownWaiting() const override { return FCloseNotifyPending; }
    void EndCleanly() override;
    bool Pending() const override;
    std::size_t ReadPerPass() const override;
    bool ReadWaitsForWritable() const override { return FReadWantsWrite; }
    bool WriteWaitsForReadable() const override { return FWriteWantsRead; }

private:
    TTlsTransport(SSL* Ssl, std::string PeerName, std::string& ErrorText);
    void Fail(const std::string& Reason);
    ssize_t EndReading(int Error);
    bool SendCloseNotify();

    SSL* FSsl; // null when the start failed already
    TTlsWire FWire;
    std::string FSetupError; // why it failed then
    std::string FPeerName;   // the host name, or the peer's address
    std::string& FErrorText;
    bool FEstablished = false;
    bool FReadWantsWrite = false;
    bool FWriteWantsRead = false;
    bool FFailed = false; // no close_notify after a fatal error
    bool FCloseNotifySent = false;
    bool FCloseNotifyPending = false; // waits for room to be sent
    int FReadEnd = -1; // how reading ended (0: cleanly, else errno), -1 while it goes on
};
