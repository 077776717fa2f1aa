/*
 * Runs an HTTP server on top of a listening socket server that makes its client connections. Start
 * hands over the settings and handlers; each connection then gets its own copy of the site
 * settings, a place on the shared list of time limits and, with a TLS context, a handshake. What a
 * connection asks comes back through the Do methods, which fire the application's events. A
 * connection that settles on HTTP/2 gets a session, whose streams are fed back to the same socket
 * server as connections of their own.
 */
#include "server/HttpServer.h"

#include <algorithm>
#include <climits>
#include <cstdio>

THttpServer::THttpServer(TComponent* AOwner, THttpConnectionClass AClientClass)
    : TComponent(AOwner), ClientClass(std::move(AClientClass)), FSocketServer(new TWSocketServer(this))
{
}

THttpServer::~THttpServer()
{
    // The sessions refer to their connections, so they go before the socket server that manages
    // those.
    FHttp2Sessions.clear();
    delete FSocketServer;
}

// Forgets a socket server that is removed from elsewhere, so that Stop does not touch it and Start
// makes a new one.
void THttpServer::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSocketServer)
        FSocketServer = nullptr;
}

std::string THttpServer::SrcVersion() const
{
    char text[16];
    // Gives "1.06": the second number is padded to two digits.
    std::snprintf(text, sizeof text, "%d.%02d", 1, 6);
    return text;
}

void THttpServer::SetPort(const std::string& Value)
{
    if (Value == FPort)
        return;
    FPort = Value;
    // Takes effect at once on a running server; otherwise the value waits for the next Start.
    if (Listening())
        Restart();
}

void THttpServer::SetAddr(const std::string& Value)
{
    if (Value == FAddr)
        return;
    FAddr = Value;
    if (Listening())
        Restart();
}

// Only the listening socket: open connections outlive a new port or address.
void THttpServer::Restart()
{
    // Start returns early while the socket listens, so without this Close the new port or address
    // would not be taken up.
    FSocketServer->Close();
    Start();
}

void THttpServer::Start()
{
    if (!FSocketServer)
        FSocketServer = new TWSocketServer(this);
    if (FSocketServer->State() == wsListening)
        return;
    FSocketServer->ClientClass = ClientClass;
    FSocketServer->OnClientCreate = Bind(this, &THttpServer::SocketServerClientCreate);
    FSocketServer->OnClientConnect = Bind(this, &THttpServer::SocketServerClientConnect);
    FSocketServer->OnClientDisconnect = Bind(this, &THttpServer::SocketServerClientDisconnect);
    FSocketServer->OnSessionClosed = Bind(this, &THttpServer::SocketServerSessionClosed);
    FSocketServer->OnChangeState = Bind(this, &THttpServer::SocketServerChangeState);
    FSocketServer->OnConnectionParked = [this](TObject*) { Fire(OnConnectionParked, this); };
    FSocketServer->ClientsOnFirstData = true;
    // Given as a function, so that Timeout is read at each call and not fixed when listening
    // starts.
    FSocketServer->FirstDataWaitMs = [this] { return TimeLimitMs(); };
    FSocketServer->Banner.clear();
    FSocketServer->Proto = "tcp";
    FSocketServer->Port = FPort;
    FSocketServer->Addr = FAddr;
    FSocketServer->Listen();
}

void THttpServer::Stop()
{
    if (!FSocketServer)
        return;
    FSocketServer->Close();
    // Parked connections are not clients yet; they are made so here for the loop below to reach
    // them too. The listening socket is closed before that, so that no new ones join.
    FSocketServer->MakeParkedClients();
    // Counts down so that the indexes still to come stay valid if an abort shortens the list. One
    // that throws must not keep the rest from being aborted.
    for (int i = FSocketServer->ClientCount() - 1; i >= 0; --i) {
        try {
            FSocketServer->GetClient(i)->Abort();
        } catch (const std::exception&) {
        }
    }
}

void THttpServer::SocketServerClientCreate(TObject*, TWSocketClient* Client)
{
    Client->LingerOnOff = LingerOnOff;
    Client->LingerTimeout = LingerTimeout;
}

void THttpServer::SocketServerClientConnect(TObject*, TWSocketClient* Client, std::uint16_t Error)
{
    // The server's class of clients makes HTTP connections only.
    auto* connection = static_cast<THttpConnection*>(Client);
    connection->SetLineMode(true);
    connection->LineEdit = false;
    // Lines end at the LF alone because THttpRequest::TakeLine removes a CR before it; clients
    // that send either form are read.
    connection->LineEnd = "\n";
    connection->DocDir = DocDir;
    connection->DefaultDoc = DefaultDoc;
    connection->ExtraHeaderLines = ExtraHeaderLines;
    // Only a pointer is passed: the log stays the server's and must outlive the connection's use
    // of it.
    connection->AccessLog = FAccessLog.get();
    connection->Persistent = PersistentConnections;
    connection->ListFolders = ListFolders;
    connection->Unlisted = Unlisted;
    connection->OnGetDocument = [this, connection](TObject*, THttpGetFlag& Flags) {
        DoGetDocument(connection, Flags);
    };
    connection->OnHeadDocument = [this, connection](TObject*, THttpGetFlag& Flags) {
        DoHeadDocument(connection, Flags);
    };
    connection->OnPostDocument = [this, connection](TObject*, THttpGetFlag& Flags) {
        DoPostDocument(connection, Flags);
    };
    connection->OnPostedData = [this, connection](TObject*, std::uint16_t E) { DoPostedData(connection, E); };
    // The span belongs to the shared list, not to this connection, so a Timeout changed since the
    // last accept is taken up here.
    FTimeLimits.SpanMs = TimeLimitMs();
    // The handshake counts as part of the header block, and so does the
    // wait for its first byte.
    connection->LimitTime(FTimeLimits, connection->AcceptedAt());
    // An HTTP/2 stream already travels inside its connection's TLS, so it must not start a
    // handshake of its own.
    if (TlsContext && !FServingStream) {
        // Set before the handshake starts, so that its end cannot be missed. "h2" is the protocol
        // name that TLS negotiation uses for HTTP/2.
        connection->OnTlsDone = [this, connection](TObject*, std::uint16_t TlsError) {
            if (TlsError == 0 && connection->TlsProtocol() == "h2")
                StartHttp2(connection);
        };
        connection->StartTlsServer(*TlsContext);
    }
    // Comes last, so that the application finds the connection fully set up and can still change
    // its settings.
    DoClientConnect(connection, Error);
}

void THttpServer::StartHttp2(THttpConnection* Connection)
{
    // The second function lets the session renew the time limit of the connection that carries it.
    FHttp2Sessions[Connection] = std::make_unique<THttp2Session>(
        *Connection, [this](const TAcceptedConnection& Accepted) { ServeStream(Accepted); },
        [this, Connection] { FTimeLimits.Renew(*Connection); });
}

void THttpServer::ServeStream(const TAcceptedConnection& Accepted)
{
    // Clears the flag when the call ends, by an exception too; left set, it would make later TLS
    // connections skip their handshake.
    struct TServing {
        bool& Flag;
        ~TServing() { Flag = false; }
    } serving{FServingStream};
    FServingStream = true;
    FSocketServer->TakeConnection(Accepted);
}

int THttpServer::TimeLimitMs() const
{
    // Seconds to milliseconds: 30 gives 30000, zero or less gives 0. The cap of 2147483 seconds
    // keeps the product within an int.
    return Timeout > 0 ? std::min(Timeout, INT_MAX / 1000) * 1000 : 0;
}

// Aborted without an answer: whatever it was waiting for has not come in time.
void THttpServer::TimeLimitPassed(TDeadlineList::TEntry& Entry)
{
    auto& connection = static_cast<THttpConnection&>(Entry);
    if (connection.State() != wsConnected)
        return;
    // An idle connection kept for the client's next request ends as a
    // client expects it to: in good order, and as no fault.
    if (connection.WaitingForNextRequest()) {
        connection.Close();
        return;
    }
    // A connection with an HTTP/2 session is left to that session: neither the application's event
    // nor the abort below happens here.
    auto session = FHttp2Sessions.find(&connection);
    if (session != FHttp2Sessions.end()) {
        session->second->TimeLimitPassed();
        return;
    }
    // The connection is aborted even when the application's handler throws, and is used again
    // after the event, so the handler must not destroy it.
    try {
        DoTimeLimitPassed(&connection);
    } catch (const std::exception&) {
        connection.Abort();
        throw;
    }
    connection.Abort();
}

void THttpServer::SocketServerClientDisconnect(TObject*, TWSocketClient* Client, std::uint16_t Error)
{
    // Goes first, while the connection still exists; an entry left behind would hold a dangling
    // key. Without a session, erase does nothing.
    FHttp2Sessions.erase(static_cast<THttpConnection*>(Client));
    DoClientDisconnect(static_cast<THttpConnection*>(Client), Error);
}

void THttpServer::SocketServerSessionClosed(TObject*, std::uint16_t)
{
    // Tells of the listening socket's end only; client connections may still be open.
    DoServerStopped();
}

void THttpServer::SocketServerChangeState(TObject*, TSocketState, TSocketState NewState)
{
    // The start is reported from the state change, so other states on the way to listening fire
    // nothing.
    if (NewState == wsListening)
        DoServerStarted();
}

void THttpServer::DoServerStarted()
{
    Fire(OnServerStarted, this);
}

void THttpServer::DoServerStopped()
{
    Fire(OnServerStopped, this);
}

void THttpServer::DoClientConnect(THttpConnection* Client, std::uint16_t Error)
{
    Fire(OnClientConnect, this, Client, Error);
}

void THttpServer::DoClientDisconnect(THttpConnection* Client, std::uint16_t Error)
{
    Fire(OnClientDisconnect, this, Client, Error);
}

void THttpServer::DoGetDocument(THttpConnection* Client, THttpGetFlag& Flags)
{
    // Flags is passed on by reference: what the handler sets is what the connection goes by when
    // it answers.
    Fire(OnGetDocument, this, Client, Flags);
}

void THttpServer::DoHeadDocument(THttpConnection* Client, THttpGetFlag& Flags)
{
    Fire(OnHeadDocument, this, Client, Flags);
}

void THttpServer::DoPostDocument(THttpConnection* Client, THttpGetFlag& Flags)
{
    Fire(OnPostDocument, this, Client, Flags);
}

void THttpServer::DoPostedData(THttpConnection* Client, std::uint16_t Error)
{
    Fire(OnPostedData, this, Client, Error);
}

void THttpServer::DoTimeLimitPassed(THttpConnection* Client)
{
    Fire(OnTimeLimitPassed, this, Client);
}
