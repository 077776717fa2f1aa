#pragma once
// One accepted HTTP connection: reads the request in line mode, dispatches
// GET, HEAD and POST to its events and sends the answers.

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

enum THttpGetFlag { gfSendFile, gfSendDocStream, gfHandled, gfNotFound, gfAcceptPostedData };

using THttpGetConnEvent = TEvent<TObject* /*Sender*/, THttpGetFlag& /*Flags*/>;

// The most of a file's body handed to the system in one pass of the loop.
constexpr std::int64_t FilePieceSize = 256 * 1024;

// What only a request needs, made when its first byte arrives: an idle
// connection holds none of it. Kept for the next request on the connection.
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
    bool WaitingForNextRequest() const { return FRequestCount > 0 && !FRequest && !FKeepOpen; }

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
    void LastPieceSent(TObject* Sender, std::uint16_t Error);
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
    bool FStreaming = false; // an answer is being sent from DocStream
    // This answer leaves the connection open for the next request, which
    // is not read before it has been sent.
    bool FKeepOpen = false;
    int FRequestCount = 0;
    TDeadlineList* FTimeLimits = nullptr;
};
