#pragma once
// TUDPBlockSocket: an IPv4 UDP socket for one question and its answer,
// used as a blocking one: the caller waits for the answer, but the wait
// runs the thread's event loop, so everything else is served meanwhile.

#include <netinet/in.h>

#include <string>

class TUDPBlockSocket {
public:
    // Opens the socket; if that fails, every later call fails with LastError.
    TUDPBlockSocket();
    ~TUDPBlockSocket();
    TUDPBlockSocket(const TUDPBlockSocket&) = delete;
    TUDPBlockSocket& operator=(const TUDPBlockSocket&) = delete;

    // Makes Host:Service the peer datagrams go to. A dotted address is used
    // as is, a host name is resolved by the system's resolver and its first
    // IPv4 address taken; Service is a service name or a port number.
    bool SetRemote(const std::string& Host, const std::string& Service);
    const std::string& RemoteAddr() const { return FRemoteAddr; }
    int RemotePort() const { return FRemotePort; }

    // Sends Data to the peer as one datagram.
    bool SendDatagram(const std::string& Data);

    // True once a datagram or an error waits to be read; false when
    // TimeoutMs passes first (LastError ETIMEDOUT) or the application is
    // ending (EINTR). Runs the event loop while it waits.
    bool CanRead(int TimeoutMs);

    // Reads one whole datagram and the address and port it came from.
    // Never blocks: with nothing to read it fails with LastError EAGAIN.
    bool ReceiveDatagram(std::string& Data, std::string& FromAddr, int& FromPort);

    // errno of the last failed call, WSAHOST_NOT_FOUND for a name that
    // could not be resolved, 0 after a call that succeeded.
    int LastError() const { return FLastError; }
    // The descriptor, for a wait on the loop's own watch; -1 when not open.
    int Handle() const { return FHandle; }

private:
    bool Fail(int ErrorCode);
    int TakeQueuedErrors();

    int FHandle = -1;
    int FLastError = 0;
    sockaddr_in FRemote{};
    bool FHasRemote = false;
    std::string FRemoteAddr;
    int FRemotePort = 0;
};
