#pragma once
// TWSocket: the asynchronous TCP socket. Non-blocking POSIX sockets watched
// by the event loop; every event reaches the socket on its own hidden window
// and is handled on the one thread. Knows nothing of any protocol above it.
//
// The socket's life is one phase; State() and TlsPhase() are read from it,
// and OnChangeState fires on each step that changes State().
//
//   phase          State()       step             next phase      when
//   Closed         wsClosed      BeginLookingUp   LookingUp       Connect to a host name
//                                BeginConnecting  Connecting      Connect to an address
//                                BecomeConnected  Connected       Dup of an accepted connection
//                                BeginListening   Listening       Listen
//   LookingUp      wsClosed      EndLookingUp     Closed          the answer came (an address found
//                                                                 goes on with BeginConnecting),
//                                                                 the lookup was cancelled, or the
//                                                                 caller's own DnsLookup took over
//                                any other step   as above        the lookup's answer is dropped
//   Connecting     wsConnecting  BecomeConnected  Connected       the connection is made
//                                EndSession       Closed          refused or failed
//   Connected      wsConnected   BeginHandshake   TlsHandshaking  StartTlsClient/Server, TlsOnConnect
//                                EndSession       Closed          Close, Abort, peer gone, failure
//   TlsHandshaking wsConnected   FinishHandshake  Connected       TLS established (tlsEstablished
//                                                                 from here to the end of the session)
//                                EndSession       Closed          the handshake failed, Close, Abort
//   Listening      wsListening   EndSession       Closed          Close, Abort
//
// TlsPhase(): tlsHandshaking in TlsHandshaking, tlsEstablished in Connected
// after a handshake, tlsNone otherwise. What TLS does to the bytes: during
// the handshake the session's bytes are the handshake's and what is given to
// Send waits; once established Send, Receive, line mode and the events carry
// the decrypted stream, and ShutdownSend and a clean close send close_notify
// first. Plain or protected, the bytes go through the session's transport
// (Transport.h), chosen when the session starts.
//
// Kept apart from the phase, as they combine with each other and with
// Connected (the sending side with TlsHandshaking too), each a part of its
// own (WSocketParts.h) that a new session resets:
//   the receiving side      what is held, whether the peer's sending has
//                           ended (cleanly or by an error; the session may
//                           still send), paused, another offer due;
//   the sending queue       the bytes and the file range still to go;
//   the sending side        open, shut down once what is queued has gone,
//                           shut down (ShutdownSend: a half-closed session
//                           goes on receiving); a close (CloseLater, or a
//                           peer gone while bytes are still to go) or a push
//                           waiting for the queue; OnDataSent on its way,
//                           one message at a time;
//   the lookup              the Connect's in LookingUp, or the caller's own
//                           DnsLookup in any phase;
//   the handler guard       the depth of this socket's handlers on the
//                           stack, with a close that waits for their end;
//                           it outlives sessions, as a handler may end one
//                           and start the next.

#include "platform/loop/Component.h"
#include "platform/loop/DescriptorError.h"
#include "platform/loop/Exception.h"
#include "platform/loop/Messages.h"
#include "platform/net/PlainTransport.h"
#include "platform/net/WSocketParts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>

class TTlsServerContext;
class TTlsTransport;

// The socket's own messages to its window. Classes built on the socket post
// theirs to the same window, each from a range of its own above
// WM_SOCKET_LAST (server/MessageRanges.cpp keeps the ranges apart).
enum TSocketMessage : unsigned {
    WM_SOCKET_FIRST = WM_USER + 1,
    WM_REOFFER_DATA = WM_USER + 2,
    WM_DATA_SENT,
    WM_CLOSE_DELAYED,
    WM_SOCKET_FAILED,
    WM_SOCKET_END,
    WM_SOCKET_LAST = WM_USER + 20,
};

enum TSocketState {
    wsInvalidState,
    wsOpened,
    wsBound,
    wsConnecting,
    wsConnected,
    wsAccepting,
    wsListening,
    wsClosed
};

enum TTlsPhase { tlsNone, tlsHandshaking, tlsEstablished };

enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };

// Error codes that are not errno values.
constexpr std::uint16_t WSAEINTR = 10004;          // lookup cancelled, connection lost
constexpr std::uint16_t WSAHOST_NOT_FOUND = 11001; // name lookup found nothing
constexpr std::uint16_t TLS_FAILED = 12001;        // handshake, certificate or TLS stream failed

using TSessionAvailable = TEvent<TObject* /*Sender*/, std::uint16_t /*Error*/>;
using TSessionConnected = TEvent<TObject*, std::uint16_t>;
using TSessionClosed = TEvent<TObject*, std::uint16_t>;
using TDataAvailable = TEvent<TObject*, std::uint16_t>;
using TDataSent = TEvent<TObject*, std::uint16_t>;
using TDnsLookupDone = TEvent<TObject*, std::uint16_t>;
using TChangeState = TEvent<TObject*, TSocketState /*OldState*/, TSocketState /*NewState*/>;
using TTlsDone = TEvent<TObject* /*Sender*/, std::uint16_t /*Error*/>;
using TBgExceptionEvent = TEvent<TObject*, const std::exception& /*E*/, bool& /*CanClose*/>;

// "Error " + code + " in function " + step, CR LF, description.
std::string SocketErrorMessage(int ErrorCode, const std::string& Step);
// The description of a socket error code (errno or one of the codes above).
std::string SocketErrorDesc(int ErrorCode);

class THandleWatch;
class TWSocket;

// An accept step under way on a listening socket: the socket that takes the
// first connection accepted in it is read at once once the step is over.
// Connections refer to it weakly: one taken after its step is read as any
// other.
struct TAcceptStep {
    TWSocket* Taker = nullptr;
};

// A connection taken from a listening socket, with its peer as accept told
// it (AF_UNSPEC: asked of the system when wanted).
struct TAcceptedConnection {
    int Handle = -1;
    sockaddr_storage Peer{};
    std::int64_t AcceptedAt = 0; // GetTickCount64() of the accept
    // What was read from it before a socket took it (LookAtFirstData): the
    // socket offers these first. An error means the peer has gone.
    std::string_view FirstBytes;
    int FirstError = 0;
    // Already watching Handle; the socket that takes it goes on with it.
    THandleWatch* Watch = nullptr;
    // The accept step it was taken in, if any.
    std::weak_ptr<TAcceptStep> Step;
};

// Reads what waits on Connection into Block as its first bytes; false when
// nothing waits yet (no byte, no end, no error).
bool LookAtFirstData(TAcceptedConnection& Connection, char* Block, std::size_t Size);
// Closes a connection no socket has taken.
void CloseUntaken(int Handle);

class TWSocket : public TComponent {
public:
    static constexpr int BufSize = 1460;
    static constexpr int DefaultLineLimit = 65536;

    explicit TWSocket(TComponent* AOwner = nullptr);
    ~TWSocket() override;

    // Settings.
    std::string Addr = "0.0.0.0";
    std::string Port;
    std::string Proto = "tcp";
    std::string LocalAddr = "0.0.0.0";
    std::string LocalPort = "0";
    std::string LineEnd = "\r\n";
    bool LineEdit = false;
    int LineLimit = DefaultLineLimit;
    TSocketLingerOnOff LingerOnOff = wsLingerNoSet;
    int LingerTimeout = 0;
    // Implicit TLS: Connect makes the TCP connection, then the client
    // handshake; OnSessionConnected fires once that has ended.
    bool TlsOnConnect = false;
    std::string TlsHostName; // the name the certificate must carry
    std::string TlsCaFile;   // extra trusted certificates (PEM), beside the system's

    bool LineMode() const { return FLineMode; }
    void SetLineMode(bool Value);

    TSocketState State() const { return StateOf(FPhase); }
    virtual std::string PeerAddr() const;
    virtual std::string PeerPort() const;
    std::string DnsResult() const { return FLookup.Result; }
    HWND Handle() const { return FWindow->Handle(); }
    int HSocket() const { return FHSocket; }
    // Bytes given to the socket and not yet written to the system.
    std::size_t BufferedByteCount() const { return FQueue.Count(); }

    // Listening and accepting.
    void Listen();
    TAcceptedConnection Accept();
    virtual void Dup(const TAcceptedConnection& Connection);

    // Connecting; Addr may be a host name, looked up first.
    void Connect();
    void DnsLookup(const std::string& HostName);
    void CancelDnsLookup();

    // Sending: Send appends and starts sending (with nothing to add it only
    // pushes what is queued); QueueText appends without sending.
    int Send(const void* Data, int Len);
    int SendText(const std::string& Text);
    void QueueText(std::string_view Text);
    // Appends Count bytes of the open file FileHandle from Offset, sent
    // after what is queued without passing through memory where the
    // connection allows it; the file must stay open until they have gone
    // (OnDataSent). Send with nothing to add starts them.
    void QueueFileRange(int FileHandle, std::int64_t Offset, std::size_t Count);
    // While a range longer than UnsentFloor goes, the system holds at most
    // the connection's bound of it unsent: UnsentFloor at first, doubled up
    // to UnsentCeiling each time the peer has taken all of it. A peer that
    // takes slowly keeps the floor, however large the system's buffer.
    static constexpr std::size_t UnsentFloor = 64 * 1024;
    static constexpr std::size_t UnsentCeiling = 4 * 1024 * 1024;

    // Receiving: held bytes (line mode) come before newly arrived ones.
    int Receive(void* Buffer, int BufferSize);
    std::string ReceiveText();

    void Close();
    void CloseLater();
    void Abort();
    // Ends the sending direction once the bytes given so far have gone out.
    void ShutdownSend();
    // Holds bytes back until whole segments can be sent; the end of the
    // sending pushes out what is held.
    void HoldPartialSegments();
    // Sends what is queued and lets its last partial segment leave as soon
    // as it has been handed over, without waiting for more: the end of an
    // answer on a connection that stays open.
    void PushQueued();
    bool SendShutDown() const { return FSending.Side != TSendSide::Open; }
    // True once the peer has ended its sending direction or the connection failed.
    bool PeerClosed() const { return FReceive.PeerClosed; }
    // Drops every received byte not yet read.
    void DiscardReceivedData();
    // While paused nothing more is taken from the system and nothing held
    // is offered, so a peer that sends ahead is held back by TCP itself;
    // resuming offers what is held from the loop.
    void PauseReceiving(bool Paused);
    bool ReceivingPaused() const { return FReceive.Paused; }

    static std::string LocalHostName();

    // TLS on a connected session with nothing queued to send. The client
    // verifies the peer's certificate against the system's store and
    // CaFile (when not empty) and checks HostName (a name or an address);
    // plain bytes received before the start are dropped. OnTlsDone reports
    // the outcome from the loop: 0 once verified and ready; otherwise
    // TlsErrorText() says why and the session has been closed.
    void StartTlsClient(const std::string& HostName, const std::string& CaFile);
    // The server's side, on an accepted session: the peer's name in messages
    // is its address.
    void StartTlsServer(const TTlsServerContext& Context);
    TTlsPhase TlsPhase() const;
    bool TlsActive() const { return FSecured != nullptr; }
    // The application protocol the handshake agreed on (ALPN); empty when none.
    std::string TlsProtocol() const;
    std::string TlsErrorText() const { return FTlsErrorText; }

    // Events.
    TSessionAvailable OnSessionAvailable;
    TSessionConnected OnSessionConnected;
    TDataAvailable OnDataAvailable;
    TDataSent OnDataSent;
    TSessionClosed OnSessionClosed;
    TChangeState OnChangeState;
    TDnsLookupDone OnDnsLookupDone;
    TBgExceptionEvent OnBgException;
    TTlsDone OnTlsDone;

    // True while one of this socket's handlers runs (nested pumps included).
    bool InHandler() const { return FGuard.Depth > 0; }

protected:
    // Messages of the hidden window; derived classes handle their own and
    // pass the rest on.
    virtual void WndProc(TMessage& Msg);
    virtual void TriggerSessionAvailable(std::uint16_t Error);
    virtual void TriggerSessionConnected(std::uint16_t Error);
    virtual void TriggerSessionClosed(std::uint16_t Error);
    virtual void TriggerDataAvailable(std::uint16_t Error);
    virtual void TriggerDataSent(std::uint16_t Error);
    virtual void TriggerChangeState(TSocketState OldState, TSocketState NewState);
    virtual void TriggerDnsLookupDone(std::uint16_t Error);
    virtual void TriggerTlsDone(std::uint16_t Error);
    // An exception escaped a handler: OnBgException decides, default abort.
    virtual void HandleBackgroundException(const std::exception& E);
    // Runs once the last handler of this socket on the stack has returned.
    virtual void HandlersReturned() {}
    // Runs Step as an accept step, a handler of this listening socket: the
    // connection the step attaches is read at once once the step is over.
    void RunAcceptStep(const std::function<void()>& Step);
    // Makes Connection, taken before, one of the running accept step's, as
    // Accept does with what it takes.
    void TakeInAcceptStep(TAcceptedConnection& Connection) const { Connection.Step = FAcceptStep; }
    // The peer has ended its sending in good order and all it sent has been
    // offered: true keeps the session open (to finish what is being sent),
    // false ends it.
    virtual bool KeepOpenAfterPeerClose() { return false; }
    // More than LineLimit bytes came without a line end. True drops them and
    // reads on; false: the handler has ended the session.
    virtual bool TriggerLineLimitExceeded() { return true; }

private:
    class TNotifiers;
    enum class TSocketPhase { Closed, LookingUp, Connecting, Connected, TlsHandshaking, Listening };
    static TSocketState StateOf(TSocketPhase Phase);

    // The steps of the phase table, the only writers of the phase.
    void EnterPhase(TSocketPhase Next);
    void BeginLookingUp();
    void EndLookingUp();
    void BeginConnecting();
    void BecomeConnected();
    void BeginHandshake();
    void FinishHandshake();
    void BeginListening();
    void EndSession(bool Abortive);

    void Dispatch(TMessage& Msg);
    template <typename F> void Guarded(F&& Body);
    void HandleReadable();
    void HandleWritable();
    void StartLookup(const std::string& HostName, bool ForConnect);
    void HandleLookupResult(std::uint64_t LookupId, const std::string& Address, int Error);
    void OfferData();
    void OfferLines();
    void FinishPeerClose();
    void TryFlush();
    bool FlushFileRange();
    void BoundUnsent(std::size_t Bound);
    void RaiseUnsentBoundWhenTaken();
    void FailSending(int Error);
    void ApplyLinger();
    void ReleaseSegments();
    void WatchRead(bool Enabled);
    void WatchWrite(bool Enabled);
    void CloseHandle(bool Abortive);
    void CloseWithEvent(bool Abortive, std::uint16_t Error);
    void AttachHandle(int Handle, bool WatchLater = false, THandleWatch* Watching = nullptr);
    void AcceptWaiting();
    void ReadAfterStep(const std::shared_ptr<TAcceptStep>& Step);
    void LeaveAcceptStep();
    void ReadAtOnce();
    void ConnectTo(const std::string& Address);
    void FinishConnect();
    void LeaveHandler();
    void CloseDelayed();
    void ReadIntoHoldBuffer();
    void DropOverlongLine();
    std::size_t LineLength() const;
    void EndSending();
    // Reads and writes through the session's transport.
    ssize_t ReadSome(char* Buffer, std::size_t Size);
    ssize_t Written(ssize_t Result);
    // TLS, in WSocketTls.cpp.
    void CheckTlsStart() const;
    void BeginTls(std::unique_ptr<TTlsTransport> Tls, bool EndsConnect);
    void ContinueHandshake();
    void FailTls();

    std::unique_ptr<TMessageWindow> FWindow;
    std::unique_ptr<TNotifiers> FNotifiers;
    int FHSocket = -1;
    TSocketPhase FPhase = TSocketPhase::Closed;
    bool FLineMode = false;
    TReceivingSide FReceive;
    TSendQueue FQueue;
    TSendingSide FSending;
    THandlerGuard FGuard;
    TLookupWait FLookup;
    mutable TPeerText FPeer;
    std::shared_ptr<TAcceptStep> FAcceptStep; // the step running on this listening socket
    std::weak_ptr<TAcceptStep> FReadAfterStep; // the step that reads this socket once it is over
    int FSpareHandle = -1;       // given up to drain a connection when out of descriptors
    // The session's bytes go through FTransport: FPlain, or FSecured once
    // TLS has started.
    TPlainTransport FPlain{FHSocket};
    std::unique_ptr<TTlsTransport> FSecured;
    TTransport* FTransport = &FPlain;
    bool FHandshakeEndsConnect = false; // the handshake is the end of a Connect
    std::string FTlsErrorText;
};
