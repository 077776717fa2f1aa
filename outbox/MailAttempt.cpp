#include "outbox/MailAttempt.h"

#include "mail/SmtpPseudoReply.h"
#include "platform/net/AsciiText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The company as an RFC 5322 display name: quoted, so that no character of
// a visitor's text can make it a second address.
std::string DisplayName(const std::string& Company)
{
    std::string quoted = "\"";
    // A header line ends at a NUL; the quote must close before it.
    for (char c : Company.substr(0, Company.find('\0'))) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\" ";
}

// The words of an EHLO line after its code, upper case.
std::vector<std::string> Keywords(const std::string& Line)
{
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 4; i <= Line.size(); ++i) {
        char c = i < Line.size() ? Line[i] : ' ';
        if (c == ' ' || c == '=') {
            if (!word.empty())
                words.push_back(UpperCase(word));
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

} // namespace

TMailAttempt::TMailAttempt(const TOutboxCopy& Copy, const TMailRoad& Road, std::string& LastExchanger)
    : FCopy(Copy), FRoad(Road), FLastExchanger(LastExchanger), FClient(std::make_unique<TSmtpCli>()),
      FWatchdog(new TTimer(this))
{
    FWatchdog->SetEnabled(false);
    FWatchdog->SetInterval(StepTimeoutSeconds * 1000);
    FWatchdog->OnTimer = Bind(this, &TMailAttempt::WatchdogTimer);
    FClient->OnRequestDone = Bind(this, &TMailAttempt::ClientRequestDone);
    FClient->OnResponse = Bind(this, &TMailAttempt::ClientResponse);
    FClient->OnDisplay = Bind(this, &TMailAttempt::ClientProgress);
}

TMailAttempt::~TMailAttempt()
{
    FClient->OnRequestDone = nullptr;
    FClient->OnResponse = nullptr;
    FClient->OnDisplay = nullptr;
    FClient->AbortSession();
}

void TMailAttempt::PrepareMessage()
{
    FRecipient = Trim(LowerCase(FRoad.OwnerMailbox));
    FClient->LocalAddr = "0.0.0.0";
    // Browsers send the order page's GB2312 fields as GBK; GB18030 reads every byte of it.
    FClient->CharSet = "GB18030";
    FClient->MimeHeaders = true;
    FClient->MessageId = FCopy.MessageId;
    FClient->SetContentType(smtpPlainText);
    FClient->OwnHeaders = false;
    FClient->AuthType = smtpAuthNone;
    // Anything but a plain address goes as the null sender: no text of the
    // visitor's can add parameters to the envelope.
    const std::string sender = Trim(FCopy.VisitorEmail);
    FClient->FromName = IsPlainAddress(sender) ? sender : "";
    FClient->HdrFrom = (FCopy.Company.empty() ? std::string() : DisplayName(FCopy.Company)) + "<" + FCopy.VisitorEmail + ">";
    FClient->HdrTo = FRoad.OwnerMailbox;
    FClient->HdrSubject = FCopy.Company;
    FClient->MailMessage = FCopy.Body;
    FClient->RcptName = {FRecipient};
}

// A relay and the owner's own domain accept only the owner as the sender;
// the visitor is who an answer goes to.
void TMailAttempt::PrepareRelayedMessage()
{
    std::string owner = WithoutLineBreaks(Trim(FRoad.OwnerMailbox));
    FClient->FromName = owner;
    FClient->HdrFrom = (FCopy.Company.empty() ? std::string() : DisplayName(FCopy.Company)) + "<" + owner + ">";
    std::string visitor = Trim(FCopy.VisitorEmail);
    if (IsPlainAddress(visitor))
        FClient->HdrReplyTo = visitor;
}

void TMailAttempt::Start()
{
    PrepareMessage();
    if (FRoad.RelayHost.empty())
        StartDirect();
    else
        StartRelay();
}

void TMailAttempt::StartDirect()
{
    std::size_t at = FRecipient.find('@');
    FDomain = at == std::string::npos ? FRecipient : FRecipient.substr(at + 1);
    FPhase = TPhase::Looking;
    FLookup = std::make_unique<TMailHostLookup>();
    FLookup->OnDone = [this](bool Found, const std::vector<std::string>& Hosts) { MailHostsFound(Found, Hosts); };
    try {
        FLookup->Start(FRoad.DnsServer, FDomain);
    } catch (const std::exception& E) {
        FLookup.reset();
        GiveUp(std::string("mail exchanger lookup failed: ") + E.what());
    }
}

void TMailAttempt::MailHostsFound(bool Found, const std::vector<std::string>& Hosts)
{
    if (FPhase != TPhase::Looking)
        return;
    if (Found && !Hosts.empty())
        FLastExchanger = Hosts.front();
    if (FLastExchanger.empty()) {
        GiveUp("no mail exchanger found for " + FDomain);
        return;
    }
    FClient->Host = FLastExchanger;
    FClient->Port = "smtp";
    Step(TPhase::Connecting, &TCustomSmtpClient::StartConnect);
}

void TMailAttempt::StartRelay()
{
    const std::string& tls = FRoad.RelayTls;
    if (FRoad.RelayPasswordUnreadable && !FRoad.RelayUser.empty()) {
        HoldOn("the saved smtppass cannot be opened on this account: type it again");
        return;
    }
    if (tls == "none" && !FRoad.RelayUser.empty()) {
        HoldOn("not sent: smtptls=none with smtpuser set would send the password without TLS");
        return;
    }
    PrepareRelayedMessage();
    FClient->Host = FRoad.RelayHost;
    FClient->Port = FRoad.RelayPort.empty() ? "587" : FRoad.RelayPort;
    FClient->TlsOnConnect = tls == "tls";
    FClient->TlsCaFile = FRoad.CaFile;
    Step(TPhase::Connecting, &TCustomSmtpClient::StartConnect);
}

void TMailAttempt::Step(TPhase Phase, void (TCustomSmtpClient::*Request)())
{
    FPhase = Phase;
    RearmWatchdog();
    try {
        (FClient.get()->*Request)();
    } catch (const std::exception& E) {
        GiveUp(E.what());
    }
}

void TMailAttempt::GiveUp(const std::string& Reason)
{
    Report(TMailOutcomeKind::Deferred, Reason);
    Quit();
}

// Only the owner can mend it: the copy waits for other relay settings.
void TMailAttempt::HoldOn(const std::string& Reason)
{
    Report(TMailOutcomeKind::Held, Reason);
    Quit();
}

std::string TMailAttempt::Where() const
{
    return FClient->Host + ":" + (FClient->Port == "smtp" ? std::string("25") : FClient->Port);
}

// A relay port answers in one TLS mode as a rule.
std::string TMailAttempt::PortAdvice() const
{
    if (FRoad.RelayHost.empty())
        return "";
    if (FClient->Port == "465" && FRoad.RelayTls != "tls")
        return "; port 465 usually wants smtptls=tls";
    if ((FClient->Port == "587" || FClient->Port == "25") && FRoad.RelayTls == "tls")
        return "; port " + FClient->Port + " usually wants smtptls=starttls";
    return "";
}

std::string TMailAttempt::LocalFailureText(std::uint16_t Error) const
{
    switch (Error) {
    case ECONNREFUSED:
        return "connection refused by " + Where();
    case ETIMEDOUT:
        return "no answer from " + Where();
    case EHOSTUNREACH:
    case ENETUNREACH:
        return Where() + " cannot be reached: " + std::strerror(Error);
    case ECONNRESET:
    case EPIPE:
        return "connection closed by " + Where();
    default:
        return "";
    }
}

void TMailAttempt::Abort(const std::string& Reason)
{
    if (FPhase == TPhase::Done)
        return;
    Report(TMailOutcomeKind::Deferred, Reason);
    Finish();
}

void TMailAttempt::ClientResponse(TObject*, const std::string& Line)
{
    if (FPhase == TPhase::Greeting)
        FEhloLines.push_back(Line);
    if (Line.size() < 4 || Line[3] != '-')
        FServerReplies.push_back(Line);
}

void TMailAttempt::ClientProgress(TObject*, const std::string&)
{
    if (FPhase != TPhase::Done)
        RearmWatchdog();
}

void TMailAttempt::RearmWatchdog()
{
    FWatchdog->SetEnabled(false);
    FWatchdog->SetEnabled(true);
}

void TMailAttempt::WatchdogTimer(TObject*)
{
    std::string waiting = FPhase == TPhase::Connecting ? "no greeting from " : "no answer from ";
    Abort(waiting + Where() + " within " + std::to_string(StepTimeoutSeconds) + " s" + PortAdvice());
}

void TMailAttempt::ClientRequestDone(TObject*, TSmtpRequest, std::uint16_t Error)
{
    if (FPhase == TPhase::Done)
        return; // a completion of a session already dropped
    RearmWatchdog();
    if (FPhase == TPhase::Quitting) {
        Finish();
        return;
    }
    // A refused HELO does not end the session: the transaction is tried
    // all the same, and its outcome counts.
    if (Error != 0 && FPhase == TPhase::Helo && FClient->Connected()) {
        StartTransaction();
        return;
    }
    if (Error != 0) {
        FailStep(Error);
        return;
    }
    switch (FPhase) {
    case TPhase::Helo:
    case TPhase::Authenticating:
        StartTransaction();
        return;
    case TPhase::Connecting:
        if (FRoad.RelayHost.empty())
            Step(TPhase::Helo, &TCustomSmtpClient::StartHelo);
        else
            Greet();
        return;
    case TPhase::StartingTls:
        Greet();
        return;
    case TPhase::Greeting:
        AfterGreeting();
        return;
    case TPhase::Transaction:
        Report(TMailOutcomeKind::Sent, "");
        Quit();
        return;
    default:
        return;
    }
}

void TMailAttempt::Greet()
{
    FEhloLines.clear();
    Step(TPhase::Greeting, &TCustomSmtpClient::StartEhlo);
}

void TMailAttempt::AfterGreeting()
{
    if (FRoad.RelayTls != "none" && FRoad.RelayTls != "tls" && !FClient->TlsActive()) {
        if (!Offers("STARTTLS")) {
            HoldOn("not sent: " + FRoad.RelayHost + " offers no STARTTLS" + PortAdvice());
            return;
        }
        Step(TPhase::StartingTls, &TCustomSmtpClient::StartTls);
        return;
    }
    if (FRoad.RelayUser.empty()) {
        StartTransaction();
        return;
    }
    // The password never goes over a session without TLS.
    if (!FClient->TlsActive()) {
        HoldOn("not sent: AUTH without TLS is refused");
        return;
    }
    TSmtpAuthType mechanism = StrongestMechanism();
    if (mechanism == smtpAuthNone) {
        HoldOn("not sent: " + FRoad.RelayHost + " offers none of CRAM-MD5, LOGIN, PLAIN");
        return;
    }
    FClient->AuthType = mechanism;
    FClient->Username = FRoad.RelayUser;
    FClient->Password = FRoad.RelayPassword;
    // PLAIN would name the sender as the identity to act for.
    std::string sender = FClient->FromName;
    FClient->FromName.clear();
    Step(TPhase::Authenticating, &TCustomSmtpClient::StartAuth);
    FClient->FromName = sender;
}

bool TMailAttempt::Offers(const std::string& Keyword) const
{
    for (const std::string& line : FEhloLines) {
        std::vector<std::string> words = Keywords(line);
        if (!words.empty() && words.front() == Keyword)
            return true;
    }
    return false;
}

TSmtpAuthType TMailAttempt::StrongestMechanism() const
{
    std::vector<std::string> offered;
    for (const std::string& line : FEhloLines) {
        std::vector<std::string> words = Keywords(line);
        if (!words.empty() && words.front() == "AUTH")
            offered.insert(offered.end(), words.begin() + 1, words.end());
    }
    auto has = [&](const char* Name) { return std::find(offered.begin(), offered.end(), Name) != offered.end(); };
    if (has("CRAM-MD5"))
        return smtpAuthCramMD5;
    if (has("LOGIN"))
        return smtpAuthLogin;
    if (has("PLAIN"))
        return smtpAuthPlain;
    return smtpAuthNone;
}

void TMailAttempt::StartTransaction()
{
    Step(TPhase::Transaction, &TCustomSmtpClient::StartMailTransaction);
}

// A refusal of the relay's account or settings waits for the owner; one
// about the message or the mailbox (5xx from the server) is final; every
// other failure (4xx, a lost or refused connection, a local error) may pass.
void TMailAttempt::FailStep(std::uint16_t Error)
{
    std::string reply = FClient->ErrorMessage();
    if (reply.empty())
        reply = FClient->LastResponse();
    if (reply.empty())
        reply = SmtpReply::WinsockPseudoReply(Error);
    bool fromServer = std::find(FServerReplies.begin(), FServerReplies.end(), reply) != FServerReplies.end();
    bool relay = !FRoad.RelayHost.empty();
    if (fromServer) {
        int code = std::atoi(reply.substr(0, 3).c_str());
        bool settings = code == 530 || code == 534 || code == 535 || code == 538;
        Report(relay && settings ? TMailOutcomeKind::Held
                   : reply[0] == '5'   ? TMailOutcomeKind::Failed
                                       : TMailOutcomeKind::Deferred,
            reply);
    } else if (relay && (FPhase == TPhase::StartingTls || (FPhase == TPhase::Connecting && FClient->TlsOnConnect))
               && Error != ECONNREFUSED && Error != ETIMEDOUT && Error != EHOSTUNREACH && Error != ENETUNREACH) {
        Report(TMailOutcomeKind::Held, reply + PortAdvice());
    } else {
        std::string plain = LocalFailureText(Error);
        Report(TMailOutcomeKind::Deferred, plain.empty() ? reply : plain);
    }
    Quit();
}

void TMailAttempt::Quit()
{
    if (!FClient->Connected() || FClient->State() != smtpReady) {
        Finish();
        return;
    }
    FPhase = TPhase::Quitting;
    try {
        FClient->StartQuit();
    } catch (const std::exception&) {
        Finish();
    }
}

void TMailAttempt::Report(TMailOutcomeKind Kind, const std::string& Reply)
{
    if (FReported)
        return;
    FReported = true;
    Fire(OnOutcome, TMailOutcome{Kind, Reply});
}

void TMailAttempt::Finish()
{
    if (FPhase == TPhase::Done)
        return;
    FPhase = TPhase::Done;
    FWatchdog->SetEnabled(false);
    FClient->AbortSession();
    Fire(OnFinished);
}
