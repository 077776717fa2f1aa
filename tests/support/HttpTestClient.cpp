/*
 * A non-blocking HTTP client on loopback, made to share one thread with the message loop. Send
 * only queues bytes; Service moves them to the socket and gathers what has come in. The waits all
 * go through PumpClients, which services its clients, tests a condition and then lets WaitMessage
 * run between passes. The gathered bytes leave through Received, with current Date lines replaced
 * by a fixed text, and ParseAnswer can then split them into status line, headers and body.
 */
#include "tests/support/HttpTestClient.h"
#include "platform/loop/Messages.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

// Connects while the socket still blocks, so failure shows here as an exception; only then does it
// become non-blocking.
THttpTestClient::THttpTestClient(int Port, int ReceiveBufferSize)
{
    FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FHandle < 0)
        throw std::runtime_error("socket failed");
    // Must come before connect: TCP settles its window scale in the handshake.
    if (ReceiveBufferSize > 0)
        ::setsockopt(FHandle, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferSize, sizeof ReceiveBufferSize);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(Port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FHandle, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        // Kept before close, which may overwrite errno. The close is needed because no destructor
        // runs for an object whose constructor throws.
        int error = errno;
        ::close(FHandle);
        throw std::runtime_error("connect failed: errno " + std::to_string(error));
    }
    ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) | O_NONBLOCK);
}

THttpTestClient::~THttpTestClient()
{
    Close();
}

void THttpTestClient::Send(const std::string& Bytes)
{
    FPending += Bytes;
    Service();
}

void THttpTestClient::Service()
{
    if (FHandle < 0)
        return;
    while (!FPending.empty()) {
        ssize_t n = ::send(FHandle, FPending.data(), FPending.size(), MSG_NOSIGNAL);
        // What the system did not take stays in FPending for the next Service.
        if (n <= 0)
            break;
        FPending.erase(0, static_cast<std::size_t>(n));
    }
    while (Reading && !FPeerClosed) {
        char block[65536];
        ssize_t n = ::recv(FHandle, block, sizeof block, 0);
        if (n > 0) {
            FReceived.append(block, static_cast<std::size_t>(n));
        } else if (n == 0) {
            FPeerClosed = true;
        } else {
            // These three only mean nothing can be read now; any other error counts as the peer's
            // close, with its errno kept.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                FPeerClosed = true;
                FPeerError = errno;
            }
            break;
        }
    }
}

// Makes a single recv whatever Reading says, and takes at most 65536 bytes however large Count is.
void THttpTestClient::ReadSome(std::size_t Count)
{
    if (FHandle < 0 || FPeerClosed)
        return;
    char block[65536];
    ssize_t n = ::recv(FHandle, block, std::min(Count, sizeof block), 0);
    if (n > 0)
        FReceived.append(block, static_cast<std::size_t>(n));
    else if (n == 0)
        FPeerClosed = true;
}

bool THttpTestClient::WaitClosed(int TimeoutMs)
{
    return PumpClients({this}, [this] { return FPeerClosed; }, TimeoutMs);
}

bool THttpTestClient::WaitReceived(std::size_t Count, int TimeoutMs)
{
    return PumpClients({this}, [this, Count] { return FReceived.size() >= Count; }, TimeoutMs);
}

// True once the system has taken all bytes, which does not mean that the peer has read them.
bool THttpTestClient::WaitSent(int TimeoutMs)
{
    return PumpClients({this}, [this] { return FPending.empty(); }, TimeoutMs);
}

void THttpTestClient::ShutdownWrite()
{
    if (FHandle >= 0)
        ::shutdown(FHandle, SHUT_WR);
}

void THttpTestClient::Close()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
}

void THttpTestClient::Reset()
{
    if (FHandle < 0)
        return;
    // Lingering for zero seconds makes close send a reset and drop unsent data, in place of the
    // orderly end.
    linger value{1, 0};
    ::setsockopt(FHandle, SOL_SOCKET, SO_LINGER, &value, sizeof value);
    Close();
}

// Reading SO_ERROR also clears it, so a second call does not see the same error.
int THttpTestClient::PendingError() const
{
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(FHandle, SOL_SOCKET, SO_ERROR, &error, &length);
    return error;
}

int THttpTestClient::LocalPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(FHandle, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Done is tested before the deadline, so even a zero TimeoutMs gives one round of service and one
// test.
bool PumpClients(const std::vector<THttpTestClient*>& Clients, const std::function<bool()>& Done, int TimeoutMs)
{
    std::int64_t deadline = GetTickCount64() + TimeoutMs;
    for (;;) {
        for (THttpTestClient* client : Clients)
            client->Service();
        if (Done())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        WaitMessage(2);
    }
}

std::string THttpTestClient::Received() const
{
    return MarkAnswerDates(FReceived);
}

namespace {

bool DatedNow(const std::string& Value)
{
    std::tm parts{};
    const char* end = ::strptime(Value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    // "Sun, 06 Nov 1994 08:49:37 GMT" has 29 characters; the size test refuses looser spellings
    // that strptime accepts, such as a one-digit day.
    if (!end || *end || Value.size() != 29)
        return false;
    return std::abs(static_cast<double>(::timegm(&parts) - std::time(nullptr))) <= 60;
}

} // namespace

std::string MarkAnswerDates(std::string Raw)
{
    const std::string name = "\r\nDate: ";
    for (std::size_t at = Raw.find(name); at != std::string::npos; at = Raw.find(name, at + 2)) {
        std::size_t start = at + name.size();
        std::size_t end = Raw.find("\r\n", start);
        // The replaced span runs from "Date" through the line's own CRLF, while the CRLF before it
        // stays. Dates more than 60 seconds off are left as they are, so a test still sees them.
        if (end != std::string::npos && DatedNow(Raw.substr(start, end - start)))
            Raw.replace(at + 2, end + 2 - (at + 2), DateNow);
    }
    return Raw;
}

THttpAnswer ParseAnswer(const std::string& Raw)
{
    THttpAnswer answer;
    std::size_t end = Raw.find("\r\n\r\n");
    // Keeps the last header line's CRLF: in "HTTP/1.0 200 OK\r\n\r\ntaken" the blank line is found
    // at 15, the head is 17 characters and the body starts at 19. Without a blank line everything
    // is head.
    std::string head = Raw.substr(0, end == std::string::npos ? Raw.size() : end + 2);
    answer.Complete = end != std::string::npos;
    if (answer.Complete)
        answer.Body = Raw.substr(end + 4);
    std::size_t start = 0;
    bool first = true;
    while (start < head.size()) {
        std::size_t lineEnd = head.find("\r\n", start);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        std::string line = head.substr(start, lineEnd - start);
        if (first)
            answer.StatusLine = line;
        else
            answer.HeaderLines.push_back(line);
        first = false;
        start = lineEnd + 2;
    }
    return answer;
}

// On time-out it returns whatever had arrived by then, perhaps nothing.
std::string Exchange(int Port, const std::string& Request, int TimeoutMs)
{
    THttpTestClient client(Port);
    client.Send(Request);
    client.WaitClosed(TimeoutMs);
    return client.Received();
}
