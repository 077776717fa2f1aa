// TCustomSmtpClient: requests, reply lines and their judgement, completion.
#include "mail/SmtpProt.h"
#include "mail/SmtpPseudoReply.h"
#include "mail/SmtpReply.h"
#include "mail/SmtpText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace SmtpText;
using SmtpReply::WinsockPseudoReply;

namespace {

// Puts the code 500 in front, so a local exception has the same shape as a refusal by the server
// wherever the text is kept or shown.
std::string ExceptionPseudoReply(const std::exception& E)
{
    return "500 " + ExceptionClassName(E) + ": " + E.what();
}

} // namespace

TCustomSmtpClient::TCustomSmtpClient(TComponent* AOwner) : TComponent(AOwner)
{
    FWindow = std::make_unique<TMessageWindow>([this](TMessage& Msg) { HandleWindowMessage(Msg); });
    Socket = std::make_unique<TWSocket>();
    // Only the closing handler is bound here for the socket's whole life; StartConnect and
    // HandleDnsLookupDone bind the others for each connection.
    Socket->OnSessionClosed = Bind(this, &TCustomSmtpClient::HandleSessionClosed);
    SetContentType(smtpPlainText);
}

TCustomSmtpClient::~TCustomSmtpClient()
{
    // The socket reports its own closing; nothing of ours may hear it now.
    Socket->OnSessionClosed = nullptr;
    Socket->OnSessionConnected = nullptr;
    Socket->OnDataAvailable = nullptr;
    Socket->OnDataSent = nullptr;
    Socket->OnDnsLookupDone = nullptr;
    Socket.reset();
    FWindow.reset();
}

void TCustomSmtpClient::SetContentType(TSmtpContentType Value)
{
    FContentType = Value;
    FContentTypeName = Value == smtpHTML ? "text/html" : "text/plain";
}

void TCustomSmtpClient::NotifyDisplay(const std::string& Msg)
{
    Fire(OnDisplay, this, Msg);
}

void TCustomSmtpClient::NotifyCommand(const std::string& Msg)
{
    Fire(OnCommand, this, Msg);
}

void TCustomSmtpClient::NotifyResponse(const std::string& Msg)
{
    Fire(OnResponse, this, Msg);
}

void TCustomSmtpClient::NotifyStateChanged()
{
    Fire(OnStateChanged, this);
}

void TCustomSmtpClient::NotifyGetData(int LineNum, std::string& MsgLine, int MaxLen, bool& More)
{
    if (OnGetData)
        OnGetData(this, LineNum, MsgLine, MaxLen, More);
    else
        More = false;
}

void TCustomSmtpClient::NotifyHeaderLine(std::string& Msg, int Size)
{
    Fire(OnHeaderLine, this, Msg, Size);
}

void TCustomSmtpClient::NotifyProcessHeader(std::vector<std::string>& HdrLines)
{
    Fire(OnProcessHeader, this, HdrLines);
}

void TCustomSmtpClient::NotifySessionConnected(std::uint16_t Error)
{
    Fire(OnSessionConnected, this, Error);
}

void TCustomSmtpClient::NotifySessionClosed(std::uint16_t Error)
{
    Fire(OnSessionClosed, this, Error);
}

void TCustomSmtpClient::ChangeState(TSmtpState NewState)
{
    if (FState == NewState)
        return;
    FState = NewState;
    NotifyStateChanged();
}

void TCustomSmtpClient::EnsureReady() const
{
    // FinishRequest and RecipientDone set smtpInternalReady before the next command of a chain, so
    // that state must pass here as well as smtpReady.
    if (FState != smtpReady && FState != smtpInternalReady)
        throw SmtpException("SMTP component not ready");
}

// Sends one command and returns at once. HandleCommandReply later judges the final reply against
// Codes and goes on as After says.
void TCustomSmtpClient::ExecCommand(TSmtpRequest Request, const std::string& Text, std::initializer_list<int> Codes,
    TAfterReply After, const std::string& Shown)
{
    EnsureReady();
    if (!FConnected)
        throw SmtpException("SMTP component not connected");
    // Inside a composite the request stays that of the composite, so the completion reports
    // smtpRqMailTransaction, for example, and not smtpRqRcptTo.
    if (!StepsActive)
        CurrentRequest = Request;
    // The list ends with a zero, where HandleCommandReply stops: {250, 251} is stored as 250, 251,
    // 0. Codes may therefore hold 15 entries at most.
    std::size_t count = 0;
    for (int code : Codes)
        AcceptCodes[count++] = code;
    AcceptCodes[count] = 0;
    // The request is marked pending, with its continuation set, before the line goes out: a close
    // reported during the send must find something to complete.
    RequestDoneSignalled = false;
    AfterReply = After;
    ChangeState(smtpWaitingResponse);
    if (Shown.empty())
        SendCommandLine(Text);
    else
        SendLine(Text, Shown);
}

void TCustomSmtpClient::SendCommandLine(const std::string& Text)
{
    SendLine(Text, Text);
}

// Shown is what the events see: credentials are masked there, never on the wire.
void TCustomSmtpClient::SendLine(const std::string& Text, const std::string& Shown)
{
    NotifyCommand(Shown);
    NotifyDisplay("> " + Shown);
    if (Socket->State() == wsConnected)
        Socket->SendText(Text + "\r\n");
}

void TCustomSmtpClient::HandleDataAvailable(TObject*, std::uint16_t Error)
{
    // A full buffer never waits here: the loop below fails it at once.
    int room = ReceiveBufferSize - 1 - ReceiveLength;
    int count = Socket->Receive(ReceiveBuffer.data() + ReceiveLength, room);
    if (count <= 0)
        return;
    ReceiveLength += count;
    ReceiveBuffer[ReceiveLength] = '\0';

    while (ReceiveLength > 0) {
        std::string line;
        // The line leaves the buffer first: a handler below may abort and empty it.
        if (!SmtpReply::TakeLine(ReceiveBuffer.data(), ReceiveLength, line)) {
            if (ReceiveLength >= ReceiveBufferSize - 1)
                FailOverlongReply();
            return;
        }
        if (line.empty()) {
            // No code to judge: shown to OnResponse and skipped.
            NotifyResponse(line);
            continue;
        }
        FLastResponse = line;
        if (CurrentStep == smtpStepEhlo && FState == smtpWaitingResponse && line.size() > 4 &&
            line.compare(0, 3, "250") == 0 && SameText(Trim(line.substr(4, line.find(' ', 4) - 4)), "8BITMIME"))
            FOffers8BitMime = true;
        NotifyResponse(FLastResponse);
        ProcessReplyLine(Error);
    }
}

void TCustomSmtpClient::ProcessReplyLine(std::uint16_t Error)
{
    switch (FState) {
    case smtpWaitingBanner:
        ShowLastResponse();
        // A continuation line such as "220-welcome" leaves the state as it is; only the final line
        // of the banner is judged.
        if (!ParseReplyCode(FLastResponse))
            return;
        if (ReplyCode != 220) {
            KeepFirstError();
            // Must not be zero here, since HandleSessionClosed takes zero to mean that no cause is
            // known yet. A banner "554 no" leaves 554 in RequestError, while the completion itself
            // carries WSAEINTR.
            RequestError = ReplyCode != 0 ? ReplyCode : 500;
            Socket->Close(); // the close completes the request
            return;
        }
        ChangeState(smtpConnected);
        // Fires after the 220 banner, not when the socket connects. If a handler aborts the
        // session, the FinishRequest below finds the request already completed and does nothing.
        NotifySessionConnected(Error);
        FinishRequest(0);
        return;
    case smtpWaitingResponse:
        HandleCommandReply();
        return;
    default:
        ShowLastResponse();
        return;
    }
}

// A line that fills the buffer cannot be judged, and the stream is out of step
// with the replies: the session is dropped and the request fails.
void TCustomSmtpClient::FailOverlongReply()
{
    ReceiveLength = 0;
    ReceiveBuffer[0] = '\0';
    FLastResponse = "500 Reply line too long.";
    ReplyCode = 500;
    // Without a pending request there is nothing to fail, and the error fields keep what the last
    // request left. With one, the non-zero RequestError stops HandleSessionClosed from putting its
    // own cause in place of this one.
    if (!RequestDoneSignalled) {
        RequestError = 500;
        KeepFirstError();
    }
    Socket->Abort();
}

void TCustomSmtpClient::ShowLastResponse()
{
    NotifyDisplay("< " + FLastResponse);
}

// Sets ReplyCode; true for a final line, false for a continuation line.
bool TCustomSmtpClient::ParseReplyCode(const std::string& Line)
{
    return SmtpReply::ReadCode(Line, ReplyCode);
}

void TCustomSmtpClient::HandleCommandReply()
{
    ShowLastResponse();
    // Each line of a multi-line reply replaces FLastResponse, so after "250-SIZE" and "250 HELP"
    // it is the second that gets judged.
    if (!ParseReplyCode(FLastResponse))
        return;
    bool accepted = false;
    for (std::size_t i = 0; i < AcceptCodes.size() && AcceptCodes[i] != 0; ++i)
        if (AcceptCodes[i] == ReplyCode) {
            accepted = true;
            break;
        }
    if (accepted) {
        RequestError = 0;
    } else {
        // A line without a code is a refusal too, never a success.
        RequestError = ReplyCode != 0 ? ReplyCode : 500;
        KeepFirstError();
    }
    // The continuation runs after a refusal as well as after success; EhloDone, for one, tests
    // RequestError before it notes that EHLO was accepted.
    switch (AfterReply) {
    case TAfterReply::FinishRequest:
        FinishRequest(static_cast<std::uint16_t>(RequestError));
        return;
    case TAfterReply::EhloDone:
        EhloDone();
        return;
    case TAfterReply::RecipientDone:
        RecipientDone();
        return;
    case TAfterReply::SendData:
        SendNextDataLine();
        return;
    case TAfterReply::BeginTlsHandshake:
        BeginTlsHandshake();
        return;
    case TAfterReply::AuthLoginUserName:
        AuthLoginUserName();
        return;
    case TAfterReply::AuthLoginPassword:
        AuthLoginPassword();
        return;
    case TAfterReply::AuthCramMD5Answer:
        AuthCramMD5Answer();
        return;
    }
    throw SmtpException("Program error: no handler for the reply");
}

// Later failures don't replace the first: with one recipient refused by 550 and the next by 552,
// the 550 line stays.
void TCustomSmtpClient::KeepFirstError()
{
    if (FErrorMessage.empty())
        FErrorMessage = FLastResponse;
}

// Fills the same fields as a refused reply would, but does not complete the request: the caller
// still has to call FinishRequest. FLastResponse must be set before KeepFirstError, which copies
// it.
void TCustomSmtpClient::FailLocally(const std::string& PseudoReply, std::int32_t Code)
{
    FLastResponse = PseudoReply;
    ReplyCode = Code;
    RequestError = Code;
    KeepFirstError();
}

// The one way out for every request. Within a composite it starts the next step and posts nothing;
// otherwise it returns to smtpReady and posts the completion.
void TCustomSmtpClient::FinishRequest(std::uint16_t Error)
{
    // One end can be reported twice, as when AbortSession closes the socket and then finishes the
    // request itself; only the first report counts.
    if (RequestDoneSignalled)
        return;
    RequestDoneSignalled = true;
    if (ContinueSteps) {
        // smtpAbort is left standing because RunNextStep looks for it to end the composite with
        // 426.
        if (FState != smtpAbort)
            ChangeState(smtpInternalReady);
        try {
            RunNextStep();
        } catch (const std::exception& E) {
            EndStepsOnException(E);
        }
        return;
    }
    ChangeState(smtpReady);
    StepsActive = false;
    // The request travels with its completion: a blocking caller may have
    // started the next one before the message is dispatched.
    PostMessage(FWindow->Handle(), RequestDoneMessage, CurrentRequest, Error);
}

// Runs from the message loop and not inside the socket event that ended the request, with the
// request type in WParam and the error in LParam.
void TCustomSmtpClient::HandleWindowMessage(TMessage& Msg)
{
    if (Msg.Msg == RequestDoneMessage && OnRequestDone)
        OnRequestDone(this, static_cast<TSmtpRequest>(Msg.WParam), static_cast<std::uint16_t>(Msg.LParam));
}

void TCustomSmtpClient::StartConnect()
{
    EnsureReady();
    if (FConnected)
        throw SmtpException("SMTP component already connected");
    if (!StepsActive)
        CurrentRequest = smtpRqConnect;
    RequestDoneSignalled = false;
    ReceiveLength = 0;
    RequestError = 0;
    EsmtpAccepted = false;
    FOffers8BitMime = false;
    ChangeState(smtpDnsLookup);
    Socket->OnDataSent = nullptr;
    Socket->OnDnsLookupDone = Bind(this, &TCustomSmtpClient::HandleDnsLookupDone);
    Socket->DnsLookup(Host);
}

void TCustomSmtpClient::HandleDnsLookupDone(TObject*, std::uint16_t Error)
{
    if (FState != smtpDnsLookup)
        return; // a lookup cancelled by AbortSession, which completes the request itself
    if (Error != 0) {
        // The recorded code is 500, as for a server's refusal, while the completion carries the
        // socket error itself.
        FailLocally(WinsockPseudoReply(Error), 500);
        FinishRequest(Error);
        return;
    }
    Socket->Addr = Socket->DnsResult();
    Socket->LocalAddr = LocalAddr;
    Socket->Proto = "tcp";
    Socket->Port = Port;
    Socket->TlsOnConnect = TlsOnConnect;
    // The socket connects to the looked-up address, but the certificate is checked for a name, so
    // Host is handed over as well.
    Socket->TlsHostName = Host;
    Socket->TlsCaFile = TlsCaFile;
    Socket->OnSessionConnected = Bind(this, &TCustomSmtpClient::HandleSessionConnected);
    Socket->OnDataAvailable = Bind(this, &TCustomSmtpClient::HandleDataAvailable);
    // Has to come before Connect, because HandleSessionConnected ignores a report that arrives in
    // another state.
    ChangeState(smtpConnecting);
    // This runs inside a lookup event, where the starter of the request can't catch anything, so
    // an exception becomes a failed request.
    try {
        Socket->Connect();
    } catch (const std::exception& E) {
        FailLocally(ExceptionPseudoReply(E), 500);
        FinishRequest(500);
    }
}

void TCustomSmtpClient::HandleSessionConnected(TObject*, std::uint16_t Error)
{
    if (FState != smtpConnecting)
        return;
    if (Error != 0) {
        // A failed TLS handshake also arrives here as a connect error; its own text, when there is
        // one, says more than the socket error's.
        std::string tlsError = Socket->TlsErrorText();
        FailLocally(tlsError.empty() ? WinsockPseudoReply(Error) : "500 " + tlsError, 500);
        FConnected = false;
        FinishRequest(Error);
        Socket->Close();
        ChangeState(smtpReady);
        return;
    }
    FConnected = true;
    // The request stays pending: until the banner has come, EnsureReady refuses any command.
    ChangeState(smtpWaitingBanner);
}

void TCustomSmtpClient::HandleSessionClosed(TObject*, std::uint16_t Error)
{
    FConnected = false;
    ReceiveLength = 0; // what the closed session still held has no request to go to
    ReceiveBuffer[0] = '\0';
    // A request cut off before its final reply has failed, whatever was judged before.
    if (!RequestDoneSignalled && FState != smtpAbort && RequestError == 0) {
        // A close without an error still cuts the pending request off, so WSAEINTR stands in as
        // the cause.
        int cause = Error != 0 ? Error : WSAEINTR;
        FLastResponse = WinsockPseudoReply(cause);
        ReplyCode = 500;
        RequestError = WSAEINTR;
        KeepFirstError();
    }
    NotifySessionClosed(Error);
    // Does nothing when the request was already complete, as when the server closes after its
    // reply to QUIT.
    FinishRequest(WSAEINTR);
}

// Servers refuse a bare host name: the fully qualified one, else the
// address literal of this end of the connection (RFC 5321, 4.1.3).
std::string TCustomSmtpClient::HeloName() const
{
    if (!SignOn.empty())
        return WithoutLineBreaks(SignOn);
    std::string host = TWSocket::LocalHostName();
    std::string address = LocalAddress();
    if (host.find('.') != std::string::npos || address.empty())
        return host;
    return address.find(':') == std::string::npos ? "[" + address + "]" : "[IPv6:" + address + "]";
}

std::string TCustomSmtpClient::LocalAddress() const
{
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (Socket->HSocket() < 0 || ::getsockname(Socket->HSocket(), reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = local.ss_family == AF_INET6
        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr)
        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&local)->sin_addr);
    if (local.ss_family != AF_INET && local.ss_family != AF_INET6)
        return {};
    if (!::inet_ntop(local.ss_family, bytes, text, sizeof text))
        return {};
    std::string address = text;
    // An IPv4 peer reached over an IPv6 socket.
    if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos)
        address = address.substr(7);
    return address;
}

void TCustomSmtpClient::StartHelo()
{
    CurrentStep = smtpStepHelo;
    ExecCommand(smtpRqHelo, "HELO " + HeloName(), {250});
}

void TCustomSmtpClient::StartEhlo()
{
    CurrentStep = smtpStepEhlo;
    FOffers8BitMime = false;
    ExecCommand(smtpRqEhlo, "EHLO " + HeloName(), {250}, TAfterReply::EhloDone);
}

void TCustomSmtpClient::EhloDone()
{
    // Holds for this session only: StartConnect clears it again.
    if (FConnected && RequestError == 0)
        EsmtpAccepted = true;
    FinishRequest(static_cast<std::uint16_t>(RequestError));
}

void TCustomSmtpClient::StartVrfy()
{
    CurrentStep = smtpStepVrfy;
    // The address comes from HdrTo, not from the RcptName list.
    ExecCommand(smtpRqVrfy, "VRFY " + WithoutLineBreaks(HdrTo), {250});
}

void TCustomSmtpClient::StartMailFrom()
{
    CurrentStep = smtpStepMailFrom;
    std::string body = MimeHeaders && FOffers8BitMime && BodyHas8BitBytes() ? " BODY=8BITMIME" : "";
    ExecCommand(smtpRqMailFrom, "MAIL FROM:" + Bracketed(FromName) + body, {250});
}

void TCustomSmtpClient::StartRcptTo()
{
    if (RcptName.empty())
        throw SmtpException("RcptName list is empty");
    // SendNextRecipient counts up before it sends, so the first name used is the one at index 0.
    ItemIndex = -1;
    SendNextRecipient();
}

void TCustomSmtpClient::SendNextRecipient()
{
    ++ItemIndex;
    CurrentStep = smtpStepRcptTo;
    // With three names, the replies for indexes 0 and 1 lead to RecipientDone and the one for
    // index 2 to FinishRequest.
    bool more = static_cast<std::size_t>(ItemIndex) + 1 < RcptName.size();
    ExecCommand(smtpRqRcptTo, "RCPT TO:" + Bracketed(RcptName[ItemIndex]), {250, 251},
        more ? TAfterReply::RecipientDone : TAfterReply::FinishRequest);
}

// Every recipient is tried, whatever the reply to the one before.
void TCustomSmtpClient::RecipientDone()
{
    if (static_cast<std::size_t>(ItemIndex) + 1 >= RcptName.size()) {
        FinishRequest(static_cast<std::uint16_t>(RequestError)); // the list shrank meanwhile
        return;
    }
    // Set directly, so OnStateChanged does not fire between recipients; without it EnsureReady
    // would refuse the next command.
    FState = smtpInternalReady;
    SendNextRecipient();
}

void TCustomSmtpClient::StartRset()
{
    CurrentStep = smtpStepRset;
    ExecCommand(smtpRqRset, "RSET", {250});
}

void TCustomSmtpClient::StartQuit()
{
    // Checked here too, because the path without a connection never reaches ExecCommand.
    EnsureReady();
    CurrentStep = smtpStepQuit;
    if (FConnected) {
        ExecCommand(smtpRqQuit, "QUIT", {221});
        return;
    }
    // With no session to end, QUIT succeeds at once, yet still reports through the posted
    // completion like any other request.
    CurrentRequest = smtpRqQuit;
    RequestDoneSignalled = false;
    FinishRequest(0);
}

void TCustomSmtpClient::AbortSession()
{
    // Comes first: in this state HandleSessionClosed adds no cause of its own and a late lookup
    // result is ignored.
    ChangeState(smtpAbort);
    if (!RequestDoneSignalled && RequestError == 0) {
        FLastResponse = "426 Operation aborted.";
        ReplyCode = 426;
        RequestError = 426;
        KeepFirstError();
    }
    ReceiveLength = 0;
    ReceiveBuffer[0] = '\0';
    Socket->OnDataSent = nullptr;
    Socket->CancelDnsLookup();
    Socket->Abort();
    // Completes a request that no socket report has completed (a lookup in progress).
    FinishRequest(WSAEINTR);
    // Needed when no request was pending: FinishRequest then returned at once and left smtpAbort
    // in place.
    ChangeState(smtpReady);
}
