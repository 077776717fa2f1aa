#pragma once
// TAcmeClient: gets a certificate for the site's own names from an ACME
// authority (RFC 8555) and keeps it renewed. The names are proven with the
// http-01 challenge, answered by whoever serves the plain port through
// KeyAuthorization, or, after it failed, with tls-alpn-01 by every HTTPS
// context of the process. One certificate covers every name; it is named by the
// first. A failed order is tried again with growing delays, a refusal of
// the account or of a name stops the orders until the settings change.

#include "acme/AcmeHttp.h"
#include "acme/AcmeKey.h"
#include "acme/AcmeState.h"
#include "platform/loop/Component.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TTimer;

enum TAcmeStatus { acOff, acOrdering, acValid, acRetrying, acStopped };

using TAcmeLogEvent = TEvent<TObject* /*Sender*/, const std::string& /*Line*/>;

class TAcmeClient : public TComponent {
public:
    static constexpr int CheckIntervalSeconds = 12 * 3600;
    static constexpr int MaxPolls = 60;

    explicit TAcmeClient(TComponent* AOwner = nullptr);
    ~TAcmeClient() override;

    // Settings, read by Start.
    std::string DirectoryUrl;
    std::string Email;
    std::string Hosts;
    std::string CaFile;
    // Where the account and certificates are kept; empty: "acme" in the
    // program's state folder.
    std::string StateFolder;
    std::function<std::time_t()> Now = [] { return std::time(nullptr); };

    void Start();
    void Stop();

    // The certificate's files, named by the first host of Hosts; empty
    // while that cannot be certified.
    std::string CertificateFile() const;
    std::string KeyFile() const;
    // A certificate for the names is on disk and has not expired.
    bool CertificateInForce() const;
    const TCertificateInfo& Certificate() const { return FCertificate; }
    TAcmeStatus Status() const { return FStatus; }
    // The state for the owner: the certificate's expiry and what happens next.
    std::string StatusText() const;

    // The answer to an http-01 request for Token of an order in progress;
    // false when no challenge has that token.
    bool KeyAuthorization(const std::string& Token, std::string& Answer) const;

    // One line per step the owner needs.
    TAcmeLogEvent OnLog;
    // A new certificate and key are on disk.
    TNotifyEvent OnCertificate;
    // Status or StatusText changed.
    TNotifyEvent OnChange;

private:
    struct TProblem {
        std::string Type;
        std::string Detail;
        long RetryAfter = -1;
    };
    using TJson = std::string; // a JSON text, parsed where it is read
    using TThen = std::function<void(const TAcmeAnswer&)>;

    std::string FolderOfState() const;
    void ForgetChallenges();
    void Log(const std::string& Line);
    void SetStatus(TAcmeStatus Value);
    bool SettingsUsable();
    std::string Fingerprint() const;
    void LoadCertificate();
    // AskAuthority: the renewal information is asked for too, where there is some.
    void Check(bool AskAuthority = true);
    void ScheduleCheck(std::time_t When);
    std::time_t RenewalDue() const;
    void AskRenewalInfo();

    void BeginOrder();
    void ReadDirectory(std::function<void()> Then);
    void LoadAccountKey();
    void Signed(const std::string& Url, const std::string& Payload, TThen Then, int NonceRetries = 3);
    void SendSigned(const std::string& Url, const std::string& Payload, TThen Then, int NonceRetries);
    void EnsureAccount(std::function<void()> Then);
    void NewOrder();
    void NextAuthorization();
    void ReadAuthorization(bool Answered);
    void PollAuthorization(long Seconds);
    void Finalize();
    void PollOrder();
    void OrderReady(const std::string& CertificateUrl);
    void Download(const std::string& CertificateUrl);
    void Landed(const std::string& Chain);

    void Failed(const TProblem& Problem, bool Refused = false);
    void Later(long Seconds, std::function<void()> Then);
    static TProblem ProblemOf(const TAcmeAnswer& Answer);
    static long PollDelay(const TAcmeAnswer& Answer);

    TTimer* FCheckTimer;
    TTimer* FStepTimer;
    std::function<void()> FStep;
    TAcmeHttp FHttp;
    std::unique_ptr<TAcmeState> FState;

    bool FRunning = false;
    TAcmeStatus FStatus = acOff;
    std::string FStatusDetail;
    std::vector<std::string> FHosts;
    std::string FName;
    TCertificateInfo FCertificate;
    bool FHaveCertificate = false;
    std::time_t FRenewalInfoTime = 0; // the authority's suggestion, 0 for none
    std::time_t FNextCheck = 0;
    int FRetryAttempt = 0;
    bool FUseTlsAlpn = false; // the last validation on the plain port failed
    bool FRecreatedAccount = false;
    bool FRegistering = false; // the account is being made

    // The authority's directory and the account there.
    std::string FNewNonce;
    std::string FNewAccount;
    std::string FNewOrder;
    std::string FRenewalInfo;
    std::string FNonce;
    std::optional<TAcmeKey> FAccountKey;
    std::string FAccountUrl;

    // The order in progress.
    std::string FOrderUrl;
    std::string FFinalizeUrl;
    std::vector<std::string> FAuthorizations;
    std::size_t FAuthorizationIndex = 0;
    int FPolls = 0;
    std::map<std::string, std::string> FKeyAuthorizations;
    std::optional<TAcmeKey> FCertificateKey;
};
