// Reading and dispatching requests.
#include "server/HttpConnection.h"

#include "platform/AsciiText.h"

#include <cstdlib>

namespace {

// Leading blanks and a sign; decimal, or hexadecimal after '$' or "0x".
bool TextToInt(const std::string& Text, int& Value)
{
    std::size_t i = 0;
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-'))
        negative = Text[i++] == '-';
    int base = 10;
    if (i < Text.size() && Text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= Text.size())
        return false;
    long long result = 0;
    for (; i < Text.size(); ++i) {
        char c = Text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        result = result * base + digit;
        if (result > 0x7FFFFFFFLL + 1)
            return false;
    }
    result = negative ? -result : result;
    if (result > 0x7FFFFFFFLL || result < -0x80000000LL)
        return false;
    Value = static_cast<int>(result);
    return true;
}

} // namespace

THttpConnection::THttpConnection(TComponent* AOwner) : TWSocketClient(AOwner)
{
    SetLineMode(true);
    LineEdit = false;
    LineEnd = "\n";
    OnDataAvailable = Bind(this, &THttpConnection::HandleDataAvailable);
}

void THttpConnection::WndProc(TMessage& Msg)
{
    if (Msg.Msg == WM_ANSWER_DONE)
        AnswerDone();
    else
        TWSocketClient::WndProc(Msg);
}

// Once the answer has been sent and sending is shut down, nothing the peer
// sends can be answered: it is read and dropped.
void THttpConnection::TriggerDataAvailable(std::uint16_t Error)
{
    if (SendShutDown()) {
        DiscardReceivedData();
        return;
    }
    TWSocketClient::TriggerDataAvailable(Error);
}

// A peer that ends its sending after the request still gets the whole
// streamed answer; the connection closes once it has gone.
bool THttpConnection::KeepOpenAfterPeerClose()
{
    return FStreaming;
}

void THttpConnection::DoGetDocument(THttpGetFlag& Flags)
{
    if (OnGetDocument)
        OnGetDocument(this, Flags);
}

void THttpConnection::DoHeadDocument(THttpGetFlag& Flags)
{
    if (OnHeadDocument)
        OnHeadDocument(this, Flags);
}

void THttpConnection::DoPostDocument(THttpGetFlag& Flags)
{
    if (OnPostDocument)
        OnPostDocument(this, Flags);
}

void THttpConnection::LimitTime(TDeadlineList& Limits)
{
    FTimeLimits = &Limits;
    RenewTimeLimit();
}

void THttpConnection::RenewTimeLimit()
{
    if (FTimeLimits)
        FTimeLimits->Renew(*this);
}

void THttpConnection::HandleDataAvailable(TObject*, std::uint16_t Error)
{
    if (ReadState == rsBody) {
        // A body that can never complete gains no time from its bytes.
        if (PostedDataWanted && HdrContentLength > 0)
            RenewTimeLimit();
        if (PostedDataWanted && OnPostedData)
            OnPostedData(this, Error);
        else
            LastLine = ReceiveText();
        return;
    }
    LastLine = ReceiveText();
    if (!LastLine.empty() && LastLine.back() == '\n') {
        LastLine.pop_back();
        if (!LastLine.empty() && LastLine.back() == '\r')
            LastLine.pop_back();
    }
    if (ReadState == rsRequestLine) {
        HdrContentType.clear();
        HdrContentLength = 0;
        HdrAccept.clear();
        HdrReferer.clear();
        HdrAcceptLanguage.clear();
        HdrAcceptEncoding.clear();
        HdrUserAgent.clear();
        HdrHost.clear();
        HdrConnection.clear();
        FHeaderBytes = 0;
        FHeaderLineCount = 0;
        ParseRequestLine();
        ReadState = rsHeaders;
        return;
    }
    if (LastLine.empty()) {
        ReadState = rsBody;
        RenewTimeLimit();
        DispatchRequest();
        return;
    }
    TakeHeaderLine();
}

void THttpConnection::TakeHeaderLine()
{
    FHeaderBytes += LastLine.size();
    if (++FHeaderLineCount > MaxHeaderLines || FHeaderBytes > MaxHeaderBytes) {
        Abort();
        return;
    }
    std::size_t colon = LastLine.find(':');
    if (colon != std::string::npos) {
        std::size_t valueStart = colon + 1;
        while (valueStart < LastLine.size() && LastLine[valueStart] == ' ')
            ++valueStart;
        std::string value = LastLine.substr(valueStart);
        if (StartsText(LastLine, "content-type:"))
            HdrContentType = value;
        else if (StartsText(LastLine, "content-length:"))
            TextToInt(value, HdrContentLength);
        else if (StartsText(LastLine, "Accept:"))
            HdrAccept = value;
        else if (StartsText(LastLine, "Referer:"))
            HdrReferer = value;
        else if (StartsText(LastLine, "Accept-Language:"))
            HdrAcceptLanguage = value;
        else if (StartsText(LastLine, "Accept-Encoding:"))
            HdrAcceptEncoding = value;
        else if (StartsText(LastLine, "User-Agent:"))
            HdrUserAgent = value;
        else if (StartsText(LastLine, "Host:"))
            HdrHost = value;
        else if (StartsText(LastLine, "Connection:"))
            HdrConnection = value;
    }
    HeaderLines.push_back(LastLine);
}

void THttpConnection::ParseRequestLine()
{
    const std::string& line = LastLine;
    RequestLine = line;
    std::size_t i = 0;
    auto word = [&]() {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        return line.substr(start, i - start);
    };
    std::size_t methodEnd = line.find(' ');
    Method = UpperCase(line.substr(0, methodEnd));
    i = methodEnd == std::string::npos ? line.size() : methodEnd;
    std::string pathWord = word();
    std::size_t question = pathWord.find('?');
    if (question != std::string::npos) {
        Params = pathWord.substr(question + 1);
        Path = pathWord.substr(0, question);
    } else {
        Path = pathWord;
        Params.clear();
    }
    Version = Trim(UpperCase(word()));
    if (Version.empty())
        Version = "HTTP/1.0";
}

void THttpConnection::DispatchRequest()
{
    if (Path.empty()) {
        Abort();
        return;
    }
    BuildDocument();
    if (Method == "GET")
        AnswerGet();
    else if (Method == "POST")
        AnswerPost();
    else if (Method == "HEAD")
        AnswerHead();
    else {
        SendNotFound();
        CloseLater();
    }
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
        } else {
            SendNotFound();
            CloseLater();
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
        CloseLater();
        break;
    default:
        CloseLater();
    }
}

std::unique_ptr<TFileStream> THttpConnection::OpenDocument() const
{
    try {
        return std::make_unique<TFileStream>(Document);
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
        PostedDataWanted = true;
        // The client waits for this before it sends the body; an HTTP/1.0
        // client is never told, as it would not expect it.
        if (Version == "HTTP/1.1" && SameText(RequestHeader("Expect"), "100-continue"))
            SendText("HTTP/1.1 100 Continue\r\n\r\n");
    }
}

void THttpConnection::AnswerDone()
{
    ReadState = rsRequestLine;
    if (PeerClosed() || !SameText(HdrConnection, "Keep-Alive"))
        CloseLater();
    else
        RenewTimeLimit(); // the next request's header block
}
