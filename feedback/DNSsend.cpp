#include "feedback/DNSsend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

using namespace DnsCodec;

namespace {

// The port of the service "domain", as a number so that no services
// database is needed.
const std::string DomainService = "53";

} // namespace

TDNSSend::TDNSSend() : UdpSocket(std::make_unique<TUDPBlockSocket>()) {}

TDNSSend::~TDNSSend() = default;

bool TDNSSend::Query(const std::string& Name, std::uint16_t QueryType, std::vector<std::string>& Results)
{
    Results.clear();
    const std::string askedName = IsDottedIPv4(Name) ? ReverseDottedParts(Name) + ".in-addr.arpa" : Name;
    // A server can only misread such a name; nothing is sent for it.
    if (!IsEncodableName(askedName))
        return false;
    MessageBuffer = BuildHeader() + BuildQuestion(askedName, QueryType);
    const std::string queryId = MessageBuffer.substr(0, 2);

    // A server whose name cannot be resolved can send nothing: fail now
    // rather than after the time-out.
    if (!UdpSocket->SetRemote(DnsServer, DomainService) || !UdpSocket->SendDatagram(MessageBuffer))
        return false;
    return ReceiveAnswer(queryId) && DecodeAnswer(MessageBuffer, askedName, QueryType, ResultCode, Results);
}

// Waits for the datagram from the server that carries QueryId; every other
// datagram is dropped and the wait goes on within the same time-out.
bool TDNSSend::ReceiveAnswer(const std::string& QueryId)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<std::int32_t>(ReplyTimeout, 0));
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !UdpSocket->CanRead(static_cast<int>(left)))
            return false;
        std::string datagram;
        std::string fromAddr;
        int fromPort = 0;
        if (!UdpSocket->ReceiveDatagram(datagram, fromAddr, fromPort)) {
            const int error = UdpSocket->LastError();
            if (error == EAGAIN || error == EINTR)
                continue;
            return false;
        }
        if (fromAddr != UdpSocket->RemoteAddr() || fromPort != UdpSocket->RemotePort())
            continue;
        // The server's empty datagram is its error report.
        if (datagram.empty())
            return false;
        if (datagram.compare(0, 2, QueryId) != 0)
            continue;
        MessageBuffer = std::move(datagram);
        return true;
    }
}
