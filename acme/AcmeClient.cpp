/*
 * Runs certificate orders with an ACME authority as a chain of callbacks: directory, account,
 * order, authorizations, finalize, download. Start loads what is on disk and calls Check, which
 * begins an order or arms FCheckTimer for a later look. Within an order a signed request carries
 * the next step as its callback, and Later puts a pause before a poll through FStepTimer. Signed
 * requests share one nonce in FNonce, spent by a send and refilled from the answer, so they have
 * to run one after another. Landed stores the result; Failed drops the order's state and sets a
 * retry or records a refusal.
 */
#include "acme/AcmeClient.h"

#include "acme/AcmeSchedule.h"

#include "platform/net/AsciiText.h"
#include "platform/sys/Paths.h"
#include "platform/net/TlsAlpnChallenge.h"
#include "platform/loop/Timer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <random>

using nlohmann::json;

namespace {

const char* const UserAgent = "Lantana/" LANTANA_VERSION;
const std::string ErrorPrefix = "urn:ietf:params:acme:error:";

// Polls of an authorization or order the authority has not finished.
constexpr long DefaultPollSeconds = 1;
// Upper bound of one wait between polls, so a long Retry-After cannot stretch a single step beyond
// a minute.
constexpr long LongestPollSeconds = 60;

// Text that is not JSON gives an empty object instead of an exception, so the Member calls that
// follow find nothing and the caller takes its path for a missing field.
json Parse(const std::string& Text)
{
    json value = json::parse(Text, nullptr, false);
    return value.is_discarded() ? json::object() : value;
}

// A missing field, a field of another type and an empty string all come back as "", so callers
// need one test for the three.
std::string Member(const json& Object, const char* Name)
{
    if (!Object.is_object())
        return {};
    auto found = Object.find(Name);
    return found != Object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool IsHttps(const std::string& Url)
{
    return StartsText(Url, "https://") && Url.size() > 8;
}

// A plain mailbox: it goes into a mailto: address as it is.
bool IsPlainMailbox(const std::string& Address)
{
    std::size_t at = Address.find('@');
    // "a@b" passes; "@b", "a@", "ab" and "a@b@c" do not.
    if (at == 0 || at == std::string::npos || at + 1 == Address.size() || Address.find('@', at + 1) != std::string::npos)
        return false;
    // Refuses characters with a meaning in a mailto: address, such as ',' between two mailboxes,
    // '?' before header fields and '%' before an escape, along with blanks, control characters and
    // bytes outside ASCII.
    return std::none_of(Address.begin(), Address.end(), [](unsigned char c) {
        return c <= ' ' || c >= 0x7f || c == ',' || c == '<' || c == '>' || c == '?' || c == '%' || c == '"';
    });
}

// Besides log lines this text goes into Fingerprint, so the order of the names counts there:
// "a.org, b.org" and "b.org, a.org" are different settings.
std::string JoinNames(const std::vector<std::string>& Names)
{
    std::string text;
    for (const std::string& name : Names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Problems that no retry can mend: the account or a name is refused.
bool IsRefusal(const std::string& Type)
{
    // Types are compared with the full prefix, as in "urn:ietf:params:acme:error:caa". A type not
    // listed here, such as rateLimited, leads to a retry unless the caller of Failed marks the
    // problem as refused itself.
    static const char* const Refusals[] = {"rejectedIdentifier", "unsupportedIdentifier", "caa", "invalidContact",
                                           "unsupportedContact", "externalAccountRequired", "userActionRequired",
                                           "badPublicKey", "badSignatureAlgorithm"};
    return std::any_of(std::begin(Refusals), std::end(Refusals),
                       [&](const char* Name) { return Type == ErrorPrefix + Name; });
}

} // namespace

TAcmeClient::TAcmeClient(TComponent* AOwner)
    : TComponent(AOwner), FCheckTimer(new TTimer(this)), FStepTimer(new TTimer(this))
{
    FCheckTimer->SetEnabled(false);
    // The timer is switched off before Check runs, because Check may arm it again for the next
    // look.
    FCheckTimer->OnTimer = [this](TObject*) {
        FCheckTimer->SetEnabled(false);
        Check();
    };
    FStepTimer->SetEnabled(false);
    FStepTimer->OnTimer = [this](TObject*) {
        FStepTimer->SetEnabled(false);
        // The step is moved out before it runs: it may call Later, which fills FStep anew, or
        // Failed, which empties it, and neither may destroy the function being executed.
        std::function<void()> step = std::move(FStep);
        if (step)
            step();
    };
    FHttp.UserAgent = UserAgent;
}

TAcmeClient::~TAcmeClient()
{
    Stop();
}

// Can be called again to take over changed settings. Stop first clears the running order, its
// timers and the retry count; then the hosts, the stored certificate and a recorded refusal are
// read before the first Check.
void TAcmeClient::Start()
{
    Stop();
    FHosts = SplitHostList(Hosts);
    FName = FHosts.empty() ? std::string() : FHosts.front();
    FState = std::make_unique<TAcmeState>(FolderOfState());
    FRunning = true;
    if (!SettingsUsable()) {
        FName.clear();
        SetStatus(acStopped);
        return;
    }
    // The URL belongs to one directory, and DirectoryUrl may have changed; EnsureAccount reads the
    // one stored for the current directory.
    FAccountUrl.clear();
    LoadCertificate();
    TAcmeState::TRefusal refusal = FState->ReadRefusal(FName);
    if (!refusal.Reason.empty()) {
        // A refusal outlives a restart through the state folder. It holds while the fingerprint is
        // the same; with another directory, host list or contact it is cleared and orders go on.
        if (refusal.Settings == Fingerprint()) {
            FStatusDetail = refusal.Reason;
            Log("Certificate orders for " + JoinNames(FHosts) + " stay stopped: " + refusal.Reason +
                "; change the settings to try again");
            SetStatus(acStopped);
            return;
        }
        FState->ClearRefusal(FName);
    }
    Check();
}

// Leaves the loaded account key in place, while the nonce and directory are dropped and read
// again. FStatus is set directly rather than through SetStatus, so OnChange does not fire, neither
// on a restart nor from the destructor.
void TAcmeClient::Stop()
{
    FRunning = false;
    FHttp.Cancel();
    FCheckTimer->SetEnabled(false);
    FStepTimer->SetEnabled(false);
    FStep = nullptr;
    ForgetChallenges();
    FRetryAttempt = 0;
    FUseTlsAlpn = false;
    FRenewalInfoTime = 0;
    FNonce.clear();
    FNewNonce.clear();
    FStatus = acOff;
    FStatusDetail.clear();
}

std::string TAcmeClient::CertificateFile() const
{
    // Works from Hosts rather than FHosts, so the path can be asked for before Start. The first
    // name is checked because it becomes part of the file name.
    std::vector<std::string> names = SplitHostList(Hosts);
    if (names.empty() || !IsCertifiableName(names.front()))
        return {};
    return TAcmeState(FolderOfState()).CertificateFile(names.front());
}

std::string TAcmeClient::KeyFile() const
{
    std::vector<std::string> names = SplitHostList(Hosts);
    if (names.empty() || !IsCertifiableName(names.front()))
        return {};
    return TAcmeState(FolderOfState()).KeyFile(names.front());
}

std::string TAcmeClient::FolderOfState() const
{
    return StateFolder.empty() ? StateDirectory() + "/acme" : StateFolder;
}

bool TAcmeClient::CertificateInForce() const
{
    return FHaveCertificate && Now() < FCertificate.NotAfter;
}

std::string TAcmeClient::StatusText() const
{
    // The first half tells what is held, whatever the status: after a failed renewal the text
    // still gives the expiry of the certificate in use.
    std::string held = CertificateInForce() ? "valid until " + DateText(FCertificate.NotAfter)
                       : FHaveCertificate  ? "expired " + DateText(FCertificate.NotAfter)
                                           : "no certificate yet";
    switch (FStatus) {
    case acOff:
        return "off";
    case acOrdering:
        return held + "; ordering";
    case acValid:
        return held + "; renewal from " + DateText(RenewalDue());
    // The remaining time is worked out at the moment of the call, with 0 as the floor once the
    // retry is due.
    case acRetrying:
        return held + "; order failed, retry in " + DelayText(std::max<long>(0, FNextCheck - Now())) + ": " +
               FStatusDetail;
    case acStopped:
        return held + "; orders stopped: " + FStatusDetail;
    }
    return held;
}

// Answers come from the map that ReadAuthorization fills; once ForgetChallenges has run, the
// order's tokens are unknown again.
bool TAcmeClient::KeyAuthorization(const std::string& Token, std::string& Answer) const
{
    auto found = FKeyAuthorizations.find(Token);
    if (found == FKeyAuthorizations.end())
        return false;
    Answer = found->second;
    return true;
}

void TAcmeClient::ForgetChallenges()
{
    FKeyAuthorizations.clear();
    ClearTlsAlpnChallenges();
}

void TAcmeClient::Log(const std::string& Line)
{
    Fire(OnLog, this, Line);
}

// OnChange handlers may read StatusText at once, so FStatusDetail and FNextCheck should be set
// before this is called. It fires even when the status stays the same.
void TAcmeClient::SetStatus(TAcmeStatus Value)
{
    FStatus = Value;
    Fire(OnChange, this);
}

// The first problem found is the one reported. An empty Email is allowed and means an account
// without a contact.
bool TAcmeClient::SettingsUsable()
{
    std::string problem;
    if (!IsHttps(DirectoryUrl)) {
        problem = "the directory " + DirectoryUrl + " is not an https:// address";
    } else if (FHosts.empty()) {
        problem = "no name to certify: acmehosts and ddnshost are empty";
    } else if (!Email.empty() && !IsPlainMailbox(Email)) {
        problem = "the contact address " + Email + " is not a plain mailbox";
    } else {
        for (const std::string& host : FHosts)
            if (!IsCertifiableName(host)) {
                problem = "the name " + host + " cannot be certified";
                break;
            }
    }
    if (problem.empty())
        return true;
    FStatusDetail = problem;
    Log("Certificates are not managed: " + problem);
    return false;
}

std::string TAcmeClient::Fingerprint() const
{
    // These three settings decide whether a recorded refusal still holds. CaFile and StateFolder
    // are not part of it, so changing them does not lift a refusal.
    return DirectoryUrl + "\n" + JoinNames(FHosts) + "\n" + Email;
}

// A certificate counts when it covers every name asked for.
void TAcmeClient::LoadCertificate()
{
    FHaveCertificate = false;
    TCertificateInfo info;
    if (!ReadCertificateInfo(FState->ReadCertificate(FName), info))
        return;
    // With a stored certificate for a.org and Hosts now naming a.org and b.org, FHaveCertificate
    // stays false and Check orders a new one at once.
    for (const std::string& host : FHosts)
        if (std::find(info.Names.begin(), info.Names.end(), host) == info.Names.end())
            return;
    FCertificate = info;
    FHaveCertificate = true;
}

std::time_t TAcmeClient::RenewalDue() const
{
    if (!FHaveCertificate)
        return 0;
    // The authority's suggestion is capped at the expiry, so a window that lies later cannot put
    // the renewal past the end of the certificate.
    return FRenewalInfoTime ? std::min(FRenewalInfoTime, FCertificate.NotAfter) : RenewalTime(FCertificate);
}

void TAcmeClient::Check(bool AskAuthority)
{
    // An active request or a waiting step means an order or a query is under way; a second chain
    // would compete for the same nonce and order fields.
    if (!FRunning || FHttp.Running() || FStepTimer->Enabled())
        return;
    if (!FHaveCertificate || Now() >= RenewalDue()) {
        BeginOrder();
        return;
    }
    SetStatus(acValid);
    // Armed before the authority is asked, so the next look is set even if the query brings
    // nothing.
    ScheduleCheck(RenewalDue());
    if (AskAuthority)
        AskRenewalInfo();
}

// At the renewal time, and twice a day before it.
void TAcmeClient::ScheduleCheck(std::time_t When)
{
    // A renewal 30 days off gives 43200 seconds, the 12-hour interval; one already past gives 0.
    // The extra 500 ms let the timer fire after the whole second is reached rather than just short
    // of it.
    long wait = std::clamp<long>(When - Now(), 0, CheckIntervalSeconds);
    FNextCheck = Now() + wait;
    FCheckTimer->SetInterval(static_cast<int>(std::min<long long>(wait * 1000LL + 500, INT_MAX)));
    FCheckTimer->SetEnabled(true);
}

// Where the directory offers it, the authority's window for the renewal
// replaces the third of the lifetime.
void TAcmeClient::AskRenewalInfo()
{
    ReadDirectory([this] {
        // The name is derived from the held certificate. Without it, or without a renewalInfo
        // entry in the directory, FRenewalInfoTime keeps its value.
        std::string name = RenewalInfoName(FCertificate);
        if (FRenewalInfo.empty() || name.empty())
            return;
        std::string base = FRenewalInfo.back() == '/' ? FRenewalInfo : FRenewalInfo + "/";
        FHttp.Get(base + name, [this](const TAcmeAnswer& Answer) {
            if (Answer.ErrorCode != 0 || Answer.Status != 200)
                return; // the third of the lifetime holds
            json window = Parse(Answer.Body)["suggestedWindow"];
            std::time_t start = ParseRfc3339(Member(window, "start"));
            std::time_t end = ParseRfc3339(Member(window, "end"));
            // An unreadable start or a window that ends before it begins is ignored.
            if (start == 0 || end < start)
                return;
            // Picks a random second in the window, both ends included: from 1000 to 1009 there are
            // 10 choices. The + 1 also keeps the divisor from being zero when start and end are
            // equal.
            std::mt19937_64 random(std::random_device {}());
            FRenewalInfoTime = start + static_cast<std::time_t>(random() % static_cast<std::uint64_t>(end - start + 1));
            // Runs the decision again with the new time, which may already be past and begin an
            // order. False keeps this from asking the authority once more.
            Check(false);
        });
    });
}

void TAcmeClient::BeginOrder()
{
    SetStatus(acOrdering);
    Log("Ordering a certificate for " + JoinNames(FHosts) + " from " + DirectoryUrl);
    // Allows one new registration per order; SendSigned sets the flag when the authority no longer
    // knows the account.
    FRecreatedAccount = false;
    ReadDirectory([this] {
        LoadAccountKey();
        // LoadAccountKey has already reported the failure and set the retry, so the chain just
        // ends here.
        if (!FAccountKey)
            return;
        EnsureAccount([this] { NewOrder(); });
    });
}

// Every turn with the authority begins here, so a new cafile counts from
// the next one.
void TAcmeClient::ReadDirectory(std::function<void()> Then)
{
    FHttp.CaFile = CaFile;
    // A filled FNewNonce marks the directory as read. Stop and Failed empty it, which forces a new
    // read.
    if (!FNewNonce.empty()) {
        Then();
        return;
    }
    FHttp.Get(DirectoryUrl, [this, Then](const TAcmeAnswer& Answer) {
        if (Answer.ErrorCode != 0 || Answer.Status != 200) {
            // The directory is also read for the renewal information while the certificate is
            // still valid. A failure then is passed over in silence; during an order it has to go
            // through Failed, or nothing would start a retry.
            if (FStatus == acOrdering)
                Failed(ProblemOf(Answer));
            return;
        }
        json directory = Parse(Answer.Body);
        FNewNonce = Member(directory, "newNonce");
        FNewAccount = Member(directory, "newAccount");
        FNewOrder = Member(directory, "newOrder");
        FRenewalInfo = Member(directory, "renewalInfo");
        if (FNewNonce.empty() || FNewAccount.empty() || FNewOrder.empty()) {
            // Emptied so that an incomplete directory is not taken as already read on the next
            // turn.
            FNewNonce.clear();
            if (FStatus == acOrdering)
                Failed({"", "the directory " + DirectoryUrl + " is not an ACME directory"});
            return;
        }
        Then();
    });
}

void TAcmeClient::LoadAccountKey()
{
    // Reads the stored key or makes one. On failure FAccountKey stays empty, which BeginOrder
    // tests. A stored key that cannot be parsed is an error and is not replaced by a new one,
    // since the accounts are bound to it.
    if (FAccountKey)
        return;
    std::string pem = FState->ReadAccountKey();
    try {
        if (!pem.empty()) {
            FAccountKey = TAcmeKey::FromPem(pem);
            return;
        }
        TAcmeKey key = TAcmeKey::Generate();
        // The key is saved before it is used; an account registered with an unsaved key could not
        // be reached after a restart.
        if (!FState->WriteAccountKey(key.Pem())) {
            Failed({"", "Unable to write to " + FState->AccountKeyFile()});
            return;
        }
        FAccountKey = std::move(key);
    } catch (const EAcmeException& E) {
        Failed({"", FState->AccountKeyFile() + ": " + E.Message});
    }
}

// A request signed with the account key: with the account's URL once there
// is one, with the key itself before.
void TAcmeClient::Signed(const std::string& Url, const std::string& Payload, TThen Then, int NonceRetries)
{
    // A nonce left by the previous answer saves a request; otherwise a HEAD to the newNonce
    // address fetches one first.
    if (!FNonce.empty()) {
        SendSigned(Url, Payload, std::move(Then), NonceRetries);
        return;
    }
    FHttp.Head(FNewNonce, [this, Url, Payload, Then, NonceRetries](const TAcmeAnswer& Answer) {
        if (Answer.ErrorCode != 0 || Answer.ReplayNonce.empty()) {
            Failed(ProblemOf(Answer));
            return;
        }
        FNonce = Answer.ReplayNonce;
        SendSigned(Url, Payload, Then, NonceRetries);
    });
}

// Builds the JWS body: protected header and payload in base64url, and a signature over the two
// joined by a dot. The URL and nonce are inside the signed header, so a retry has to be signed
// afresh and goes back through Signed.
void TAcmeClient::SendSigned(const std::string& Url, const std::string& Payload, TThen Then, int NonceRetries)
{
    json header = {{"alg", "ES256"}, {"nonce", FNonce}, {"url", Url}};
    if (FAccountUrl.empty())
        header["jwk"] = json::parse(FAccountKey->Jwk());
    else
        header["kid"] = FAccountUrl;
    // A nonce is good for one request. Clearing it here keeps a later request from reusing it if
    // the answer brings no new one.
    FNonce.clear();
    std::string protectedPart = Base64Url(header.dump());
    std::string payloadPart = Base64Url(Payload);
    std::string signature;
    try {
        signature = Base64Url(FAccountKey->Sign(protectedPart + "." + payloadPart));
    } catch (const EAcmeException& E) {
        Failed({"", E.Message});
        return;
    }
    json body = {{"protected", protectedPart}, {"payload", payloadPart}, {"signature", signature}};
    FHttp.Post(Url, body.dump(), [this, Url, Payload, Then, NonceRetries](const TAcmeAnswer& Answer) {
        // Taken from error answers too: after badNonce the answer's own nonce serves for the
        // retry. If there is none, the next Signed asks for one.
        FNonce = Answer.ReplayNonce;
        if (Answer.ErrorCode == 0 && Answer.Status < 400) {
            Then(Answer);
            return;
        }
        TProblem problem = ProblemOf(Answer);
        // With the default of 3 retries a request is sent at most four times before badNonce
        // counts as a failure.
        if (problem.Type == ErrorPrefix + "badNonce" && NonceRetries > 0) {
            Signed(Url, Payload, Then, NonceRetries - 1);
            return;
        }
        if (problem.Type == ErrorPrefix + "accountDoesNotExist" && !FRecreatedAccount && !FAccountUrl.empty()) {
            // The authority has forgotten the account: register the key again.
            FRecreatedAccount = true;
            // With no URL in memory or on disk, EnsureAccount takes the registering path and the
            // request carries the key itself. The callback waiting in Then is dropped and work
            // resumes at NewOrder, because the old order belonged to the lost account.
            FAccountUrl.clear();
            FState->WriteAccount(DirectoryUrl, {});
            EnsureAccount([this] { NewOrder(); });
            return;
        }
        // The account itself refused: no retry can mend it.
        const bool accountRefused = FRegistering && Answer.ErrorCode == 0 && Answer.Status >= 400 &&
                                    Answer.Status < 500 && problem.Type != ErrorPrefix + "rateLimited" &&
                                    problem.Type != ErrorPrefix + "badNonce";
        // While registering, a 4xx such as 403 stops the orders, except for rateLimited and
        // badNonce. Outside registration a 403 does so only if its type is in IsRefusal's list.
        Failed(problem, accountRefused || IsRefusal(problem.Type));
    });
}

// Three ways lead to Then: a stored account with the same contact goes on at once, one with
// another contact is updated first, and a missing one is registered.
void TAcmeClient::EnsureAccount(std::function<void()> Then)
{
    TAcmeState::TAccount account = FState->ReadAccount(DirectoryUrl);
    FAccountUrl = account.Url;
    // An empty Email sends an empty list, which removes the contact from an existing account.
    json contact = Email.empty() ? json::array() : json::array({"mailto:" + Email});
    if (!FAccountUrl.empty() && account.Contact == Email) {
        Then();
        return;
    }
    if (!FAccountUrl.empty()) {
        // The owner's address changed: the authority's notices follow it.
        Signed(FAccountUrl, json {{"contact", contact}}.dump(), [this, Then](const TAcmeAnswer&) {
            if (!FState->WriteAccount(DirectoryUrl, {FAccountUrl, Email}))
                Log("Unable to write to " + FState->Folder() + "/accounts.json");
            Log("Contact of the account at " + DirectoryUrl + ": " + (Email.empty() ? "none" : Email));
            Then();
        });
        return;
    }
    json request = {{"termsOfServiceAgreed", true}};
    if (!Email.empty())
        request["contact"] = contact;
    // Tells SendSigned to treat most 4xx answers as a refusal of the account. Cleared on success
    // below and otherwise by Failed.
    FRegistering = true;
    Signed(FNewAccount, request.dump(), [this, Then](const TAcmeAnswer& Answer) {
        FRegistering = false;
        if (Answer.Location.empty()) {
            Failed({"", "the authority answered the new account without its address"});
            return;
        }
        // Set before Then runs, since the requests after it are signed with this URL. A failed
        // write is just logged: the order goes on with the URL in memory.
        FAccountUrl = Answer.Location;
        if (!FState->WriteAccount(DirectoryUrl, {FAccountUrl, Email}))
            Log("Unable to write to " + FState->Folder() + "/accounts.json");
        Log("Account at " + DirectoryUrl + ": " + FAccountUrl);
        Then();
    });
}

void TAcmeClient::NewOrder()
{
    json identifiers = json::array();
    for (const std::string& host : FHosts)
        identifiers.push_back({{"type", "dns"}, {"value", host}});
    Signed(FNewOrder, json {{"identifiers", identifiers}}.dump(), [this](const TAcmeAnswer& Answer) {
        json order = Parse(Answer.Body);
        // The order's own address comes in the Location header, not in the body; PollOrder needs
        // it later.
        FOrderUrl = Answer.Location;
        FFinalizeUrl = Member(order, "finalize");
        FAuthorizations.clear();
        if (order.contains("authorizations") && order["authorizations"].is_array())
            for (const json& url : order["authorizations"])
                if (url.is_string())
                    FAuthorizations.push_back(url.get<std::string>());
        if (FOrderUrl.empty() || FFinalizeUrl.empty()) {
            Failed({"", "the authority's order has no finalize address"});
            return;
        }
        FAuthorizationIndex = 0;
        NextAuthorization();
    });
}

void TAcmeClient::NextAuthorization()
{
    // Authorizations are worked off one after another. An order that lists none goes straight to
    // Finalize.
    if (FAuthorizationIndex >= FAuthorizations.size()) {
        Finalize();
        return;
    }
    // The count starts over for each authorization, so a slow name does not use up the polls of
    // the next.
    FPolls = 0;
    ReadAuthorization(false);
}

// Answered: the challenge has been told to go; the authorization is then
// only waited for.
void TAcmeClient::ReadAuthorization(bool Answered)
{
    // An empty payload is ACME's signed form of a GET. This runs once to choose and start a
    // challenge, then again after each pause until the status is settled.
    Signed(FAuthorizations[FAuthorizationIndex], "", [this, Answered](const TAcmeAnswer& Answer) {
        json authorization = Parse(Answer.Body);
        std::string status = Member(authorization, "status");
        std::string host = Member(authorization.value("identifier", json::object()), "value");
        // Also met on the first read, when the authority still holds an earlier proof for the
        // name; no challenge is needed then.
        if (status == "valid") {
            ++FAuthorizationIndex;
            NextAuthorization();
            return;
        }
        // A local copy: http01, tlsAlpn01 and chosen point into it and are valid within this
        // callback.
        const json challenges = authorization.value("challenges", json::array());
        const json* http01 = nullptr;
        const json* tlsAlpn01 = nullptr;
        for (const json& challenge : challenges) {
            if (Member(challenge, "type") == "http-01")
                http01 = &challenge;
            if (Member(challenge, "type") == "tls-alpn-01")
                tlsAlpn01 = &challenge;
        }
        if (status == "invalid" || status == "deactivated" || status == "expired" || status == "revoked") {
            TProblem problem {"", "the authorization for " + host + " is " + status};
            // The error inside a challenge tells more than the bare status, so it replaces the
            // text above; with several errors the last one is reported.
            for (const json& challenge : challenges)
                if (challenge.contains("error")) {
                    problem.Type = Member(challenge["error"], "type");
                    problem.Detail = Member(challenge["error"], "detail");
                }
            // One port may be out of the world's reach: the next order
            // tries the other challenge, where it is offered.
            FUseTlsAlpn = !FUseTlsAlpn;
            Failed(problem);
            return;
        }
        // With both offered, FUseTlsAlpn decides. With one offered, that one is taken whatever the
        // flag says, so the flag is a preference and not a condition.
        const json* chosen = FUseTlsAlpn && tlsAlpn01 ? tlsAlpn01 : http01 ? http01 : tlsAlpn01;
        if (!chosen) {
            Failed({"", "the authority offers neither an http-01 nor a tls-alpn-01 challenge for " + host}, true);
            return;
        }
        std::string token = Member(*chosen, "token");
        std::string url = Member(*chosen, "url");
        // Token and host come from the authority's answer. The token becomes a lookup key and part
        // of the reply, so it may hold only base64url characters.
        if (token.empty() || url.empty() || !IsCertifiableName(host) ||
            token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") !=
                std::string::npos) {
            Failed({"", "the authority's challenge for " + host + " has no usable token"});
            return;
        }
        const std::string keyAuthorization = token + "." + FAccountKey->Thumbprint();
        if (chosen == http01) {
            FKeyAuthorizations[token] = keyAuthorization;
        } else if (!Answered) {
            // The challenge certificate is made on the first pass alone. A poll comes through here
            // as well, and a new certificate then would replace the one being validated.
            try {
                TAcmeKey key = TAcmeKey::Generate();
                SetTlsAlpnChallenge(host, key.TlsAlpnCertificate(host, keyAuthorization), key.Pem());
            } catch (const Exception& E) {
                Failed({"", E.Message});
                return;
            }
        }
        // A challenge that is no longer pending has been started before; telling it to go again is
        // skipped and the result is waited for.
        if (Answered || Member(*chosen, "status") != "pending") {
            PollAuthorization(PollDelay(Answer));
            return;
        }
        if (chosen == tlsAlpn01)
            Log("Proving " + host + " on the HTTPS port (tls-alpn-01)");
        // The "{}" asks the authority to validate. It has to come after the answer is in place
        // above, as the authority may connect at once.
        Signed(url, "{}", [this](const TAcmeAnswer& Started) { PollAuthorization(PollDelay(Started)); });
    });
}

void TAcmeClient::PollAuthorization(long Seconds)
{
    // Poll 60 is still scheduled and the 61st call gives up. With pauses of 1 to 60 seconds that
    // is from about a minute to about an hour.
    if (++FPolls > MaxPolls) {
        Failed({"", "the authority did not decide on " + FAuthorizations[FAuthorizationIndex]});
        return;
    }
    Later(Seconds, [this] { ReadAuthorization(true); });
}

void TAcmeClient::Finalize()
{
    std::string request;
    try {
        // A fresh key for each order. It stays in memory until Landed writes it next to the chain,
        // because the certificate will fit no other key.
        FCertificateKey = TAcmeKey::Generate();
        request = FCertificateKey->CertificateRequest(FHosts);
    } catch (const EAcmeException& E) {
        Failed({"", E.Message});
        return;
    }
    FPolls = 0;
    Signed(FFinalizeUrl, json {{"csr", Base64Url(request)}}.dump(), [this](const TAcmeAnswer& Answer) {
        json order = Parse(Answer.Body);
        std::string status = Member(order, "status");
        if (status == "valid" && !Member(order, "certificate").empty()) {
            OrderReady(Member(order, "certificate"));
            return;
        }
        // Any other status, invalid included, is left to PollOrder, which reads the order again
        // and judges it.
        Later(PollDelay(Answer), [this] { PollOrder(); });
    });
}

void TAcmeClient::PollOrder()
{
    Signed(FOrderUrl, "", [this](const TAcmeAnswer& Answer) {
        json order = Parse(Answer.Body);
        std::string status = Member(order, "status");
        if (status == "valid" && !Member(order, "certificate").empty()) {
            OrderReady(Member(order, "certificate"));
            return;
        }
        // Counted after the finalize reset: the 61st answer without a certificate ends the order.
        // Without an error text the message names the status, such as "the order is processing".
        if (status == "invalid" || ++FPolls > MaxPolls) {
            json error = order.value("error", json::object());
            Failed({Member(error, "type"), Member(error, "detail").empty() ? "the order is " + status
                                                                            : Member(error, "detail")});
            return;
        }
        Later(PollDelay(Answer), [this] { PollOrder(); });
    });
}

void TAcmeClient::OrderReady(const std::string& CertificateUrl)
{
    // The names are proven by now, so the tokens and challenge certificates are taken down before
    // the download.
    ForgetChallenges();
    Download(CertificateUrl);
}

void TAcmeClient::Download(const std::string& CertificateUrl)
{
    Signed(CertificateUrl, "", [this](const TAcmeAnswer& Answer) { Landed(Answer.Body); });
}

void TAcmeClient::Landed(const std::string& Chain)
{
    TCertificateInfo info;
    // Checked before anything is written, so an unreadable answer leaves the stored certificate as
    // it is.
    if (!ReadCertificateInfo(Chain, info)) {
        Failed({"", "the authority's answer holds no certificate"});
        return;
    }
    std::string keyPem;
    try {
        keyPem = FCertificateKey->Pem();
    } catch (const EAcmeException& E) {
        Failed({"", E.Message});
        return;
    }
    if (!FState->WriteCertificate(FName, Chain, keyPem)) {
        Failed({"", "Unable to write to " + CertificateFile()});
        return;
    }
    // Read before FHaveCertificate is set below, or a first certificate would be logged as
    // renewed.
    const bool renewed = FHaveCertificate;
    FCertificate = info;
    FHaveCertificate = true;
    // The suggestion was for the previous certificate. Kept, its past time would make the new one
    // due at once and start another order.
    FRenewalInfoTime = 0;
    FRetryAttempt = 0;
    FCertificateKey.reset();
    Log("Certificate for " + JoinNames(FHosts) + (renewed ? " renewed" : " obtained") + ", valid until " +
        DateText(info.NotAfter));
    // Files and fields are both up to date here, so a handler can load the new pair at once.
    Fire(OnCertificate, this);
    SetStatus(acValid);
    ScheduleCheck(RenewalDue());
}

// Common end of a failed order. It clears the step, challenges, certificate key and nonce, so the
// retry begins again at the directory. Refused records the reason with the fingerprint, and
// FCheckTimer is then not armed.
void TAcmeClient::Failed(const TProblem& Problem, bool Refused)
{
    FHttp.Cancel();
    FStepTimer->SetEnabled(false);
    FStep = nullptr;
    FRegistering = false;
    ForgetChallenges();
    FCertificateKey.reset();
    // A directory that failed is read again next time.
    FNewNonce.clear();
    FNonce.clear();
    std::string reason = Problem.Type.empty() ? Problem.Detail
                         : Problem.Detail.empty() ? Problem.Type
                                                  : Problem.Type + ": " + Problem.Detail;
    FStatusDetail = reason;
    const std::string names = JoinNames(FHosts);
    if (Refused) {
        Log("Certificate order for " + names + " refused: " + reason +
            "; no more orders until the settings change");
        if (!FState->WriteRefusal(FName, {reason, Fingerprint()}))
            Log("Unable to write to " + FState->Folder());
        SetStatus(acStopped);
        return;
    }
    // The longer of the two waits counts: with Retry-After 3600 the retry is at least an hour off.
    // RetryAfter is -1 when nothing was given and so loses to the growing delay.
    long delay = std::max<long>(AcmeRetryDelay(FRetryAttempt++), Problem.RetryAfter);
    Log("Certificate order for " + names + " failed: " + reason + "; retry in " + DelayText(delay));
    FNextCheck = Now() + delay;
    // Computed in long long and capped, because an int of milliseconds ends at about 24.8 days.
    FCheckTimer->SetInterval(static_cast<int>(std::min<long long>(delay * 1000LL, INT_MAX)));
    FCheckTimer->SetEnabled(true);
    SetStatus(acRetrying);
}

// Holds one step at a time; a second call replaces the first. While it waits, the enabled timer
// tells Check that an order is under way.
void TAcmeClient::Later(long Seconds, std::function<void()> Then)
{
    FStep = std::move(Then);
    FStepTimer->SetInterval(static_cast<int>(Seconds * 1000));
    FStepTimer->SetEnabled(true);
}

// A transfer error gives the transport's text and no type. An HTTP answer gives the fields of its
// problem document, or, for example, "HTTP 503" if it has neither.
TAcmeClient::TProblem TAcmeClient::ProblemOf(const TAcmeAnswer& Answer)
{
    TProblem problem;
    if (Answer.ErrorCode != 0) {
        problem.Detail = Answer.ErrorText;
        return problem;
    }
    json body = Parse(Answer.Body);
    problem.Type = Member(body, "type");
    problem.Detail = Member(body, "detail");
    if (problem.Type.empty() && problem.Detail.empty())
        problem.Detail = "HTTP " + std::to_string(Answer.Status);
    problem.RetryAfter = RetryAfterSeconds(Answer.RetryAfter, std::time(nullptr));
    return problem;
}

long TAcmeClient::PollDelay(const TAcmeAnswer& Answer)
{
    long seconds = RetryAfterSeconds(Answer.RetryAfter, std::time(nullptr));
    // No Retry-After, seen as a negative value, gives 1 second; 0 also gives 1, 20 stays 20 and
    // 300 becomes 60.
    return std::clamp<long>(seconds < 0 ? DefaultPollSeconds : seconds, DefaultPollSeconds, LongestPollSeconds);
}
