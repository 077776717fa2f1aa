#include "feedback/MailAttempt.h"

#include "feedback/DNSsend.h"
#include "platform/AsciiText.h"

#include <algorithm>

// LastExchanger is held by reference and written by StartDirect, so the caller's string must
// outlive the attempt. Copy and Road are copied and may go.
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
    // The handlers are cleared before the session is dropped, so that no event of the abort calls
    // into an object being destroyed.
    FClient->OnRequestDone = nullptr;
    FClient->OnResponse = nullptr;
    FClient->OnDisplay = nullptr;
    FClient->AbortSession();
}

void TMailAttempt::PrepareMessage()
{
    FClient->LocalAddr = "0.0.0.0";
    FClient->CharSet = "GB2312";
    FClient->SetContentType(smtpPlainText);
    FClient->OwnHeaders = false;
    FClient->AuthType = smtpAuthNone;
    // Anything but a plain address goes as the null sender: no text of the
    // visitor's can add parameters to the envelope.
    const std::string sender = Trim(FCopy.VisitorEmail);
    FClient->FromName = IsPlainAddress(sender) ? sender : "";
    FClient->HdrFrom = FCopy.Company + "<" + FCopy.VisitorEmail + ">";
    FClient->HdrTo = FRoad.OwnerMailbox;
    FClient->HdrSubject = FCopy.Company;
    FClient->MailMessage = FCopy.Body;
    FClient->RcptName = {FRecipient};
}

void TMailAttempt::Start()
{
    FRecipient = Trim(LowerCase(FRoad.OwnerMailbox));
    std::size_t at = FRecipient.find('@');
    std::string domain = at == std::string::npos ? FRecipient : FRecipient.substr(at + 1);
    PrepareMessage();
    std::vector<std::string> hosts;
    try {
        if (LookupMailHosts(FRoad.DnsServer, domain, hosts) && !hosts.empty())
            FLastExchanger = hosts.front();
    } catch (const std::exception& E) {
        Report(TMailOutcomeKind::Deferred, std::string("mail exchanger lookup failed: ") + E.what());
        Finish();
        return;
    }
    if (FPhase == TPhase::Done)
        return; // aborted while the lookup waited
    if (FLastExchanger.empty()) {
        Report(TMailOutcomeKind::Deferred, "no mail exchanger found for " + domain);
        Finish();
        return;
    }
    FClient->Host = FLastExchanger;
    FClient->Port = "smtp";
    FPhase = TPhase::Opening;
    RearmWatchdog();
    try {
        FClient->StartOpenSession();
    } catch (const std::exception& E) {
        Report(TMailOutcomeKind::Deferred, E.what());
        Finish();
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
    Abort("426 Timeout");
}

void TMailAttempt::ClientRequestDone(TObject*, TSmtpRequest, std::uint16_t Error)
{
    RearmWatchdog();
    switch (FPhase) {
    case TPhase::Opening:
        if (Error != 0)
            FailStep(Error);
        else
            StartTransaction();
        return;
    case TPhase::Transaction:
        if (Error != 0) {
            FailStep(Error);
            return;
        }
        Report(TMailOutcomeKind::Sent, "");
        Quit();
        return;
    case TPhase::Quitting:
        Finish();
        return;
    default:
        return; // a completion of a session already dropped
    }
}

void TMailAttempt::StartTransaction()
{
    FPhase = TPhase::Transaction;
    try {
        FClient->StartMailTransaction();
    } catch (const std::exception& E) {
        Report(TMailOutcomeKind::Deferred, E.what());
        Finish();
    }
}

// A refusal from the server itself with a 5xx code is final; every other
// failure (4xx, a lost or refused connection, a local error) may pass.
void TMailAttempt::FailStep(std::uint16_t Error)
{
    std::string reply = FClient->ErrorMessage();
    if (reply.empty())
        reply = FClient->LastResponse();
    if (reply.empty())
        reply = "500 " + SocketErrorDesc(Error) + " (Winsock error #" + std::to_string(Error) + ")";
    bool fromServer = std::find(FServerReplies.begin(), FServerReplies.end(), reply) != FServerReplies.end();
    Report(fromServer && reply[0] == '5' ? TMailOutcomeKind::Failed : TMailOutcomeKind::Deferred, reply);
    Quit();
}

void TMailAttempt::Quit()
{
    // QUIT can only be sent on an idle, open connection; otherwise the session is finished at
    // once.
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
    if (OnOutcome)
        OnOutcome(TMailOutcome{Kind, Reply});
}

void TMailAttempt::Finish()
{
    if (FPhase == TPhase::Done)
        return;
    FPhase = TPhase::Done;
    FWatchdog->SetEnabled(false);
    FClient->AbortSession();
    if (OnFinished)
        OnFinished();
}
