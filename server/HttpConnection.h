#pragma once
// One accepted HTTP connection: reads the request in line mode, dispatches
// GET, HEAD and POST to its events and sends the answers.
//
// Each request goes through one answer phase; the connection decides by it
// alone. ReadState is the request reader's own step inside ReadingHead (and
// rsBody from then on).
//
//   phase            what the connection does                  next phase        when
//   ReadingHead      takes the request line and header lines   Answering         the empty line ends the head
//                    (ReadState rsRequestLine, rsHeaders); a   (aborted)         no path, a line or the block
//                    head beyond its bounds aborts                               beyond its bounds
//   Answering        has dispatched the request to its event;  ReadingBody       a POST handler takes the body
//                    bytes that come are read and dropped      Streaming         an answer from DocStream or a file
//                                                              Done              SendNotFound
//                                                              (closed)          no stream, a flag that answers
//                                                                                nothing, the handler's CloseLater
//   ReadingBody      the body goes to OnPostedData             Streaming         the handler's SendDocStream
//                    (PostedDataWanted, never cleared: what                      (the rest of the body goes on to
//                    comes of the body later still goes there)                   OnPostedData)
//                                                              Done              SendNotFound
//   Streaming        sends DocStream a chunk or a file piece   Done              its last byte is queued and the
//                    per OnDataSent (SendNextChunk); a peer                      answer's end written
//                    that ends its sending still gets it all   SendingLastPiece  a file's last piece is queued
//                                                                                and its end written before the
//                                                                                socket has taken all
//   SendingLastPiece the file stays open and the peer's end    Done              the socket has taken the piece
//                    waits, as in Streaming                                      (OnDataSent)
//   Done             the answer's end is written: sending is   ReadingHead       WM_ANSWER_DONE, kept open
//                    shut down, or the answer pushed out and   (closed)          WM_ANSWER_DONE otherwise, or the
//                    receiving paused when the connection                        CloseLater of the answer
//                    stays open; what the peer sends is
//                    dropped
//
// Whether the connection stays open is decided with the head (FKeepOpen: a
// GET or HEAD without a body, on a Persistent connection, whose client asks
// for it); an answer may still make itself the last. A last answer to a
// request whose Connection value is Keep-Alive holds the connection in Done
// until the peer ends it or its time limit passes, with no further answer.
//
// The life of a GET, from the accept to the connection's end:
//   server/WSocketS.cpp     the listening socket accepts; a connection that
//                           has sent nothing is parked until its first byte;
//                           then its client is made (THttpServer's class of
//                           clients) and Dup takes the accepted handle
//   server/HttpServer.cpp   OnClientConnect: settings, time limit, TLS
//   platform/net/WSocket*   the bytes arrive; line mode gives them a line at
//                           a time (WM_REOFFER_DATA offers held ones again)
//   HttpConnection.cpp      HandleDataAvailable -> THttpRequest::TakeLine
//                           (HttpRequest.cpp) until the head's end;
//                           DispatchRequest, DecideKeepOpen (KeepAlive.cpp),
//                           AnswerGet -> OnGetDocument (HttpServer.cpp, then
//                           the application's handler)
//   HttpAnswers.cpp         AnswerDocument -> SendFile: the form of the file
//                           (Representation.cpp), the answer and its head
//                           (FileAnswer.cpp), the log line (AccessLog.cpp);
//                           StreamDocument -> SendNextChunk on each
//                           WM_DATA_SENT (OnDataSent) until EndAnswer;
//                           AnswerSent posts WM_ANSWER_DONE
//   HttpConnection.cpp      AnswerDone: StartNextRequest on a kept
//                           connection (back to HandleDataAvailable), or
//                           CloseLater (WM_CLOSE_DELAYED)
//   server/WSocketS.cpp     the ended client posts WM_CLIENT_ENDED to its
//                           server, which fires OnClientDisconnect and
//                           destroys it
// The time limit (HttpServer.cpp, TDeadlineList) runs beside all of it:
// renewed at the head's end, on each body byte taken and each piece of the
// answer the client takes.

#include "platform/loop/DeadlineList.h"
#include "platform/sys/Streams.h"
#include "server/AccessLog.h"
#include "server/FolderListing.h"
#include "server/HttpRequest.h"
#include "server/HttpText.h"
#include "server/WSocketS.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>


// The HTTP connection's messages to its window (a socket's).
enum TConnectionMessage : unsigned {
    WM_ANSWER_DONE = WM_USER + 40,
    WM_CONNECTION_END,
    WM_CONNECTION_LAST = WM_USER + 49,
};

// The phases of the table above.
enum class TAnswerPhase { ReadingHead, Answering, ReadingBody, Streaming, SendingLastPiece, Done };

enum THttpGetFlag { gfSendFile, gfSendDocStream, gfHandled, gfNotFound, gfAcceptPostedData };

using THttpGetConnEvent = TEvent<TObject* /*Sender*/, THttpGetFlag& /*Flags*/>;

// The most of a file's body handed to the system in one pass of the loop.
constexpr std::int64_t FilePieceSize = 256 * 1024;

// What only a request needs, made when its first byte arrives and dropped
// when a kept connection goes on to its next request: an idle connection
// holds none of it.
struct THttpRequestState : THttpRequest {
    std::string Document;
    std::unique_ptr<TStream> DocStream;
    TDateTime LastModified = NoDateTime;
    std::string DocContentType;
    bool PostedDataWanted = false;
};

// Its entry on a list of time limits: no stage of a request (the header
// block from the accept, each body byte, each piece of the answer the
// client takes) may wait longer than the list's span.
class THttpConnection : public TWSocketClient, public TDeadlineList::TEntry {
public:
    explicit THttpConnection(TComponent* AOwner = nullptr);

    std::string DocDir;
    std::string DefaultDoc;
    // Lines added to the head of every answer, before its Connection line.
    std::string ExtraHeaderLines;
    // Where each answer is noted; none when nullptr.
    TAccessLog* AccessLog = nullptr;
    // The connection may carry more than one request when the client asks;
    // otherwise each answer is the last.
    bool Persistent = false;
    // A folder without its default document is answered with the page of
    // its entries but those Unlisted, and a folder's address without its
    // final '/' is sent there; otherwise both are not found.
    bool ListFolders = false;
    TUnlistedTest Unlisted;

    // The request being read or answered; made on first use.
    THttpRequestState& Request();
    // An empty request when none has come.
    const THttpRequestState& Request() const;

    THttpGetConnEvent OnGetDocument;
    THttpGetConnEvent OnHeadDocument;
    THttpGetConnEvent OnPostDocument;
    TDataAvailable OnPostedData;

    virtual void DoGetDocument(THttpGetFlag& Flags);
    virtual void DoHeadDocument(THttpGetFlag& Flags);
    virtual void DoPostDocument(THttpGetFlag& Flags);
    virtual void ResumeLineMode() { SetLineMode(true); }

    // Answers.
    void BuildDocument();
    bool DocumentExists() const;
    // Document names a file under DocDir: no ".." segment, no zero byte.
    bool DocumentInSite() const;
    void SendFile(bool WithBody);
    void SendNotFound();
    void SendDocStream();
    void SendNextChunk(TObject* Sender, std::uint16_t Error);
    // The value of this request's last header line of that name, blanks
    // around it removed; empty when there is none.
    std::string RequestHeader(const std::string& Name) const;
    // The header line that tells whether the connection stays open after
    // this answer.
    std::string ConnectionLine() const;
    // The access log's line for the answer that begins now.
    void NoteAnswer(int Status, std::int64_t BodyBytes);

    // Kept open after an answer, with no byte of the next request yet.
    bool WaitingForNextRequest() const
    {
        return FPhase == TAnswerPhase::ReadingHead && FRequestCount > 0 && !FRequest;
    }

    void HandleDataAvailable(TObject* Sender, std::uint16_t Error);
    // Puts the connection on Limits, its time counted from StartMs
    // (GetTickCount64).
    void LimitTime(TDeadlineList& Limits, std::int64_t StartMs);

protected:
    void WndProc(TMessage& Msg) override;
    void TriggerDataAvailable(std::uint16_t Error) override;
    bool KeepOpenAfterPeerClose() override;
    bool TriggerLineLimitExceeded() override;

private:
    void DispatchRequest();
    void AnswerGet();
    void AnswerHead();
    void AnswerDocument(THttpGetFlag Flags, bool WithBody);
    std::unique_ptr<TFileStream> OpenDocument() const;
    // The request's path under DocDir, decoded; with DefaultDoc when the
    // path ends in '/'.
    std::string DocumentPath(bool WithDefaultDoc) const;
    bool InSite(const std::string& Path) const;
    // A folder's page or the way to it; false when the request names none.
    bool AnswerFolder(bool WithBody);
    // Head: the status line and lines of its own; the body's type and
    // length and the closing lines follow.
    void SendPrepared(const std::string& Head, const std::string& ContentType, const std::string& Body, bool WithBody);
    void SendFile(bool WithBody, std::unique_ptr<TFileStream> Opened);
    void SendFilePiece();
    // Head: the first bytes of the prepared answer (PreparedHead).
    void NoteDocStreamAnswer(std::string_view Head);
    std::string WithExtraHeaderLines(std::string Head) const;
    // The first bytes of a prepared answer, its position left as it was.
    std::string PreparedHead() const;
    void StreamDocument();
    bool StreamingAnswer() const;
    // The answer's end is written; what the peer sends is dropped.
    bool AnswerEndWritten() const;
    void EndAnswer();
    // Every byte of the answer has been handed to the system.
    void AnswerSent();
    void AnswerPost();
    void AnswerDone();
    void RenewTimeLimit();
    // After an answer that ended without its connection.
    void EndShortAnswer();
    void DecideKeepOpen();
    void CloseAfterAnswer();
    void StartNextRequest();

    std::unique_ptr<THttpRequestState> FRequest;
    TAnswerPhase FPhase = TAnswerPhase::ReadingHead;
    // This answer leaves the connection open for the next request, which
    // is not read before it has been sent.
    bool FKeepOpen = false;
    int FRequestCount = 0;
    TDeadlineList* FTimeLimits = nullptr;
};
