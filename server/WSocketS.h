#pragma once
// The listening server: accepts connections, keeps the list of live clients
// and destroys each client from its own message once the client has ended.

#include "platform/WSocket.h"

#include <functional>
#include <string>
#include <vector>

class TCustomWSocketServer;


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

protected:
    void TriggerSessionClosed(std::uint16_t Error) override;
    void HandlersReturned() override;

private:
    friend class TCustomWSocketServer;
    std::string FPeerAddrCopy;
    std::string FPeerPortCopy;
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
    int AcceptCount() const { return FAcceptCount; }
    int MaxClients = 0;

    TWSocketClientCreateEvent OnClientCreate;
    TWSocketClientConnectEvent OnClientConnect;
    TWSocketClientConnectEvent OnClientDisconnect;

    virtual int ClientCount() const { return static_cast<int>(FClientList.size()); }
    virtual TWSocketClient* GetClient(int Index) const;

protected:
    virtual void DoClientCreate(TWSocketClient* Client);
    virtual void DoClientConnect(TWSocketClient* Client, std::uint16_t Error);
    virtual void DoClientDisconnect(TWSocketClient* Client, std::uint16_t Error);
    void WndProc(TMessage& Msg) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void TriggerSessionAvailable(std::uint16_t Error) override;

private:
    void ClientEnded(TWSocketClient* Client);
    bool IsListed(const TWSocketClient* Client) const;

    std::vector<TWSocketClient*> FClientList;
    int FAcceptCount = 0;
};

class TWSocketServer : public TCustomWSocketServer {
public:
    using TCustomWSocketServer::TCustomWSocketServer;
};
