#pragma once
// One attempt to hand one mail copy to a server, driven by the events of an
// SMTP client of its own and a watchdog timer, so that nothing waits on the
// loop's stack. Direct road: the owner's mail exchanger, found through the
// DNS server by a lookup of the loop's events too, on port 25 with HELO. Relay road: the relay with EHLO, TLS
// (STARTTLS or from the connect), AUTH when a user is set, and the owner's
// mailbox as the sender.

#include "feedback/DNSsend.h"
#include "outbox/MailOutbox.h"
#include "outbox/MailReport.h"
#include "mail/SmtpProt.h"
#include "platform/loop/Timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The settings an attempt reads when it starts.
struct TMailRoad {
    std::string OwnerMailbox;
    std::string DnsServer;
    std::string RelayHost; // empty: the direct road
    std::string RelayPort;
    std::string RelayTls;  // "starttls", "tls" or "none"
    std::string RelayUser;
    std::string RelayPassword;
    std::string CaFile;

    // The settings of the relay road, the owner's mailbox aside.
    bool SameRelay(const TMailRoad& Other) const
    {
        return RelayHost == Other.RelayHost && RelayPort == Other.RelayPort && RelayTls == Other.RelayTls &&
               RelayUser == Other.RelayUser && RelayPassword == Other.RelayPassword && CaFile == Other.CaFile &&
               RelayPasswordUnreadable == Other.RelayPasswordUnreadable;
    }
    // The saved password could not be opened on this account.
    bool RelayPasswordUnreadable = false;
};

struct TMailOutcome {
    TMailOutcomeKind Kind;
    std::string Reply; // the server's reply or what went wrong; empty when sent
};

class TMailAttempt : public TComponent {
public:
    // Seconds a step may wait for the server without progress.
    static constexpr int StepTimeoutSeconds = 15;

    // LastExchanger is the mail exchanger found last; an attempt whose lookup
    // finds none goes there, and one that finds one updates it.
    TMailAttempt(const TOutboxCopy& Copy, const TMailRoad& Road, std::string& LastExchanger);
    ~TMailAttempt() override;

    // Told once, when the outcome is known (for a sent copy: at the server's
    // 250 after the data).
    std::function<void(const TMailOutcome&)> OnOutcome;
    // Told once, after the outcome, when the session is over; the attempt
    // may be destroyed after this handler has returned.
    std::function<void()> OnFinished;

    void Start();
    // Drops the session at once; the outcome, unless known, is "deferred".
    void Abort(const std::string& Reason);

private:
    enum class TPhase { Idle, Looking, Connecting, Helo, Greeting, StartingTls, Authenticating, Transaction, Quitting, Done };

    void PrepareMessage();
    void PrepareRelayedMessage();
    void StartDirect();
    void MailHostsFound(bool Found, const std::vector<std::string>& Hosts);
    void StartRelay();
    void Greet();
    void AfterGreeting();
    bool Offers(const std::string& Keyword) const;
    TSmtpAuthType StrongestMechanism() const;
    void Step(TPhase Phase, void (TCustomSmtpClient::*Request)());
    void GiveUp(const std::string& Reason);
    void HoldOn(const std::string& Reason);
    std::string Where() const;
    std::string LocalFailureText(std::uint16_t Error) const;
    std::string PortAdvice() const;
    void ClientRequestDone(TObject* Sender, TSmtpRequest RqType, std::uint16_t Error);
    void ClientResponse(TObject* Sender, const std::string& Line);
    void ClientProgress(TObject* Sender, const std::string& Line);
    void WatchdogTimer(TObject* Sender);
    void StartTransaction();
    void Quit();
    void FailStep(std::uint16_t Error);
    void Report(TMailOutcomeKind Kind, const std::string& Reply);
    void Finish();
    void RearmWatchdog();

    TOutboxCopy FCopy;
    TMailRoad FRoad;
    std::string& FLastExchanger;
    std::string FRecipient;
    std::unique_ptr<TSmtpCli> FClient;
    std::unique_ptr<TMailHostLookup> FLookup;
    std::string FDomain;
    TTimer* FWatchdog;
    TPhase FPhase = TPhase::Idle;
    bool FReported = false;
    // Final reply lines of this session's server: a failure text among them
    // is the server's own, anything else a local one.
    std::vector<std::string> FServerReplies;
    // The lines of the last EHLO reply.
    std::vector<std::string> FEhloLines;
};
