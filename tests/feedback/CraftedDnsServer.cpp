#include "CraftedDnsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

constexpr int QueryWaitMs = 10000;

int BoundSocket(const char* Address, int Port)
{
    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(Port));
    inet_pton(AF_INET, Address, &local.sin_addr);
    if (handle < 0 || ::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error(std::string("cannot bind a DNS test socket on ") + Address);
    return handle;
}

} // namespace

TCraftedDnsServer::TCraftedDnsServer(TResponder AResponder)
    : FResponder(std::move(AResponder)),
      FServer(BoundSocket("127.0.0.1", 53)),
      FOtherPort(BoundSocket("127.0.0.1", 0)),
      FOtherAddress(BoundSocket("127.0.0.2", 53)),
      FThread([this] { Serve(); })
{
}

TCraftedDnsServer::~TCraftedDnsServer()
{
    Finish();
    ::close(FServer);
    ::close(FOtherPort);
    ::close(FOtherAddress);
}

std::string TCraftedDnsServer::Finish()
{
    if (FThread.joinable())
        FThread.join();
    return FQuery;
}

void TCraftedDnsServer::Serve()
{
    pollfd watched{FServer, POLLIN, 0};
    if (::poll(&watched, 1, QueryWaitMs) != 1)
        return;
    std::string query(65536, '\0');
    sockaddr_in client{};
    socklen_t clientLength = sizeof client;
    const ssize_t received = ::recvfrom(FServer, query.data(), query.size(), 0,
                                        reinterpret_cast<sockaddr*>(&client), &clientLength);
    if (received < 0)
        return;
    query.resize(static_cast<std::size_t>(received));
    FQuery = query;
    for (const TReply& reply : FResponder(query)) {
        const int from = reply.From == FromServer ? FServer : reply.From == FromOtherPort ? FOtherPort : FOtherAddress;
        ::sendto(from, reply.Bytes.data(), reply.Bytes.size(), 0, reinterpret_cast<sockaddr*>(&client), clientLength);
    }
}
