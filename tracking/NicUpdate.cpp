/*
 * Keeps one update cycle going: route notices, a repeating timer, the retry timer and the owner's
 * request all lead to Check, which gets the address from the routes, the router or a web page.
 * Found filters that address into FAddress, Consider decides whether it has to go out, and
 * SendUpdate sends it. UpdateAnswered then records an acceptance, halts on a refusal or arms the
 * retry. Nothing is checked or sent until Start has accepted the settings; after a refusal
 * FRunning and FStopped are both set. FState is the part that survives a restart.
 */
#include "tracking/NicUpdate.h"

#include "platform/net/AddressRange.h"
#include "platform/sys/DataProtection.h"
#include "platform/net/LinkServiceRoutes.h"
#include "platform/sys/Paths.h"
#include "platform/loop/Timer.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

// Notices come in bursts (an address and its routes): the check follows
// the first of them after this pause.
constexpr int SettleMs = 250;

const char* const UserAgent = "Lantana/" LANTANA_VERSION;

bool IsHttps(const std::string& Url)
{
    const std::string scheme = "https://";
    if (Url.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(Url[i])) != scheme[i])
            return false;
    return true;
}

// A query value: what the protocol's lists need stays as it is.
std::string QueryValue(const std::string& Text)
{
    static const char* const Hex = "0123456789ABCDEF";
    std::string value;
    // Taken as unsigned char, so that bytes above 127 are valid for isalnum and give indexes of 0
    // to 15 into Hex.
    for (unsigned char c : Text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ',' || c == ':') {
            value += static_cast<char>(c);
        } else {
            // The high and the low four bits each pick a digit: a space, 0x20, becomes "%20".
            value += '%';
            value += Hex[c >> 4];
            value += Hex[c & 15];
        }
    }
    return value;
}

// Minutes are used only when nothing is lost by it: 300 gives "5 min", 90 stays "90 s".
std::string DelayText(int Seconds)
{
    if (Seconds >= 60 && Seconds % 60 == 0)
        return std::to_string(Seconds / 60) + " min";
    return std::to_string(Seconds) + " s";
}

} // namespace

// All three timers begin disabled. The settle and retry timers switch themselves off as they tick
// and so fire once per arming; the check timer repeats.
TNicUpdate::TNicUpdate(TComponent* AOwner)
    : TComponent(AOwner), FCheckTimer(new TTimer(this)), FSettleTimer(new TTimer(this)), FRetryTimer(new TTimer(this))
{
    FCheckTimer->SetEnabled(false);
    FCheckTimer->SetInterval(CheckIntervalSeconds * 1000);
    FCheckTimer->OnTimer = [this](TObject*) { Check(); };
    FSettleTimer->SetEnabled(false);
    FSettleTimer->SetInterval(SettleMs);
    FSettleTimer->OnTimer = [this](TObject*) {
        // Switched off before Check, so that a notice from here on can arm the next pause:
        // AddressesMayHaveChanged leaves a running timer alone.
        FSettleTimer->SetEnabled(false);
        Check();
    };
    FRetryTimer->SetEnabled(false);
    FRetryTimer->OnTimer = [this](TObject*) {
        // Must be off before Check, because Consider sends nothing while this timer is enabled.
        FRetryTimer->SetEnabled(false);
        Check();
    };
    FCheck.UserAgent = UserAgent;
    FUpdate.UserAgent = UserAgent;
}

TNicUpdate::~TNicUpdate()
{
    // Cancels both requests and drops the route watch, whose callbacks hold a pointer to this
    // object.
    Stop();
}

// Begins from a full stop, so calling it again applies changed settings. With an empty Url or
// unusable settings nothing runs. With a refusal still standing, FRunning and FStopped are both
// set and neither watch nor timer is started.
void TNicUpdate::Start()
{
    Stop();
    if (Url.empty())
        return;
    if (!SettingsUsable())
        return;
    FHosts = NormalizeHostList(Hosts);
    FStatePath = StateFile.empty() ? StateDirectory() + "/nic-update" : StateFile;
    FRunning = true;
    LoadState();
    if (FStopped)
        return;
    try {
        FWatch = std::make_unique<TRouteChangeWatch>([this] { AddressesMayHaveChanged(); });
    } catch (const std::exception& E) {
        Log(std::string("Address changes cannot be followed, only checked every 5 minutes: ") + E.what());
    }
    FCheckTimer->SetEnabled(true);
    // The first check waits out the settle pause too, so it comes 250 ms after Start.
    AddressesMayHaveChanged();
}

// Resets the flags of the run but leaves FAddress, FLastResult and FState as they were. FStopped
// is cleared in memory only: a refusal in the state file is found again by the next Start.
void TNicUpdate::Stop()
{
    FRunning = false;
    FWatch.reset();
    FCheck.Cancel();
    FUpdate.Cancel();
    FCheckTimer->SetEnabled(false);
    FSettleTimer->SetEnabled(false);
    FRetryTimer->SetEnabled(false);
    FStopped = false;
    FRecheck = false;
    FForced = false;
    FRetryAttempt = 0;
}

void TNicUpdate::UpdateNow()
{
    if (FStopped) {
        // The owner's own request is worth one more try after a refusal.
        FState.RefusedCode.clear();
        FState.RefusedFor.clear();
        // Saved before Start runs, because LoadState reads the file again and would stop once more
        // if the refusal were still in it.
        SaveState();
        Stop();
    }
    if (!FRunning)
        Start();
    // Start may have given up on the settings, or LoadState may have found a refusal.
    if (!FRunning || FStopped)
        return;
    // A waiting retry would make Consider hold the update back, so the owner's request takes its
    // place.
    FRetryTimer->SetEnabled(false);
    // Stays set until Consider sends something, so it also covers an address check whose answer
    // comes later.
    FForced = true;
    FLastCheckFailure.clear(); // told again, as the owner asked
    Check();
}

void TNicUpdate::FollowRouter(bool Follow, const std::string& Address)
{
    // A repeated report of the same address causes no new check. New values are kept even while
    // updates are off, and Check uses them only when IpCheckUrl is empty.
    if (Follow == FFollowRouter && Address == FRouterAddress)
        return;
    FFollowRouter = Follow;
    FRouterAddress = Address;
    AddressesMayHaveChanged();
}

void TNicUpdate::Log(const std::string& Line)
{
    Fire(OnLog, this, Line);
}

void TNicUpdate::Changed()
{
    Fire(OnChange, this);
}

// The password goes only where it is safe.
bool TNicUpdate::SettingsUsable()
{
    // The tests run in order and the first problem ends them: it goes to the log in full and to
    // FLastResult in short form.
    std::string problem;
    if (!IsHttps(Url)) {
        Log("The update address " + Url +
            " is refused: it must begin with https://, or the password would travel in the clear");
        problem = "ddnsurl is not https://";
    } else if (!IpCheckUrl.empty() && !IsHttps(IpCheckUrl)) {
        Log("The address check " + IpCheckUrl + " is refused: it must begin with https://");
        problem = "ipcheckurl is not https://";
    } else if (NormalizeHostList(Hosts).empty()) {
        // Also reached with a list of nothing but commas and blanks, which normalizes to an empty
        // one.
        Log("No host name to keep pointed at this PC: ddnshost is empty");
        problem = "ddnshost is empty";
    }
    if (problem.empty())
        return true;
    FLastResult = problem;
    Changed();
    return false;
}

// A refusal holds for exactly these four settings; changing one of them lifts it at the next
// Start. FHosts must be set first. The text holds the password, so Refuse seals it before it is
// stored.
std::string TNicUpdate::Fingerprint() const
{
    return Url + "\n" + FHosts + "\n" + User + "\n" + Password;
}

void TNicUpdate::LoadState()
{
    ReadNicState(FStatePath, FState);
    if (FState.RefusedCode.empty())
        return;
    if (UnprotectText(FState.RefusedFor) != Fingerprint()) {
        // The settings changed since: try again.
        FState.RefusedCode.clear();
        FState.RefusedFor.clear();
        SaveState();
        return;
    }
    // FRunning stays true; Start sees this flag and returns before it creates the watch or enables
    // a timer.
    FStopped = true;
    FLastResult = FState.RefusedCode;
    Log("Address updates for " + FHosts + " stay stopped: the service answered " + FState.RefusedCode +
        " to these settings; change them to try again");
    Changed();
}

// A failed write is logged and the run goes on with FState in memory; the next run starts from
// whatever the file holds.
void TNicUpdate::SaveState()
{
    if (!WriteNicState(FStatePath, FState))
        Log("Unable to write to " + FStatePath);
}

void TNicUpdate::AddressesMayHaveChanged()
{
    // A running timer is not restarted, so steady notices cannot put the check off: with notices
    // at 0, 100 and 200 ms it still runs at 250 ms.
    if (FRunning && !FStopped && !FSettleTimer->Enabled())
        FSettleTimer->SetEnabled(true);
}

// Without IpCheckUrl the address is known at once; with it, the answer comes later through the
// callback. Both ways go on to Found or CheckFailed.
void TNicUpdate::Check()
{
    if (!FRunning || FStopped)
        return;
    if (IpCheckUrl.empty()) {
        TDefaultRouteAddresses addresses = DefaultRouteAddresses();
        // The router's word replaces only the IPv4 part, even when it is empty; the IPv6 address
        // is still the default route's. The two are joined as "IPv4,IPv6".
        std::string both = FFollowRouter ? FRouterAddress : addresses.IPv4;
        if (!addresses.IPv6.empty())
            both += (both.empty() ? "" : ",") + addresses.IPv6;
        if (both.empty() && FFollowRouter)
            return; // the router has no public address to give; it says why
        if (both.empty())
            CheckFailed("no interface holds the default route");
        else
            Found(both);
        return;
    }
    if (FCheck.Running()) {
        // The request under way may have begun before the address changed. Its callback checks
        // once more, however many calls came in meanwhile.
        FRecheck = true;
        return;
    }
    FCheck.CaFile = CaFile;
    FCheck.Start(IpCheckUrl, [this](const THttpsAnswer& Answer) {
        if (Answer.ErrorCode != 0) {
            CheckFailed(Answer.ErrorText);
        } else if (Answer.Status < 200 || Answer.Status > 299) {
            CheckFailed("HTTP " + std::to_string(Answer.Status));
        } else {
            std::string address = FindAddressInText(Answer.Body);
            if (address.empty())
                CheckFailed("its answer holds no address");
            else
                Found(address);
        }
        if (FRecheck) {
            FRecheck = false;
            Check();
        }
    });
}

// A failure that lasts is told once, not at every check.
void TNicUpdate::CheckFailed(const std::string& Reason)
{
    std::string line = IpCheckUrl.empty() ? "Address check failed: " + Reason
                                          : "Address check at " + IpCheckUrl + " failed: " + Reason;
    // Found and UpdateNow clear the remembered line, so the same failure is told again after a
    // success or when the owner asks.
    if (line == FLastCheckFailure)
        return;
    Log(line);
    FLastCheckFailure = line;
    // With no address, Consider sends nothing.
    FAddress.clear();
    FLastResult = "no address: " + Reason;
    Changed();
}

void TNicUpdate::Found(const std::string& Addresses)
{
    FLastCheckFailure.clear();
    const std::string Address = Reachable(Addresses);
    if (Address.empty()) {
        FAddress.clear();
        Changed();
        return;
    }
    if (Address != FAddress) {
        FAddress = Address;
        Changed();
    }
    // Called for an unchanged address too: the 25-day refresh or FForced can make an update due
    // all the same.
    Consider();
}

// A home router's network gives the PC a private address: the service
// would point the names at it and no visitor could follow. The owner is
// told once what to do instead.
std::string TNicUpdate::Reachable(const std::string& Addresses)
{
    std::string reachable;
    std::string held;
    std::size_t start = 0;
    while (start <= Addresses.size()) {
        // Without a further comma this is the end of the text; start then passes the size and the
        // loop ends after the last piece.
        std::size_t comma = std::min(Addresses.find(',', start), Addresses.size());
        const std::string address = Addresses.substr(start, comma - start);
        const std::string range = UnreachableRangeOf(address);
        if (range.empty())
            reachable += (reachable.empty() ? "" : ",") + address;
        else if (held.empty())
            held = address + " is not sent to the update service: it is " + range + " and no visitor can reach it; " +
                   (!IpCheckUrl.empty() ? "point ipcheckurl at an HTTPS page that tells the public address, or turn on"
                                          " the router's port mapping (portmap=on)"
                    : FFollowRouter     ? "the router is behind another one: set ipcheckurl to an HTTPS page that"
                                          " tells the public address"
                                        : "set ipcheckurl to an HTTPS page that tells the public address, or turn on"
                                          " the router's port mapping (portmap=on)");
        start = comma + 1;
    }
    if (!held.empty() && held != FLastUnreachable)
        Log("Address " + held);
    // Stored even when empty, so an address that was reachable in between is explained again when
    // it is held back later.
    FLastUnreachable = held;
    if (reachable.empty())
        FLastResult = "not sent: " + Addresses.substr(0, Addresses.find(',')) + " cannot be reached";
    return reachable;
}

void TNicUpdate::Consider()
{
    // One update at a time, and none while a retry waits. A call turned away here is made up for:
    // UpdateAnswered calls again after an answer, and the retry timer begins with a new Check.
    if (!FRunning || FStopped || FUpdate.Running() || FRetryTimer->Enabled() || FAddress.empty())
        return;
    if (FForced || NicUpdateDue(FState, Url, FHosts, FAddress, Now())) {
        // Cleared as the update goes out, so one request from the owner forces one update.
        FForced = false;
        SendUpdate();
    }
}

void TNicUpdate::SendUpdate()
{
    // FAddress may change before the answer arrives; FSending keeps what this request really
    // carried, for the log and for Accept.
    FSending = FAddress;
    // A Url that already has a query, such as one ending in "?a=1", is continued with
    // "&hostname=".
    std::string request = Url + (Url.find('?') == std::string::npos ? "?" : "&") +
                          "hostname=" + QueryValue(FHosts) + "&myip=" + QueryValue(FSending);
    FUpdate.User = User;
    FUpdate.Password = Password;
    FUpdate.CaFile = CaFile;
    FUpdate.Start(request, [this](const THttpsAnswer& Answer) { UpdateAnswered(Answer); });
}

void TNicUpdate::UpdateAnswered(const THttpsAnswer& Answer)
{
    if (Answer.ErrorCode != 0) {
        RetryLater("Address " + FSending + " could not be sent for " + FHosts + ": " + Answer.ErrorText);
        FLastResult = Answer.ErrorText;
        Changed();
        return;
    }
    TNicAnswer answer = ClassifyNicAnswer(Answer.Status, Answer.Body);
    std::string line = "Address " + FSending + " sent for " + FHosts + ": " + answer.Code;
    if (!answer.Reason.empty())
        line += ": " + answer.Reason;
    FLastResult = answer.Code;
    switch (answer.Outcome) {
    case noAccepted:
        Log(line);
        Accept(answer);
        break;
    case noRefused:
        Log(line);
        Refuse(answer);
        break;
    case noRetry:
        RetryLater(line);
        break;
    }
    // Consider does nothing after a refusal, because of FStopped, or after a failure, because the
    // retry timer is on.
    Changed();
    Consider(); // the address may have changed while this one was sent
}

void TNicUpdate::Accept(const TNicAnswer&)
{
    FRetryAttempt = 0;
    // NicUpdateDue compares the next address and settings with these values, and counts the 25
    // days from AcknowledgedAt.
    FState.Url = Url;
    FState.Hosts = FHosts;
    FState.Address = FSending;
    FState.AcknowledgedAt = Now();
    SaveState();
}

void TNicUpdate::Refuse(const TNicAnswer& Answer)
{
    // An address check under way may still finish, but Consider sends nothing once this is set.
    // The code and the sealed settings are saved, so a restart with the same settings stays
    // stopped.
    FStopped = true;
    FWatch.reset();
    FCheckTimer->SetEnabled(false);
    FSettleTimer->SetEnabled(false);
    FState.RefusedCode = Answer.Code;
    try {
        FState.RefusedFor = ProtectText(Fingerprint());
    } catch (const std::exception&) {
        FState.RefusedFor.clear(); // kept for this run only
    }
    SaveState();
}

// The service may have taken the address before the failure: the next
// update is sent whatever the address is then.
void TNicUpdate::RetryLater(const std::string& What)
{
    // The first failure passes 0 and later ones count up; Accept and Stop go back to 0.
    int delay = NicRetryDelay(FRetryAttempt++);
    Log(What + "; trying again in " + DelayText(delay));
    if (!FState.Address.empty()) {
        FState.Address.clear();
        SaveState();
    }
    // Multiplied as long long and capped, because more than 2147483 seconds would overflow an int
    // of milliseconds.
    FRetryTimer->SetInterval(static_cast<int>(std::min<long long>(delay * 1000LL, INT_MAX)));
    FRetryTimer->SetEnabled(true);
}
