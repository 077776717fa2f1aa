#pragma once
// The SMTP client: an event-driven protocol engine (TCustomSmtpClient), the
// message composer with attachments (TSmtpCli) and blocking wrappers with a
// time limit (TSyncSmtpCli). Everything runs on the owning thread.

#include "platform/loop/Component.h"
#include "platform/loop/Exception.h"
#include "platform/loop/Messages.h"
#include "platform/net/WSocket.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

LANTANA_EXCEPTION(SmtpException, Exception);

// The client's completion message, to its own window.
constexpr unsigned RequestDoneMessage = WM_USER + 1;

enum TSmtpState {
    smtpReady,
    smtpDnsLookup,
    smtpConnecting,
    smtpConnected,
    smtpInternalReady,
    smtpWaitingBanner,
    smtpWaitingResponse,
    smtpAbort
};

enum TSmtpRequest : std::uint8_t {
    smtpRqConnect,
    smtpRqHelo,
    smtpRqMailFrom,
    smtpRqVrfy,
    smtpRqRcptTo,
    smtpRqData,
    smtpRqQuit,
    smtpRqRset,
    smtpRqOpenSession,
    smtpRqMailTransaction,
    smtpRqEhlo,
    smtpRqAuth,
    smtpRqStartTls
};

enum TSmtpAuthType { smtpAuthNone, smtpAuthPlain, smtpAuthLogin, smtpAuthCramMD5 };

enum TSmtpContentType { smtpHTML, smtpPlainText };

enum TSmtpStep {
    smtpStepNone,
    smtpStepHelo,
    smtpStepConnect,
    smtpStepMailFrom,
    smtpStepRcptTo,
    smtpStepData,
    smtpStepVrfy,
    smtpStepQuit,
    smtpStepRset,
    smtpStepEhlo,
    smtpStepAuth,
    smtpStepStartTls
};

// Bit N stands for the step of value N.
using TSmtpStepSet = std::uint16_t;
constexpr TSmtpStepSet StepBit(TSmtpStep Step)
{
    return static_cast<TSmtpStepSet>(1u << Step);
}

using TSmtpDisplay = TEvent<TObject* /*Sender*/, const std::string& /*Msg*/>;
using TSmtpRequestDone = TEvent<TObject* /*Sender*/, TSmtpRequest /*RqType*/, std::uint16_t /*Error*/>;
// MsgLine receives at most MaxLen characters; More is cleared when no line was supplied.
using TSmtpGetDataEvent
    = TEvent<TObject* /*Sender*/, int /*LineNum*/, std::string& /*MsgLine*/, int /*MaxLen*/, bool& /*More*/>;
// Msg may be rewritten; at most Size - 1 characters of it are sent.
using TSmtpHeaderLineEvent = TEvent<TObject* /*Sender*/, std::string& /*Msg*/, int /*Size*/>;
using TSmtpProcessHeaderEvent = TEvent<TObject* /*Sender*/, std::vector<std::string>& /*HdrLines*/>;
using TSmtpAttachmentContentType
    = TEvent<TObject* /*Sender*/, int /*FileNumber*/, std::string& /*FileName*/, std::string& /*ContentType*/>;
using TSmtpAttachHeader = TEvent<TObject* /*Sender*/, int /*FileNumber*/, const std::string& /*FileName*/,
    std::vector<std::string>& /*HdrLines*/>;

// "ddd, d mmm yyyy hh:mm:ss" of the local time, a space and the zone offset.
std::string Rfc822DateTime(std::time_t Time);
// "+hhmm" east of UTC, "-hhmm" west of it, "-0000" for UTC or when unknown.
std::string TimeZoneOffsetText(std::time_t Time);

// A new Message-ID, "<" unique part "@" Domain ">" ("localhost" when
// Domain is no host name).
std::string NewMessageId(const std::string& Domain);
// The domain of a mailbox: after its last "@", lower case, blanks trimmed.
std::string MailDomainOf(const std::string& Mailbox);

class TCustomSmtpClient : public TComponent {
public:
    explicit TCustomSmtpClient(TComponent* AOwner = nullptr);
    ~TCustomSmtpClient() override;

    // Settings.
    std::string Host;
    std::string LocalAddr = "0.0.0.0";
    std::string Port = "smtp";
    std::string SignOn;
    std::string Username;
    std::string Password;
    TSmtpAuthType AuthType = smtpAuthNone;
    std::string FromName;
    std::vector<std::string> RcptName;
    std::vector<std::string> MailMessage;
    std::string HdrFrom;
    std::string HdrTo;
    std::string HdrReplyTo;
    std::string HdrReturnPath;
    std::string HdrSubject;
    std::string HdrSender;
    std::string CharSet = "iso-8859-1";
    std::int32_t Tag = 0;
    bool OwnHeaders = false;
    // TLS from the connect on (a relay's implicit TLS), with the server's
    // certificate checked for Host against the system's store and TlsCaFile.
    bool TlsOnConnect = false;
    std::string TlsCaFile;
    // Today's MIME rules: header text beyond ASCII as RFC 2047 encoded-words
    // in CharSet, "Content-Transfer-Encoding: 8bit" for a body of 8-bit
    // bytes and BODY=8BITMIME on MAIL FROM when the server offers it.
    bool MimeHeaders = false;
    // Written as the "Message-ID" line after Date when not empty.
    std::string MessageId;

    TSmtpState State() const { return FState; }
    TSmtpContentType ContentType() const { return FContentType; }
    void SetContentType(TSmtpContentType Value);
    const std::string& ContentTypeName() const { return FContentTypeName; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    const std::string& LastResponse() const { return FLastResponse; }
    bool Connected() const { return FConnected; }
    bool TlsActive() const { return Socket->TlsActive(); }
    // The connection's own address, empty without one.
    std::string LocalAddress() const;
    // Whether the last EHLO reply offered 8BITMIME.
    bool Offers8BitMime() const { return FOffers8BitMime; }

    // Events.
    TSmtpDisplay OnDisplay;
    TSmtpDisplay OnCommand;
    TSmtpDisplay OnResponse;
    TSmtpGetDataEvent OnGetData;
    TSmtpHeaderLineEvent OnHeaderLine;
    TSmtpProcessHeaderEvent OnProcessHeader;
    TSmtpRequestDone OnRequestDone;
    TNotifyEvent OnStateChanged;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;

    // Requests: each starts at once and ends with one OnRequestDone.
    virtual void StartConnect();
    virtual void StartHelo();
    virtual void StartEhlo();
    virtual void StartAuth();
    // STARTTLS, then the TLS handshake with the certificate checked for Host;
    // the session needs EHLO again afterwards.
    virtual void StartTls();
    virtual void StartVrfy();
    virtual void StartMailFrom();
    virtual void StartRcptTo();
    virtual void StartData();
    virtual void StartQuit();
    virtual void StartRset();
    virtual void AbortSession();
    virtual void StartOpenSession();
    virtual void StartMailTransaction();

protected:
    // What the final reply to the command awaited leads to, once judged.
    enum class TAfterReply {
        FinishRequest,
        EhloDone,
        RecipientDone,
        SendData,
        BeginTlsHandshake,
        AuthLoginUserName,
        AuthLoginPassword,
        AuthCramMD5Answer,
    };

    virtual void NotifyDisplay(const std::string& Msg);
    virtual void NotifyCommand(const std::string& Msg);
    virtual void NotifyResponse(const std::string& Msg);
    virtual void FinishRequest(std::uint16_t Error);
    virtual void NotifyStateChanged();
    virtual void NotifyGetData(int LineNum, std::string& MsgLine, int MaxLen, bool& More);
    virtual void NotifyHeaderLine(std::string& Msg, int Size);
    virtual void NotifyProcessHeader(std::vector<std::string>& HdrLines);
    virtual void NotifySessionConnected(std::uint16_t Error);
    virtual void NotifySessionClosed(std::uint16_t Error);
    virtual void SendCommandLine(const std::string& Text);
    virtual void OpenAttachment(const std::string& FileName);
    // Next base64 line of the open file; false once the file is at its end.
    virtual bool EncodeAttachmentLine(std::string& Line);
    virtual void CloseAttachment();
    virtual void HandleWindowMessage(TMessage& Msg);

    void ChangeState(TSmtpState NewState);

    std::unique_ptr<TWSocket> Socket;
    std::int32_t RequestError = 0;
    std::int32_t ReplyCode = 0;
    TSmtpRequest CurrentRequest = smtpRqConnect;
    std::string FErrorMessage;

private:
    static constexpr int ReceiveBufferSize = 4096;
    static constexpr int MaxAcceptCodes = 16;
    static constexpr int LineBufferSize = 1024;

    // Protocol engine.
    void EnsureReady() const;
    void ExecCommand(TSmtpRequest Request, const std::string& Text, std::initializer_list<int> Codes,
        TAfterReply After = TAfterReply::FinishRequest, const std::string& Shown = {});
    void SendLine(const std::string& Text, const std::string& Shown);
    void HandleDataAvailable(TObject* Sender, std::uint16_t Error);
    void ProcessReplyLine(std::uint16_t Error);
    void FailOverlongReply();
    void ShowLastResponse();
    bool ParseReplyCode(const std::string& Line);
    void HandleCommandReply();
    void KeepFirstError();
    void FailLocally(const std::string& PseudoReply, std::int32_t Code);
    void HandleDnsLookupDone(TObject* Sender, std::uint16_t Error);
    void HandleSessionConnected(TObject* Sender, std::uint16_t Error);
    void HandleSessionClosed(TObject* Sender, std::uint16_t Error);
    std::string HeloName() const;
    void EhloDone();
    void SendNextRecipient();
    void RecipientDone();

    // TLS.
    void BeginTlsHandshake();
    void HandleTlsDone(TObject* Sender, std::uint16_t Error);

    // Authentication.
    void AuthLoginUserName();
    void AuthLoginPassword();
    void AuthCramMD5Answer();

    // Composite requests.
    void StartSteps(TSmtpRequest Request, TSmtpStepSet Steps);
    void RunNextStep();
    void EndStepsOnException(const std::exception& E);

    // Message transfer.
    void BuildHeaderLines();
    bool BodyHas8BitBytes() const;
    void SendNextDataLine();
    void HandleDataSent(TObject* Sender, std::uint16_t Error);
    void SendDataLine(const std::string& Line);

    TSmtpState FState = smtpReady;
    TSmtpContentType FContentType = smtpPlainText;
    std::string FContentTypeName = "text/plain";
    std::string FLastResponse;
    bool FConnected = false;
    bool EsmtpAccepted = false;
    bool FOffers8BitMime = false;
    bool RequestDoneSignalled = true; // no request pending before the first
    std::int32_t ReceiveLength = 0;
    std::array<char, ReceiveBufferSize> ReceiveBuffer{};
    TSmtpStepSet PendingSteps = 0;
    TSmtpStep CurrentStep = smtpStepNone;
    std::int32_t StepsResult = 0;
    bool StepsActive = false;
    bool ContinueSteps = false; // a composite runs: a completed request runs its next step
    std::array<std::int32_t, MaxAcceptCodes> AcceptCodes{};
    TAfterReply AfterReply = TAfterReply::FinishRequest;
    std::unique_ptr<TMessageWindow> FWindow;
    std::int32_t ItemIndex = 0;
    std::vector<std::string> HeaderLines;
    std::int32_t DataLineNumber = 0;
    bool MoreData = false;
    std::ifstream AttachmentFile;
};

class TSmtpCli : public TCustomSmtpClient {
public:
    explicit TSmtpCli(TComponent* AOwner = nullptr);

    const std::vector<std::string>& EmailFiles() const { return FEmailFiles; }
    // Keeps the trimmed, non-empty names; a missing file raises "File not found '<name>'".
    void SetEmailFiles(const std::vector<std::string>& Files);

    TSmtpAttachmentContentType OnAttachContentType;
    TSmtpAttachHeader OnAttachHeader;

    void StartData() override;

protected:
    void NotifyGetData(int LineNum, std::string& MsgLine, int MaxLen, bool& More) override;
    void NotifyHeaderLine(std::string& Msg, int Size) override;
    virtual void NotifyAttachContentType(int FileNumber, std::string& FileName, std::string& AContentType);
    virtual void NotifyAttachHeader(int FileNumber, const std::string& FileName, std::vector<std::string>& HdrLines);

private:
    void PrepareBody();
    void QueueAttachmentHeader();

    std::deque<std::string> BodyLines; // sent before anything else of the body
    std::vector<std::string> FEmailFiles;
    int AttachmentIndex = 0;
    std::string Boundary;
    bool AttachmentOpen = false;
    bool UserDataPending = false;
    int UserLineNumber = 0;
};

class TSyncSmtpCli : public TSmtpCli {
public:
    explicit TSyncSmtpCli(TComponent* AOwner = nullptr);

    // Seconds one blocking call may wait without progress; 0 or less: no limit.
    std::int32_t Timeout = 15;
    // Which pump runs while waiting; both are the thread's one event loop here.
    bool MultiThreaded = false;

    // Each returns true when the request ended with no failure recorded.
    virtual bool WaitRequestDone();
    virtual bool SyncConnect();
    virtual bool SyncHelo();
    virtual bool SyncEhlo();
    virtual bool SyncAuth();
    virtual bool SyncVrfy();
    virtual bool SyncMailFrom();
    virtual bool SyncRcptTo();
    virtual bool SyncData();
    virtual bool SyncQuit();
    virtual bool SyncRset();
    virtual bool SyncAbortSession();
    virtual bool SyncOpenSession();
    virtual bool SyncMailTransaction();

protected:
    void NotifyGetData(int LineNum, std::string& MsgLine, int MaxLen, bool& More) override;

private:
    bool RunSync(void (TCustomSmtpClient::*Operation)());

    std::int64_t Deadline = 0;
};
