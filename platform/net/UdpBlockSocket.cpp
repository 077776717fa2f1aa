#include "platform/net/UdpBlockSocket.h"

#include "platform/loop/DescriptorWatch.h"
#include "platform/loop/HandlerCalls.h"
#include "platform/loop/Messages.h"
#include "platform/net/WSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The largest UDP payload over IPv4; a datagram is always read whole.
constexpr std::size_t MaxDatagram = 65535;

std::string DottedAddress(const in_addr& Address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &Address, text, sizeof text);
    return text;
}

} // namespace

TUDPBlockSocket::TUDPBlockSocket()
{
    FHandle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (FHandle < 0) {
        FLastError = errno;
        return;
    }
    // Without it an unconnected socket never hears of an unreachable peer
    // and the caller waits out its whole time-out for nothing.
    const int on = 1;
    ::setsockopt(FHandle, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
}

TUDPBlockSocket::~TUDPBlockSocket()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

bool TUDPBlockSocket::Fail(int ErrorCode)
{
    FLastError = ErrorCode;
    return false;
}

bool TUDPBlockSocket::SetRemote(const std::string& Host, const std::string& Service)
{
    FHasRemote = false;
    if (FHandle < 0)
        return Fail(EBADF);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(Host.c_str(), Service.c_str(), &hints, &found) != 0 || found == nullptr)
        return Fail(WSAHOST_NOT_FOUND);
    FRemote = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    FHasRemote = true;
    FRemoteAddr = DottedAddress(FRemote.sin_addr);
    FRemotePort = ntohs(FRemote.sin_port);
    FLastError = 0;
    return true;
}

bool TUDPBlockSocket::SendDatagram(const std::string& Data)
{
    if (FHandle < 0)
        return Fail(EBADF);
    if (!FHasRemote)
        return Fail(EDESTADDRREQ);
    ssize_t sent;
    do {
        sent = ::sendto(FHandle, Data.data(), Data.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&FRemote), sizeof FRemote);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return Fail(errno);
    if (static_cast<std::size_t>(sent) != Data.size())
        return Fail(EMSGSIZE);
    FLastError = 0;
    return true;
}

bool TUDPBlockSocket::CanRead(int TimeoutMs)
{
    if (FHandle < 0)
        return Fail(EBADF);
    pollfd watched{FHandle, POLLIN, 0};
    int ready = ::poll(&watched, 1, 0);
    if (ready < 0)
        return Fail(errno);
    if (ready == 0) {
        // Handlers that run meanwhile may wait themselves: the watch only
        // marks readiness, and is off once it has.
        bool readable = false;
        TDescriptorWatch watch(FHandle, [&] {
            readable = true;
            watch.SetRead(false);
        });
        const std::int64_t deadline = GetTickCount64() + (TimeoutMs < 0 ? 0 : TimeoutMs);
        while (!readable) {
            if (LoopEnded())
                return Fail(EINTR);
            const std::int64_t left = deadline - GetTickCount64();
            if (left <= 0)
                return Fail(ETIMEDOUT);
            WaitMessage(static_cast<int>(left));
        }
    }
    FLastError = 0;
    return true;
}

bool TUDPBlockSocket::ReceiveDatagram(std::string& Data, std::string& FromAddr, int& FromPort)
{
    Data.clear();
    FromAddr.clear();
    FromPort = 0;
    if (FHandle < 0)
        return Fail(EBADF);
    std::string buffer(MaxDatagram, '\0');
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // Readiness can be stale (a datagram with a bad checksum is dropped
    // on reading), so the read itself must not block.
    const ssize_t received = ::recvfrom(FHandle, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) {
        int error = errno;
        if (error != EINTR) {
            const int queued = TakeQueuedErrors();
            if (error == EAGAIN && queued != 0)
                error = queued;
        }
        return Fail(error);
    }
    buffer.resize(static_cast<std::size_t>(received));
    Data = std::move(buffer);
    FromAddr = DottedAddress(from.sin_addr);
    FromPort = ntohs(from.sin_port);
    FLastError = 0;
    return true;
}

// A reported error stays queued and would keep the socket "readable" for
// every later wait, so the queue is emptied once it has been told; the
// first queued error is returned (0 if there was none).
int TUDPBlockSocket::TakeQueuedErrors()
{
    int first = 0;
    for (;;) {
        char ignored[512];
        alignas(cmsghdr) char control[512];
        iovec part{ignored, sizeof ignored};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(FHandle, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
            if (errno == EINTR)
                continue;
            return first;
        }
        for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr && first == 0;
             item = CMSG_NXTHDR(&message, item)) {
            if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_RECVERR) {
                sock_extended_err reported;
                std::memcpy(&reported, CMSG_DATA(item), sizeof reported);
                first = static_cast<int>(reported.ee_errno);
            }
        }
    }
}
