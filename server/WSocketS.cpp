#include "server/WSocketS.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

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

TCustomWSocketServer::TCustomWSocketServer(TComponent* AOwner) : TWSocket(AOwner) {}

TCustomWSocketServer::~TCustomWSocketServer()
{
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
    ++FAcceptCount;
    TWSocketClient* client = ClientClass(this);
    FClientList.push_back(client);
    DoClientCreate(client);
    client->Name = Name + "Client" + std::to_string(FAcceptCount);
    client->Banner = Banner;
    client->Server = this;
    TAcceptedConnection accepted;
    try {
        accepted = Accept();
    } catch (const ESocketException& E) {
        if (!IsTransientAcceptError(E.ErrorCode))
            throw;
        // That one connection is lost; the server goes on listening.
        client->Server = nullptr;
        delete client;
        return;
    }
    try {
        client->Dup(accepted);
        DoClientConnect(client, Error);
    } catch (...) {
        // A client left half prepared must not be served: it ends like any
        // other, and the error goes on to the listening socket.
        if (IsListed(client))
            client->Abort();
        throw;
    }
    if (!IsListed(client) || client->State() != wsConnected)
        return;
    if (MaxClients > 0 && ClientCount() > MaxClients) {
        client->Banner = BannerToBusy;
        client->SendBanner();
        client->Close();
    } else {
        client->SendBanner();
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
