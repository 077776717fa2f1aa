#pragma once
// A raw TCP client for tests: a plain non-blocking socket on loopback,
// serviced between short pumps of the event loop, so that the server under
// test runs in the same thread.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class THttpTestClient {
public:
    // Connects to 127.0.0.1:Port (the kernel completes it from the backlog),
    // with a receive buffer of that many bytes when it is not 0.
    explicit THttpTestClient(int Port, int ReceiveBufferSize = 0);
    ~THttpTestClient();
    THttpTestClient(const THttpTestClient&) = delete;
    THttpTestClient& operator=(const THttpTestClient&) = delete;

    // Queued and written as the socket takes it.
    void Send(const std::string& Bytes);
    // Writes what it can and reads what has arrived, without blocking.
    void Service();

    // Pumps until the peer has closed (or reset) the connection.
    bool WaitClosed(int TimeoutMs = 5000);
    bool WaitReceived(std::size_t Count, int TimeoutMs = 5000);
    bool WaitSent(int TimeoutMs = 5000);

    void ShutdownWrite();
    void Close();
    // Closes with an RST (linger on, 0 seconds).
    void Reset();

    // What has arrived, each answer's date marked (see MarkAnswerDates).
    std::string Received() const;
    bool PeerClosed() const { return FPeerClosed; }
    // The error that ended the connection (ECONNRESET, ...), 0 for an orderly end.
    int PeerError() const { return FPeerError; }
    // The socket's pending error (SO_ERROR), read now.
    int PendingError() const;
    int LocalPort() const;
    int Handle() const { return FHandle; }
    // When false, arriving bytes are left in the socket (a slow reader).
    bool Reading = true;
    // Reads at most Count bytes that have arrived, whatever Reading says.
    void ReadSome(std::size_t Count);

private:
    int FHandle = -1;
    std::string FPending;
    std::string FReceived;
    bool FPeerClosed = false;
    int FPeerError = 0;
};

// Pumps the loop in short steps, servicing the given clients, until Done
// holds or TimeoutMs has passed.
bool PumpClients(const std::vector<THttpTestClient*>& Clients, const std::function<bool()>& Done,
                 int TimeoutMs = 5000);

// One answer as it arrived: the status line, the header lines in order
// (CR LF removed) and the body; Complete when the empty line was seen.
struct THttpAnswer {
    std::string StatusLine;
    std::vector<std::string> HeaderLines;
    std::string Body;
    bool Complete = false;
};
THttpAnswer ParseAnswer(const std::string& Raw);

// Every answer of the server dates itself. An answer's date line whose
// value is an HTTP date within a minute of now reads DateNow here, so that
// an expected answer can be written out byte for byte; a date line of any
// other value stays as it came and tells itself apart.
inline constexpr const char* DateNow = "Date: (now)\r\n";
std::string MarkAnswerDates(std::string Raw);

// Sends Request on a new connection and returns all bytes until the close,
// dates marked.
std::string Exchange(int Port, const std::string& Request, int TimeoutMs = 5000);
