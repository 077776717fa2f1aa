// Reading and dispatching requests.
#include "server/HttpConnection.h"
#include "server/KeepAlive.h"

#include "platform/net/AsciiText.h"

#include <cstdlib>

THttpConnection::THttpConnection(TComponent* AOwner) : TWSocketClient(AOwner)
{
    SetLineMode(true);
    LineEdit = false;
    LineEnd = "\n";
    OnDataAvailable = Bind(this, &THttpConnection::HandleDataAvailable);
}

THttpRequestState& THttpConnection::Request()
{
    if (!FRequest)
        FRequest = std::make_unique<THttpRequestState>();
    return *FRequest;
}

const THttpRequestState& THttpConnection::Request() const
{
    static const THttpRequestState None;
    return FRequest ? *FRequest : None;
}

void THttpConnection::WndProc(TMessage& Msg)
{
    if (Msg.Msg == WM_ANSWER_DONE)
        AnswerDone();
    else
        TWSocketClient::WndProc(Msg);
}

// Once the answer's end is written, nothing the peer sends can be answered:
// it is read and dropped.
void THttpConnection::TriggerDataAvailable(std::uint16_t Error)
{
    if (AnswerEndWritten()) {
        DiscardReceivedData();
        return;
    }
    TWSocketClient::TriggerDataAvailable(Error);
}

// A peer that ends its sending after the request still gets the whole
// streamed answer; the connection closes once it has gone.
bool THttpConnection::KeepOpenAfterPeerClose()
{
    return StreamingAnswer();
}

// What follows an over-long request or header line would be read as a line
// of its own: the request ends there, without an answer. A body nobody
// reads, or one after the answer, is dropped as before.
bool THttpConnection::TriggerLineLimitExceeded()
{
    if (FPhase != TAnswerPhase::ReadingHead)
        return true;
    Abort();
    return false;
}

void THttpConnection::DoGetDocument(THttpGetFlag& Flags)
{
    Fire(OnGetDocument, this, Flags);
}

void THttpConnection::DoHeadDocument(THttpGetFlag& Flags)
{
    Fire(OnHeadDocument, this, Flags);
}

void THttpConnection::DoPostDocument(THttpGetFlag& Flags)
{
    Fire(OnPostDocument, this, Flags);
}

void THttpConnection::LimitTime(TDeadlineList& Limits, std::int64_t StartMs)
{
    FTimeLimits = &Limits;
    Limits.RenewFrom(*this, StartMs);
}

void THttpConnection::RenewTimeLimit()
{
    if (FTimeLimits)
        FTimeLimits->Renew(*this);
}

void THttpConnection::HandleDataAvailable(TObject*, std::uint16_t Error)
{
    if (FPhase != TAnswerPhase::ReadingHead) {
        // A body that can never complete gains no time from its bytes.
        if (Request().PostedDataWanted && Request().HdrContentLength > 0)
            RenewTimeLimit();
        if (Request().PostedDataWanted && OnPostedData)
            OnPostedData(this, Error);
        else
            Request().LastLine = ReceiveText();
        return;
    }
    switch (Request().TakeLine(ReceiveText())) {
    case loHeaderEnd:
        RenewTimeLimit();
        DispatchRequest();
        break;
    case loTooLarge:
        Abort();
        break;
    case loMore:
        break;
    }
}

void THttpConnection::DispatchRequest()
{
    FPhase = TAnswerPhase::Answering;
    if (Request().Path.empty()) {
        Abort();
        return;
    }
    DecideKeepOpen();
    BuildDocument();
    if (Request().Method == "GET")
        AnswerGet();
    else if (Request().Method == "POST")
        AnswerPost();
    else if (Request().Method == "HEAD")
        AnswerHead();
    else {
        SendNotFound();
        EndShortAnswer();
    }
}

// Only a GET or HEAD without a body: what follows any other request on the
// connection is not known to be the next request.
void THttpConnection::DecideKeepOpen()
{
    const THttpRequestState& request = Request();
    FKeepOpen = Persistent && ++FRequestCount < MaxRequestsPerConnection &&
                (request.Method == "GET" || request.Method == "HEAD") && request.HdrContentLength == 0 &&
                RequestHeader("Transfer-Encoding").empty() && ClientKeepsConnection(request.Version, request.HdrConnection);
    if (FKeepOpen)
        PauseReceiving(true);
}

// From now on the answer is the connection's last.
void THttpConnection::CloseAfterAnswer()
{
    FKeepOpen = false;
    PauseReceiving(false);
}

std::string THttpConnection::ConnectionLine() const
{
    return ::ConnectionLine(FKeepOpen, Request().Version);
}

void THttpConnection::EndShortAnswer()
{
    if (FKeepOpen)
        PostMessage(Handle(), WM_ANSWER_DONE, 0, 0);
    else
        CloseLater();
}

void THttpConnection::AnswerGet()
{
    THttpGetFlag flags = gfSendFile;
    DoGetDocument(flags);
    AnswerDocument(flags, true);
}

void THttpConnection::AnswerHead()
{
    THttpGetFlag flags = gfSendFile;
    DoHeadDocument(flags);
    AnswerDocument(flags, false);
}

// GET and HEAD as the handler chose; only GET opens the file as a test
// before it answers, so a file HEAD cannot open aborts the connection.
// GET answers from the opening of its test rather than opening again.
void THttpConnection::AnswerDocument(THttpGetFlag Flags, bool WithBody)
{
    switch (Flags) {
    case gfSendFile: {
        // GET's test opening tells existence itself: the file is looked up once.
        std::unique_ptr<TFileStream> opened;
        if (WithBody ? DocumentInSite() && (opened = OpenDocument()) : DocumentExists()) {
            SendFile(WithBody, std::move(opened));
        } else if (!(ListFolders && AnswerFolder(WithBody))) {
            SendNotFound();
            EndShortAnswer();
        }
        break;
    }
    case gfSendDocStream:
        SendDocStream();
        break;
    case gfHandled:
        break;
    case gfNotFound:
        SendNotFound();
        EndShortAnswer();
        break;
    default:
        CloseAfterAnswer();
        CloseLater();
    }
}

std::unique_ptr<TFileStream> THttpConnection::OpenDocument() const
{
    try {
        return std::make_unique<TFileStream>(Request().Document);
    } catch (const EFOpenError&) {
        return nullptr;
    }
}

void THttpConnection::AnswerPost()
{
    THttpGetFlag flags = gfNotFound;
    DoPostDocument(flags);
    if (flags == gfNotFound) {
        SendNotFound();
        CloseLater();
    } else if (flags == gfAcceptPostedData) {
        Request().PostedDataWanted = true;
        // A handler that has begun its answer keeps that answer's phase.
        if (FPhase == TAnswerPhase::Answering)
            FPhase = TAnswerPhase::ReadingBody;
        // The client waits for this before it sends the body; an HTTP/1.0
        // client is never told, as it would not expect it.
        if (Request().Version == "HTTP/1.1" && SameText(RequestHeader("Expect"), "100-continue"))
            SendText("HTTP/1.1 100 Continue\r\n\r\n");
    }
}

// A last answer whose client said Keep-Alive leaves the connection to the
// peer, who may end it, or to its time limit; nothing more is answered.
void THttpConnection::AnswerDone()
{
    if (FKeepOpen)
        StartNextRequest();
    else if (PeerClosed() || !SameText(Request().HdrConnection, "Keep-Alive"))
        CloseLater();
    else
        RenewTimeLimit();
}

// Nothing of the last request stays; its time limit becomes the wait for
// the next one, whose bytes may have come already.
void THttpConnection::StartNextRequest()
{
    FKeepOpen = false;
    FRequest.reset();
    FPhase = TAnswerPhase::ReadingHead;
    RenewTimeLimit();
    PauseReceiving(false);
}
