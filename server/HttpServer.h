#pragma once
// The HTTP server component: settings, the listening server, and the events
// of the server and of every connection relayed to the application.

#include "platform/net/TlsContext.h"
#include "server/Http2Session.h"
#include "server/HttpConnection.h"
#include "server/WSocketS.h"

#include <map>
#include <memory>
#include <string>

// Every client of the server is an HTTP connection, and its events say so.
using THttpConnectionClass = std::function<THttpConnection*(TComponent* Owner)>;
using THttpConnectEvent = TEvent<TObject* /*Sender*/, THttpConnection* /*Client*/, std::uint16_t /*Error*/>;
using THttpGetEvent = TEvent<TObject*, THttpConnection*, THttpGetFlag& /*Flags*/>;
using THttpPostedDataEvent = TEvent<TObject*, THttpConnection*, std::uint16_t>;
using THttpClientEvent = TEvent<TObject* /*Sender*/, THttpConnection* /*Client*/>;

class THttpServer : public TComponent {
public:
    explicit THttpServer(TComponent* AOwner = nullptr, THttpConnectionClass AClientClass = ClientClassOf<THttpConnection>());
    ~THttpServer() override;

    TWSocketServer* SocketServer() const { return FSocketServer; }
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& Value);
    const std::string& Addr() const { return FAddr; }
    void SetAddr(const std::string& Value);
    THttpConnectionClass ClientClass;
    std::string DocDir = "c:\\wwwroot";
    std::string DefaultDoc = "index.html";
    TSocketLingerOnOff LingerOnOff = wsLingerNoSet;
    int LingerTimeout = 0;
    // Seconds a connection may spend on its header block, or wait for a
    // body byte or for the client to take a piece of the answer; 0: no limit.
    static constexpr int DefaultTimeout = 60;
    int Timeout = DefaultTimeout;
    // Connections may carry more than one request (see THttpConnection).
    bool PersistentConnections = false;
    // Folders are listed, and their addresses without the final '/' sent
    // there, for connections accepted from then on (see THttpConnection).
    bool ListFolders = false;
    TUnlistedTest Unlisted;
    // When set, every connection accepted from then on speaks TLS with it
    // (a new pair serves new connections; open ones keep theirs).
    std::shared_ptr<const TTlsServerContext> TlsContext;
    // Header lines (each ending in CR LF) that every answer of a connection
    // accepted from then on carries.
    std::string ExtraHeaderLines;
    std::string SrcVersion() const;
    // Every answer of every connection is noted here once it has a file.
    TAccessLog& AccessLog() { return *FAccessLog; }
    // From now on this server's answers are noted in Other's log.
    void ShareAccessLog(const THttpServer& Other) { FAccessLog = Other.FAccessLog; }

    TNotifyEvent OnServerStarted;
    TNotifyEvent OnServerStopped;
    THttpConnectEvent OnClientConnect;
    THttpConnectEvent OnClientDisconnect;
    THttpGetEvent OnGetDocument;
    THttpGetEvent OnHeadDocument;
    THttpGetEvent OnPostDocument;
    THttpPostedDataEvent OnPostedData;
    // A connection's time limit has passed; it is aborted right after.
    THttpClientEvent OnTimeLimitPassed;
    // A connection was accepted that has sent nothing yet: it is counted,
    // and its client comes (with OnClientConnect) once it sends or ends.
    TNotifyEvent OnConnectionParked;

    virtual void Start();
    virtual void Stop();
    // Every open connection, those still without a client included.
    int ClientCount() const { return FSocketServer ? FSocketServer->ConnectionCount() : 0; }

protected:
    virtual void DoServerStarted();
    virtual void DoServerStopped();
    virtual void DoClientConnect(THttpConnection* Client, std::uint16_t Error);
    virtual void DoClientDisconnect(THttpConnection* Client, std::uint16_t Error);
    virtual void DoGetDocument(THttpConnection* Client, THttpGetFlag& Flags);
    virtual void DoHeadDocument(THttpConnection* Client, THttpGetFlag& Flags);
    virtual void DoPostDocument(THttpConnection* Client, THttpGetFlag& Flags);
    virtual void DoPostedData(THttpConnection* Client, std::uint16_t Error);
    virtual void DoTimeLimitPassed(THttpConnection* Client);
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void SocketServerClientCreate(TObject* Sender, TWSocketClient* Client);
    void SocketServerClientConnect(TObject* Sender, TWSocketClient* Client, std::uint16_t Error);
    void SocketServerClientDisconnect(TObject* Sender, TWSocketClient* Client, std::uint16_t Error);
    void SocketServerSessionClosed(TObject* Sender, std::uint16_t Error);
    void SocketServerChangeState(TObject* Sender, TSocketState OldState, TSocketState NewState);
    void Restart();
    void TimeLimitPassed(TDeadlineList::TEntry& Entry);
    int TimeLimitMs() const;
    // HTTP/2, when the handshake chose it: each stream becomes a connection
    // of this server, served as a plain one.
    void StartHttp2(THttpConnection* Connection);
    void ServeStream(const TAcceptedConnection& Accepted);
    bool Listening() const { return FSocketServer && FSocketServer->State() == wsListening; }

    TWSocketServer* FSocketServer = nullptr;
    std::string FPort = "80";
    std::string FAddr = "0.0.0.0";
    TDeadlineList FTimeLimits{[this](TDeadlineList::TEntry& Entry) { TimeLimitPassed(Entry); }};
    // Shared, so that a log outlives the connections of every server noting in it.
    std::shared_ptr<TAccessLog> FAccessLog = std::make_shared<TAccessLog>();
    std::map<THttpConnection*, std::unique_ptr<THttp2Session>> FHttp2Sessions;
    bool FServingStream = false; // the connection being made is a stream's
};
