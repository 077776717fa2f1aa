#pragma once
// The listening server: accepts connections, keeps the list of live clients
// and destroys each client from its own message once the client has ended.

#include "platform/loop/DeadlineList.h"
#include "platform/net/WSocket.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCustomWSocketServer;

// The listening server's messages to its window (a socket's).
enum TServerMessage : unsigned {
    WM_CLIENT_ENDED = WM_USER + 30,
    WM_SERVER_END,
    WM_SERVER_LAST = WM_USER + 39,
};


class TWSocketClient : public TWSocket {
public:
    explicit TWSocketClient(TComponent* AOwner = nullptr);

    std::string Banner;
    TCustomWSocketServer* Server = nullptr;

    virtual void SendBanner();
    void Dup(const TAcceptedConnection& Connection) override;
    std::string PeerAddr() const override { return FPeerAddrCopy; }
    std::string PeerPort() const override { return FPeerPortCopy; }
    bool ClosedNotified() const { return FClosedNotified; }
    // When its connection was accepted (GetTickCount64).
    std::int64_t AcceptedAt() const { return FAcceptedAt; }

protected:
    void TriggerSessionClosed(std::uint16_t Error) override;
    void HandlersReturned() override;

private:
    friend class TCustomWSocketServer;
    std::string FPeerAddrCopy;
    std::string FPeerPortCopy;
    std::int64_t FAcceptedAt = 0;
    bool FClosedNotified = false;
    bool FEndDeferred = false; // ended while one of its handlers was running
};

// The class of the client objects a server creates.
using TWSocketClientClass = std::function<TWSocketClient*(TComponent* Owner)>;

// The class T as a maker of its objects, usable wherever a base class of
// T is expected.
template <typename T>
std::function<T*(TComponent* Owner)> ClientClassOf()
{
    return [](TComponent* Owner) { return new T(Owner); };
}

using TWSocketClientCreateEvent = TEvent<TObject* /*Sender*/, TWSocketClient* /*Client*/>;
using TWSocketClientConnectEvent = TEvent<TObject*, TWSocketClient*, std::uint16_t /*Error*/>;

class TCustomWSocketServer : public TWSocket {
public:
    explicit TCustomWSocketServer(TComponent* AOwner = nullptr);
    ~TCustomWSocketServer() override;

    std::string Banner = "Welcome to TcpSrv";
    std::string BannerToBusy = "Sorry, too many clients";
    TWSocketClientClass ClientClass = ClientClassOf<TWSocketClient>();
    // The clients made so far.
    int AcceptCount() const { return FAcceptCount; }
    int MaxClients = 0;
    // A connection that has sent nothing when it is accepted is parked: it
    // has no client until its first byte, its end or its wait's limit, when
    // the client is made and connected as it would have been at the accept.
    // For servers without a banner.
    bool ClientsOnFirstData = false;
    // Milliseconds a parked connection may wait, from its accept; asked at
    // each parking (none, or 0 or less: no limit).
    std::function<int()> FirstDataWaitMs;

    TWSocketClientCreateEvent OnClientCreate;
    TWSocketClientConnectEvent OnClientConnect;
    TWSocketClientConnectEvent OnClientDisconnect;
    TNotifyEvent OnConnectionParked;

    virtual int ClientCount() const { return static_cast<int>(FClientList.size()); }
    virtual TWSocketClient* GetClient(int Index) const;
    // The clients and the parked connections.
    int ConnectionCount() const { return ClientCount() + static_cast<int>(FParked.size()); }
    // Every parked connection becomes a client now, to be ended as one.
    void MakeParkedClients();
    // A connection made elsewhere becomes a client as an accepted one does.
    void TakeConnection(const TAcceptedConnection& Accepted);

protected:
    virtual void DoClientCreate(TWSocketClient* Client);
    virtual void DoClientConnect(TWSocketClient* Client, std::uint16_t Error);
    virtual void DoClientDisconnect(TWSocketClient* Client, std::uint16_t Error);
    void WndProc(TMessage& Msg) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void TriggerSessionAvailable(std::uint16_t Error) override;

private:
    struct TParkedConnection;

    void ClientEnded(TWSocketClient* Client);
    bool IsListed(const TWSocketClient* Client) const;
    bool AcceptOne(TAcceptedConnection& Accepted);
    TWSocketClient* NewClient();
    void ConnectClient(TWSocketClient* Client, const TAcceptedConnection& Accepted);
    void AcceptOnFirstData();
    void Park(const TAcceptedConnection& Accepted);
    void ParkedReadable(TParkedConnection& Parked);
    void Unpark(TParkedConnection& Parked, TAcceptedConnection Accepted);

    std::vector<TWSocketClient*> FClientList;
    std::vector<std::unique_ptr<TParkedConnection>> FParked;
    TDeadlineList FParkedLimits;
    int FAcceptCount = 0;
};

class TWSocketServer : public TCustomWSocketServer {
public:
    using TCustomWSocketServer::TCustomWSocketServer;
};
