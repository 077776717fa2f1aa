/*
 * Asks a router over PCP to let TCP connections in to an IPv6 address of this PC, and to stop
 * doing so. Open and Close both build a request through Send; Resend repeats it on a timer until
 * Answered sees a matching reply or the tries run out, and Finish then hands the result to the
 * caller's callback, with an empty text for success. One request is under way at a time, and a new
 * one silently drops the one before, callback included. Pinholes that the router granted are
 * remembered by port with their nonce, because renewing or deleting one needs the same nonce
 * again.
 */
#include "tracking/PortMapperPcp.h"

#include "platform/loop/DescriptorWatch.h"
#include "platform/net/WSocket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int PcpPort = 5351;
constexpr unsigned char PcpVersion = 2;
constexpr unsigned char OpcodeMap = 1;
constexpr unsigned char ResponseBit = 0x80;
constexpr unsigned char ProtocolTcp = 6;
// The fields Send writes add up to these sizes: 1 + 1 + 2 + 4 + 16 = 24 for the header, and 12 + 1
// + 3 + 2 + 2 + 16 = 36 for the mapping, 60 bytes in all.
constexpr std::size_t HeaderSize = 24;
constexpr std::size_t MapSize = 36;
// Sent again after these many milliseconds, then given up after the last.
constexpr int ResendMs[] = {1000, 2000, 4000};

std::string ResultText(int Code)
{
    static const char* const Names[] = {"",
                                        "UNSUPP_VERSION",
                                        "NOT_AUTHORIZED",
                                        "MALFORMED_REQUEST",
                                        "UNSUPP_OPCODE",
                                        "UNSUPP_OPTION",
                                        "MALFORMED_OPTION",
                                        "NETWORK_FAILURE",
                                        "NO_RESOURCES",
                                        "UNSUPP_PROTOCOL",
                                        "USER_EX_QUOTA",
                                        "CANNOT_PROVIDE_EXTERNAL",
                                        "ADDRESS_MISMATCH",
                                        "EXCESSIVE_REMOTE_PEERS"};
    // Codes outside the table keep their number alone: 2 gives "PCP: 2 NOT_AUTHORIZED", 14 gives
    // "PCP: 14".
    std::string name = Code > 0 && Code < static_cast<int>(std::size(Names)) ? Names[Code] : "";
    return "PCP: " + std::to_string(Code) + (name.empty() ? "" : " " + name);
}

void PutU16(std::string& Out, int Value)
{
    // High byte first, as the network expects: port 443 (0x01BB) becomes 01 BB.
    Out += static_cast<char>((Value >> 8) & 0xFF);
    Out += static_cast<char>(Value & 0xFF);
}

void PutU32(std::string& Out, std::uint32_t Value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        Out += static_cast<char>((Value >> shift) & 0xFF);
}

// "2001:db8::1" or "fe80::1%lan0"; false when it is neither.
bool ParseAddress6(const std::string& Text, int Port, sockaddr_in6& Address)
{
    Address = {};
    Address.sin6_family = AF_INET6;
    Address.sin6_port = htons(static_cast<std::uint16_t>(Port));
    std::size_t zone = Text.find('%');
    if (zone != std::string::npos) {
        // A link-local address means something only together with its interface, so the zone name
        // is turned into an index; 0 means there is no such interface.
        Address.sin6_scope_id = if_nametoindex(Text.substr(zone + 1).c_str());
        if (Address.sin6_scope_id == 0)
            return false;
    }
    return inet_pton(AF_INET6, Text.substr(0, zone).c_str(), &Address.sin6_addr) == 1;
}

} // namespace

TPcpFirewall::TPcpFirewall()
    : FTimer([this] {
          if (FHasDeferred)
              Finish(FDeferred);
          else
              Resend();
      })
{
}

TPcpFirewall::~TPcpFirewall()
{
    // Sends nothing and calls no callback: pinholes still open at the router last until their
    // lease ends.
    CloseSocket();
}

void TPcpFirewall::Open(const std::string& Address, const std::string& Router6, int Port, int LeaseSeconds,
                        TDone Done)
{
    auto open = FPinholes.find(Port);
    TPinhole pinhole;
    // Same address and router: this is a renewal, and the known nonce lets the router see it as
    // the same mapping. Any other case draws a fresh nonce.
    if (open != FPinholes.end() && open->second.Address == Address && open->second.Router6 == Router6) {
        pinhole = open->second;
    } else {
        pinhole.Address = Address;
        pinhole.Router6 = Router6;
        if (getrandom(pinhole.Nonce.data(), pinhole.Nonce.size(), 0) != static_cast<ssize_t>(pinhole.Nonce.size())) {
            Cancel();
            FDone = std::move(Done);
            Defer(std::string("PCP: ") + std::strerror(errno));
            return;
        }
    }
    FOpening = true;
    Send(pinhole, Port, LeaseSeconds, std::move(Done));
}

void TPcpFirewall::Close(int Port, TDone Done)
{
    auto open = FPinholes.find(Port);
    if (open == FPinholes.end()) {
        Cancel();
        FDone = std::move(Done);
        // Nothing is recorded for this port, so there is nothing to delete; that counts as success
        // and is still told from the loop.
        Defer("");
        return;
    }
    TPinhole pinhole = open->second;
    // Forgotten before the router answers, so a later Close of this port reports success without
    // asking again. The copy above is needed because erasing invalidates the iterator.
    FPinholes.erase(open);
    FOpening = false;
    // A lifetime of 0 with the same nonce deletes it.
    Send(pinhole, Port, 0, std::move(Done));
}

void TPcpFirewall::Cancel()
{
    CloseSocket();
    FDone = nullptr;
}

void TPcpFirewall::Send(const TPinhole& Pinhole, int Port, int LeaseSeconds, TDone Done)
{
    // Comes before FDone is set, since Cancel clears it.
    Cancel();
    FDone = std::move(Done);
    FPending = Pinhole;
    FNonce = Pinhole.Nonce;
    FPort = Port;
    FLease = LeaseSeconds;
    sockaddr_in6 local{};
    sockaddr_in6 router{};
    if (!ParseAddress6(Pinhole.Address, 0, local) || !ParseAddress6(Pinhole.Router6, PcpPort, router)) {
        Defer("PCP: the address " + Pinhole.Address + " or " + Pinhole.Router6 + " is not IPv6");
        return;
    }
    FSocket = socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The calls run in order and stop at the first failure, whose name ends up in step. Binding to
    // the pinhole's own address makes the datagram's source match the client address written into
    // the request.
    const char* step = FSocket < 0                                                                  ? "socket"
                       : bind(FSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0     ? "bind"
                       : connect(FSocket, reinterpret_cast<sockaddr*>(&router), sizeof router) != 0 ? "connect"
                                                                                                   : nullptr;
    if (step) {
        // Saved first, because closing the socket may change errno.
        int error = errno;
        CloseSocket();
        Defer("PCP: " + SocketErrorMessage(error, step));
        return;
    }
    try {
        FWatch = std::make_unique<TDescriptorWatch>(FSocket, [this] { Answered(); });
    } catch (const std::exception& E) {
        CloseSocket();
        Defer(std::string("PCP: ") + E.what());
        return;
    }
    // Built once and kept, so that each resend carries the same bytes and nonce. The port goes in
    // twice: as the internal port and as the external one wished for.
    FRequest.clear();
    FRequest += static_cast<char>(PcpVersion);
    FRequest += static_cast<char>(OpcodeMap);
    PutU16(FRequest, 0);
    PutU32(FRequest, static_cast<std::uint32_t>(LeaseSeconds));
    FRequest.append(reinterpret_cast<const char*>(&local.sin6_addr), sizeof local.sin6_addr);
    FRequest.append(reinterpret_cast<const char*>(FNonce.data()), FNonce.size());
    FRequest += static_cast<char>(ProtocolTcp);
    FRequest.append(3, '\0');
    PutU16(FRequest, Port);
    PutU16(FRequest, Port);
    FRequest.append(16, '\0');
    FResends = 0;
    Resend();
}

void TPcpFirewall::Resend()
{
    // The request goes out at 0, 1000 and 3000 ms; the timer's fourth call, at 7000 ms, finds
    // FResends at 3 and gives up.
    if (FResends >= static_cast<int>(std::size(ResendMs))) {
        Finish("PCP: the router did not answer");
        return;
    }
    // A lost datagram is sent again; a refusal shows on the socket.
    (void)send(FSocket, FRequest.data(), FRequest.size(), MSG_NOSIGNAL);
    FTimer.Start(ResendMs[FResends++]);
}

void TPcpFirewall::Answered()
{
    for (;;) {
        unsigned char answer[1100];
        ssize_t length = recv(FSocket, answer, sizeof answer, 0);
        if (length < 0 && errno == EINTR)
            continue;
        // The socket is connected, so a closed port on the router is reported here as an error,
        // and there is no need to wait for the resends to run out.
        if (length < 0 && errno == ECONNREFUSED) {
            Finish("PCP: no PCP server on the router");
            return;
        }
        // Usually just an empty queue: the watch or the resend timer brings the next step.
        if (length < 0)
            return;
        std::size_t size = static_cast<std::size_t>(length);
        // Stray or late datagrams are skipped and the loop reads on. An answer counts only if it
        // carries this request's nonce (from byte 24), protocol (byte 36) and internal port (bytes
        // 40 and 41).
        if (size < HeaderSize + MapSize || answer[0] != PcpVersion || answer[1] != (ResponseBit | OpcodeMap) ||
            std::memcmp(answer + HeaderSize, FNonce.data(), FNonce.size()) != 0 ||
            answer[HeaderSize + 12] != ProtocolTcp ||
            ((answer[HeaderSize + 16] << 8) | answer[HeaderSize + 17]) != FPort)
            continue;
        int result = answer[3];
        // Recorded before Finish, because the handler may at once open or close another pinhole. A
        // deletion leaves FOpening false and records nothing.
        if (result == 0 && FOpening)
            FPinholes[FPort] = FPending;
        Finish(result == 0 ? std::string() : ResultText(result));
        return;
    }
}

void TPcpFirewall::Finish(const std::string& Refusal)
{
    CloseSocket();
    FHasDeferred = false;
    // Moved out before the call, so that a handler that starts the next request can set its own
    // FDone.
    TDone done = std::move(FDone);
    FDone = nullptr;
    // The handler may let this object go.
    if (done)
        done(Refusal);
}

void TPcpFirewall::Defer(const std::string& Refusal)
{
    // Keeps the outcome for the timer, so that the callback does not run inside Open or Close.
    // CloseSocket discards a waiting outcome, so it has to be called before this and not after.
    FDeferred = Refusal;
    FHasDeferred = true;
    FTimer.Start(0);
}

void TPcpFirewall::CloseSocket()
{
    FTimer.Stop();
    FHasDeferred = false;
    FWatch.reset();
    if (FSocket >= 0)
        close(FSocket);
    FSocket = -1;
}
