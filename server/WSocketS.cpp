#include "server/WSocketS.h"

#include "platform/loop/HandleWatch.h"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// What the first look at a connection takes at most; the rest waits in the
// system for its client.
constexpr std::size_t FirstLookBlock = 65536;

// Accept failures that concern one waiting connection, not the server.
bool IsTransientAcceptError(int Error)
{
    return Error == EMFILE || Error == ENFILE || Error == ENOBUFS || Error == ENOMEM ||
           Error == ECONNABORTED || Error == EAGAIN || Error == EWOULDBLOCK || Error == EINTR ||
           Error == EPROTO || Error == EPERM;
}

} // namespace

TWSocketClient::TWSocketClient(TComponent* AOwner) : TWSocket(AOwner) {}

void TWSocketClient::SendBanner()
{
    if (!Banner.empty())
        SendText(Banner + LineEnd);
}

void TWSocketClient::Dup(const TAcceptedConnection& Connection)
{
    FAcceptedAt = Connection.AcceptedAt;
    TWSocket::Dup(Connection);
    FPeerAddrCopy = TWSocket::PeerAddr();
    FPeerPortCopy = TWSocket::PeerPort();
}

void TWSocketClient::TriggerSessionClosed(std::uint16_t Error)
{
    if (FClosedNotified)
        return;
    FClosedNotified = true;
    if (Server)
        PostMessage(Server->Handle(), WM_CLIENT_ENDED, 0, reinterpret_cast<LPARAM>(this));
    TWSocket::TriggerSessionClosed(Error);
}

void TWSocketClient::HandlersReturned()
{
    if (FEndDeferred && Server) {
        FEndDeferred = false;
        PostMessage(Server->Handle(), WM_CLIENT_ENDED, 0, reinterpret_cast<LPARAM>(this));
    }
}

// A connection without a client: its descriptor, its watch and its
// deadline, no more.
struct TCustomWSocketServer::TParkedConnection final : THandleWatch, TDeadlineList::TEntry {
    TParkedConnection(TCustomWSocketServer& AServer, const TAcceptedConnection& Accepted)
        : Server(AServer), AcceptedAt(Accepted.AcceptedAt), Handle(Accepted.Handle)
    {
        std::memcpy(&Peer, &Accepted.Peer, sizeof Peer);
    }
    ~TParkedConnection() override
    {
        if (Handle < 0)
            return;
        Forget(); // the close takes it out of the set
        CloseUntaken(Handle);
    }
    TParkedConnection(const TParkedConnection&) = delete;
    TParkedConnection& operator=(const TParkedConnection&) = delete;

    // The connection as it was accepted, its watch going with it.
    TAcceptedConnection Accepted()
    {
        TAcceptedConnection accepted;
        accepted.Handle = Handle;
        std::memcpy(&accepted.Peer, &Peer, sizeof Peer);
        accepted.AcceptedAt = AcceptedAt;
        accepted.Watch = this;
        return accepted;
    }

    void Readable() override { Server.ParkedReadable(*this); }
    void Writable() override {}

    TCustomWSocketServer& Server;
    std::int64_t AcceptedAt;
    sockaddr_in6 Peer{}; // an IPv4 peer's address fits as well
    int Handle;          // -1 once a client has it
    std::uint32_t Index = 0; // its place among the parked
};

TCustomWSocketServer::TCustomWSocketServer(TComponent* AOwner)
    : TWSocket(AOwner),
      FParkedLimits([this](TDeadlineList::TEntry& Entry) {
          auto& parked = static_cast<TParkedConnection&>(Entry);
          Unpark(parked, parked.Accepted());
      })
{
}

TCustomWSocketServer::~TCustomWSocketServer()
{
    FParked.clear();
    while (!FClientList.empty()) {
        TWSocketClient* last = FClientList.back();
        delete last; // takes itself out of the list
    }
}

TWSocketClient* TCustomWSocketServer::GetClient(int Index) const
{
    if (Index < 0 || Index >= ClientCount())
        return nullptr;
    return FClientList[static_cast<std::size_t>(Index)];
}

bool TCustomWSocketServer::IsListed(const TWSocketClient* Client) const
{
    // From the newest: a short request's client is near the end, behind
    // every connection that lies idle.
    return std::find(FClientList.rbegin(), FClientList.rend(), Client) != FClientList.rend();
}

void TCustomWSocketServer::DoClientCreate(TWSocketClient* Client)
{
    Fire(OnClientCreate, this, Client);
}

void TCustomWSocketServer::DoClientConnect(TWSocketClient* Client, std::uint16_t Error)
{
    Fire(OnClientConnect, this, Client, Error);
}

void TCustomWSocketServer::DoClientDisconnect(TWSocketClient* Client, std::uint16_t Error)
{
    Fire(OnClientDisconnect, this, Client, Error);
}

// Clients are entered explicitly once created (a base constructor cannot
// tell a client from any other component) and leave when destroyed.
void TCustomWSocketServer::Notification(TComponent* AComponent, TOperation Operation)
{
    TWSocket::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    auto it = std::find(FClientList.rbegin(), FClientList.rend(), AComponent);
    if (it != FClientList.rend())
        FClientList.erase(std::next(it).base());
}

void TCustomWSocketServer::TriggerSessionAvailable(std::uint16_t Error)
{
    TWSocket::TriggerSessionAvailable(Error);
    if (Error != 0)
        return;
    if (ClientsOnFirstData) {
        AcceptOnFirstData();
        return;
    }
    TWSocketClient* client = NewClient();
    TAcceptedConnection accepted;
    if (!AcceptOne(accepted)) {
        client->Server = nullptr;
        delete client;
        return;
    }
    ConnectClient(client, accepted);
}

// False when that one connection is lost: the server goes on listening.
bool TCustomWSocketServer::AcceptOne(TAcceptedConnection& Accepted)
{
    try {
        Accepted = Accept();
        return true;
    } catch (const ESocketException& E) {
        if (!IsTransientAcceptError(E.ErrorCode))
            throw;
        return false;
    }
}

TWSocketClient* TCustomWSocketServer::NewClient()
{
    ++FAcceptCount;
    TWSocketClient* client = ClientClass(this);
    FClientList.push_back(client);
    DoClientCreate(client);
    client->Name = Name + "Client" + std::to_string(FAcceptCount);
    client->Banner = Banner;
    client->Server = this;
    return client;
}

void TCustomWSocketServer::ConnectClient(TWSocketClient* Client, const TAcceptedConnection& Accepted)
{
    try {
        Client->Dup(Accepted);
        DoClientConnect(Client, 0);
    } catch (...) {
        // A client left half prepared must not be served: it ends like any
        // other, and the error goes on to the listening socket.
        if (IsListed(Client))
            Client->Abort();
        throw;
    }
    if (!IsListed(Client) || Client->State() != wsConnected)
        return;
    if (MaxClients > 0 && ClientCount() > MaxClients) {
        Client->Banner = BannerToBusy;
        Client->SendBanner();
        Client->Close();
    } else {
        Client->SendBanner();
    }
}

// The client is made only once the connection has something for it.
void TCustomWSocketServer::AcceptOnFirstData()
{
    TAcceptedConnection accepted;
    if (!AcceptOne(accepted))
        return;
    char block[FirstLookBlock];
    if (!LookAtFirstData(accepted, block, sizeof block)) {
        Park(accepted);
        return;
    }
    TWSocketClient* client;
    try {
        client = NewClient();
    } catch (...) {
        CloseUntaken(accepted.Handle);
        throw;
    }
    ConnectClient(client, accepted);
}

void TCustomWSocketServer::TakeConnection(const TAcceptedConnection& Accepted)
{
    TWSocketClient* client;
    try {
        client = NewClient();
    } catch (...) {
        CloseUntaken(Accepted.Handle);
        throw;
    }
    ConnectClient(client, Accepted);
}

void TCustomWSocketServer::Park(const TAcceptedConnection& Accepted)
{
    auto parked = std::make_unique<TParkedConnection>(*this, Accepted);
    parked->Watch(Accepted.Handle);
    parked->Index = static_cast<std::uint32_t>(FParked.size());
    FParkedLimits.SpanMs = FirstDataWaitMs ? FirstDataWaitMs() : 0;
    FParkedLimits.RenewFrom(*parked, Accepted.AcceptedAt);
    FParked.push_back(std::move(parked));
    Fire(OnConnectionParked, this);
}

void TCustomWSocketServer::ParkedReadable(TParkedConnection& Parked)
{
    char block[FirstLookBlock];
    TAcceptedConnection accepted = Parked.Accepted();
    if (LookAtFirstData(accepted, block, sizeof block))
        Unpark(Parked, accepted);
}

// The connection leaves the parked ones and becomes a client in an accept
// step of its own.
void TCustomWSocketServer::Unpark(TParkedConnection& Parked, TAcceptedConnection Accepted)
{
    TDeadlineList::Remove(Parked);
    std::unique_ptr<TParkedConnection> owned = std::move(FParked[Parked.Index]);
    if (Parked.Index + 1 < FParked.size()) {
        FParked[Parked.Index] = std::move(FParked.back());
        FParked[Parked.Index]->Index = Parked.Index;
    }
    FParked.pop_back();
    RunAcceptStep([&] {
        TWSocketClient* client = NewClient(); // until it has the connection, the parked one closes it
        owned->Handle = -1;
        TakeInAcceptStep(Accepted);
        ConnectClient(client, Accepted);
    });
}

void TCustomWSocketServer::MakeParkedClients()
{
    const HWND self = Handle();
    while (!FParked.empty()) {
        Unpark(*FParked.back(), FParked.back()->Accepted());
        if (!WindowExists(self))
            return;
    }
}

void TCustomWSocketServer::WndProc(TMessage& Msg)
{
    if (Msg.Msg != WM_CLIENT_ENDED) {
        TWSocket::WndProc(Msg);
        return;
    }
    auto* client = reinterpret_cast<TWSocketClient*>(Msg.LParam);
    if (!IsListed(client))
        return;
    ClientEnded(client);
}

void TCustomWSocketServer::ClientEnded(TWSocketClient* Client)
{
    if (Client->InHandler()) {
        // Its handler is still on the stack (a nested pump): it is reported
        // and destroyed once that handler has returned.
        Client->FEndDeferred = true;
        return;
    }
    struct TDestroyClient {
        TWSocketClient* Client;
        ~TDestroyClient() { delete Client; }
    } destroy{Client};
    DoClientDisconnect(Client, 0);
}
