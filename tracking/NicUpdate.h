#pragma once
// TNicUpdate: keeps host names at a dynamic-DNS service pointed at this PC
// with the common "nic/update" protocol over HTTPS. The address is that of
// the interface holding the default route, followed as routes and
// addresses change and checked every 5 minutes, or, with IpCheckUrl, what
// that HTTPS address answers; an address no visitor could reach (private,
// shared, link-local, unique-local) is never sent. An update goes out when
// the address differs from the one the service last acknowledged, and once
// every 25 days; a refusal stops the updates until the settings change, a
// failure is tried again later.

#include "platform/loop/Component.h"
#include "platform/net/HttpsGet.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>

class TTimer;
class TRouteChangeWatch;

enum TNicOutcome { noAccepted, noRefused, noRetry };

struct TNicAnswer {
    TNicOutcome Outcome = noRetry;
    std::string Code;   // "good", "badauth", "911", "HTTP 503", ...
    std::string Reason; // for the owner; empty for an accepted update
};

// What the service's answer (its HTTP status and body) means.
TNicAnswer ClassifyNicAnswer(long Status, const std::string& Body);

// The first IPv4 address in Text, or else its first IPv6 address; empty
// when it holds neither.
std::string FindAddressInText(const std::string& Text);

// The wait in seconds before retry number Attempt (0 first): 5, 10, 20,
// 40, then every 60 minutes; LANTANA_RETRY_SECONDS replaces each.
int NicRetryDelay(int Attempt);

// The host names as sent: split at commas, blanks around them dropped.
std::string NormalizeHostList(const std::string& Hosts);

// What is kept across runs.
struct TNicState {
    // The address the service last acknowledged, for which settings, when.
    std::string Url;
    std::string Hosts;
    std::string Address;
    std::time_t AcknowledgedAt = 0;
    // Set while stopped by a refusal: its code, and the settings it was
    // refused for, sealed (they hold the password).
    std::string RefusedCode;
    std::string RefusedFor;
};

// False (and State empty) when the file is missing or unreadable.
bool ReadNicState(const std::string& Path, TNicState& State);
// Replaces the file durably, readable by the owner only.
bool WriteNicState(const std::string& Path, const TNicState& State);

// True when Address must be sent: it is not the one acknowledged for these
// settings, or that acknowledgment is 25 days old.
bool NicUpdateDue(const TNicState& State, const std::string& Url, const std::string& Hosts,
                  const std::string& Address, std::time_t Now);

using TNicLogEvent = TEvent<TObject* /*Sender*/, const std::string& /*Line*/>;

class TNicUpdate : public TComponent {
public:
    static constexpr int CheckIntervalSeconds = 300;
    static constexpr std::time_t RefreshSeconds = 25 * 24 * 3600;

    explicit TNicUpdate(TComponent* AOwner = nullptr);
    ~TNicUpdate() override;

    // Settings, read by Start. An empty Url leaves the updates off.
    std::string Url;
    std::string Hosts;
    std::string User;
    std::string Password;
    std::string IpCheckUrl;
    std::string CaFile;
    // Where the acknowledged address is kept; empty: a file in the
    // program's state folder.
    std::string StateFile;
    std::function<std::time_t()> Now = [] { return std::time(nullptr); };

    void Start();
    void Stop();
    // The owner asks for one update now: the address is found again and
    // sent whether or not the service has it already, also after a refusal.
    void UpdateNow();
    // The router's word on the public IPv4 address, where it maps ports:
    // with Follow, Address is sent in place of the default route's, and no
    // IPv4 address while it is empty; without, the default route's again.
    void FollowRouter(bool Follow, const std::string& Address);

    // The address last found ("IPv4,IPv6" where both exist), empty while
    // none is known.
    const std::string& Address() const { return FAddress; }
    // The last update's outcome ("good", "badauth", ...), or why there is
    // none.
    const std::string& LastResult() const { return FLastResult; }

    // One line per update and per failed check.
    TNicLogEvent OnLog;
    // Address or LastResult changed.
    TNotifyEvent OnChange;

private:
    void Log(const std::string& Line);
    void Changed();
    bool SettingsUsable();
    std::string Fingerprint() const;
    void LoadState();
    void SaveState();
    void AddressesMayHaveChanged();
    void Check();
    void CheckFailed(const std::string& Reason);
    void Found(const std::string& Addresses);
    // Addresses without those no visitor could reach.
    std::string Reachable(const std::string& Addresses);
    void Consider();
    void SendUpdate();
    void UpdateAnswered(const THttpsAnswer& Answer);
    void Accept(const TNicAnswer& Answer);
    void Refuse(const TNicAnswer& Answer);
    void RetryLater(const std::string& What);

    TTimer* FCheckTimer;
    TTimer* FSettleTimer;
    TTimer* FRetryTimer;
    std::unique_ptr<TRouteChangeWatch> FWatch;
    THttpsGet FCheck;
    THttpsGet FUpdate;
    bool FRunning = false;
    bool FStopped = false;
    bool FRecheck = false;
    bool FForced = false;
    int FRetryAttempt = 0;
    std::string FHosts;
    std::string FStatePath;
    TNicState FState;
    std::string FAddress;
    std::string FSending;
    std::string FLastResult;
    std::string FLastCheckFailure;
    bool FFollowRouter = false;
    std::string FRouterAddress;
    std::string FLastUnreachable;
};
