/*
 * Asks the router to map public ports to this PC and to let IPv6 visitors through its firewall,
 * and renews both before they run out. A round goes from Find to Answered, then through MapNext
 * and Mapped for the requests in turn, then through OpenPinholes and PinholeDone, until
 * MappingsDone sets the timer for the next one. The router's answer to one request starts the
 * next, so FNext and FNextPinhole say which answer is awaited. On Stop or a change of the LAN
 * address, what is held moves to FUnmapping and is deleted one by one before a new search may
 * begin.
 */
#include "tracking/PortMapper.h"

#include "platform/net/LinkServiceRoutes.h"
#include "platform/loop/Messages.h"
#include "platform/sys/RetryDelay.h"
#include "platform/loop/Timer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>

namespace {

// Notices come in bursts (an address and its routes).
constexpr int SettleMs = 250;
// No router, or one without a usable public address, is asked again after
// this; a router that maps the ports, too, for its public address may change.
constexpr int RetrySeconds = 300;
// What Tell keeps of the router's answer.
constexpr int AnswerKey = INT_MIN;

// The result always suits a timer: 300 gives 300000, 0 gives 1, and a product beyond the range of
// int gives INT_MAX.
int Milliseconds(long long Seconds)
{
    return static_cast<int>(std::clamp<long long>(Seconds * 1000, 1, INT_MAX));
}

// The local time of day, "19:42".
std::string ClockText(std::time_t Time)
{
    std::tm local{};
    localtime_r(&Time, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

} // namespace

// Text that is no IPv4 address, the empty text included, counts as not public; Answered relies on
// this for a router that gives no address.
bool IsPublicIPv4(const std::string& Address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, Address.c_str(), &parsed) != 1)
        return false;
    // Brought into host byte order, so that the first number of the address is the highest byte,
    // as in the table.
    std::uint32_t a = ntohl(parsed.s_addr);
    struct TBlock {
        std::uint32_t Network;
        int Length;
    };
    static const TBlock NotPublic[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
        {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
    };
    for (const TBlock& block : NotPublic) {
        // A length of 10 shifts by 22 and gives the mask 0xFFC00000. Lengths must lie between 1
        // and 32, because shifting a 32-bit value by 32 is undefined.
        std::uint32_t mask = ~std::uint32_t{0} << (32 - block.Length);
        if ((a & mask) == block.Network)
            return false;
    }
    return true;
}

// One port gives "port 80", two give "ports 80 and 443", three "ports 80, 443 and 8080".
std::string PortListText(const std::vector<int>& Ports)
{
    std::string text = Ports.size() == 1 ? "port " : "ports ";
    for (std::size_t i = 0; i < Ports.size(); ++i) {
        if (i > 0)
            text += i + 1 == Ports.size() ? " and " : ", ";
        text += std::to_string(Ports[i]);
    }
    return text;
}

TPortMapper::TPortMapper(TComponent* AOwner)
    : TComponent(AOwner), FFindTimer(new TTimer(this)), FRetryTimer(new TTimer(this)),
      FSettleTimer(new TTimer(this)), FRetireTimer([this] { FRetired.clear(); })
{
    for (TTimer* timer : {FFindTimer, FRetryTimer, FSettleTimer})
        timer->SetEnabled(false);
    FFindTimer->SetInterval(FindMilliseconds);
    FFindTimer->OnTimer = [this](TObject*) {
        FFindTimer->SetEnabled(false);
        // What the timeout means depends on the stage. After an answer, only the wait for the UPnP
        // firewall is over; while the known router was asked again, it kept silent and both
        // protocols are searched; otherwise no router answered at all.
        if (FAnswered)
            FirewallSettled(false);
        else if (FAskingAgain)
            Search();
        else
            NoRouterAnswered();
    };
    FRetryTimer->OnTimer = [this](TObject*) {
        FRetryTimer->SetEnabled(false);
        Find();
    };
    FSettleTimer->SetInterval(SettleMs);
    FSettleTimer->OnTimer = [this](TObject*) {
        FSettleTimer->SetEnabled(false);
        CheckLanAddress();
    };
}

// Sends no deletions. StopAndWait is the call that has the mappings deleted before the object
// goes.
TPortMapper::~TPortMapper()
{
    FRunning = false;
    FWatch.reset();
}

void TPortMapper::Start(const std::vector<TMapRequest>& Requests)
{
    if (FRunning)
        Stop();
    FRequests = Requests;
    FRunning = true;
    FNoRouterLogged = false;
    try {
        FWatch = std::make_unique<TRouteChangeWatch>([this] { AddressesMayHaveChanged(); });
    } catch (const std::exception& E) {
        Log(std::string("A change of this PC's LAN address cannot be followed: ") + E.what());
    }
    ReadLanAddresses();
    // A new run tells its results again, even where they equal those of the last one.
    FTold.clear();
    // Mappings of a run just stopped are deleted first.
    if (Busy())
        FRestartAfterUnmap = true;
    else
        Find();
}

// Returns while deletions may still be under way: UnmapNext asks for the first, each answer leads
// to the next, and Busy is true until the list is empty.
void TPortMapper::Stop()
{
    if (!FRunning)
        return;
    FRunning = false;
    FWatch.reset();
    for (TTimer* timer : {FFindTimer, FRetryTimer, FSettleTimer})
        timer->SetEnabled(false);
    StopAsking();
    // Withdraws a restart asked for earlier, so that UnmapDone ends in Forget and not in a new
    // search.
    FRestartAfterUnmap = false;
    TakeUnmapping();
    UnmapNext();
}

void TPortMapper::TakeUnmapping()
{
    FUnmapping = FMappings;
    FUnmapping.insert(FUnmapping.end(), FPinholes.begin(), FPinholes.end());
    FMappings.clear();
    FPinholes.clear();
    // Otherwise a firewall search that settles late would open pinholes after the mappings were
    // given up.
    FPinholesDue = false;
    // With no router there is nobody to ask for the deletion, and a list left full would keep Busy
    // true.
    if (!FRouter)
        FUnmapping.clear();
}

bool TPortMapper::Busy() const
{
    return !FUnmapping.empty();
}

// Waits in the message loop until the deletions are answered, but no longer than StopMilliseconds
// in all: each wait gets only the time that is left.
void TPortMapper::StopAndWait()
{
    Stop();
    std::int64_t deadline = GetTickCount64() + StopMilliseconds;
    while (Busy()) {
        std::int64_t left = deadline - GetTickCount64();
        if (left <= 0)
            break;
        WaitMessage(static_cast<int>(left));
    }
    if (Busy()) {
        // Time is up, and the remaining deletions are given up; mappings with a lease end by
        // themselves.
        FUnmapping.clear();
        Forget();
    }
}

void TPortMapper::Log(const std::string& Line)
{
    Fire(OnLog, this, Line);
}

void TPortMapper::SetState(TState State, const std::string& Reason)
{
    FState = State;
    FReason = Reason;
    Fire(OnChange, this);
}

std::string TPortMapper::Status() const
{
    return FState == TState::Mapped ? "ports mapped" : FState == TState::NotMapped ? "not mapped: " + FReason : "";
}

void TPortMapper::Find()
{
    FNoRouter = false;
    FAnswered = false;
    // Without a LAN address there is nothing to map to. The retry timer looks again later, and
    // CheckLanAddress does so sooner if the route watch reports a change.
    if (FLan.empty()) {
        Retire(FUpnp);
        Retire(FNatPmp);
        FRouterAddress.clear();
        FPublicAddress.clear();
        SetState(TState::NotMapped, "this PC has no IPv4 default route");
        FRetryTimer->SetInterval(Milliseconds(RetryDelaySeconds(RetrySeconds)));
        FRetryTimer->SetEnabled(true);
        return;
    }
    if (FRouter)
        AskAgain();
    else
        Search();
}

// The router that answered last is asked again: it renews what it holds
// (the pinholes by their ids) and tells its public address anew; what is
// shown stays until it answers.
void TPortMapper::AskAgain()
{
    FAskingAgain = true;
    // Goes straight to Answered, not through Found: the router, its other handlers and the choice
    // of firewall stay as they are.
    FRouter->OnFound = [this](const std::string& Router, const std::string& Public) {
        FRouter->OnFound = nullptr;
        FRouter->OnFailed = nullptr;
        FAskingAgain = false;
        FAnswered = true;
        FFindTimer->SetEnabled(false);
        Answered(Router, Public);
    };
    FRouter->OnFailed = [this](const std::string&) { Search(); };
    // Limits the wait: a router that stays silent leads to Search through the timer, just as a
    // reported failure does.
    FFindTimer->SetEnabled(true);
    FRouter->Find();
}

// Both protocols are asked at once; the first router to answer is the one.
void TPortMapper::Search()
{
    // Takes the handlers off the known router first, so that a late answer from it cannot mix with
    // this search.
    StopAsking();
    FAnswered = false;
    // The router that holds mappings stays until another answers: Stop
    // deletes them through it meanwhile.
    if (FMappings.empty() && FPinholes.empty()) {
        Retire(FRouter);
        Retire(FPinholer);
        FRouterAddress.clear();
        FPublicAddress.clear();
        SetState(TState::NotMapped, "asking the router");
    }
    FUpnp = MakeUpnpRouter(FLan, FGateway);
    FNatPmp = MakeNatPmpRouter(FLan);
    for (TRouterProtocol* protocol : {FUpnp.get(), FNatPmp.get()}) {
        protocol->OnFound = [this, protocol](const std::string& Router, const std::string& Public) {
            Found(protocol, Router, Public);
        };
        protocol->OnFailed = [this, protocol](const std::string&) { ProtocolFailed(protocol); };
    }
    FFindTimer->SetEnabled(true);
    FUpnp->Find();
    FNatPmp->Find();
}

void TPortMapper::Found(TRouterProtocol* Protocol, const std::string& Router, const std::string& Public)
{
    // Decided before FUpnp is moved from, since the comparison would not hold afterwards.
    bool upnpWon = Protocol == FUpnp.get();
    FAnswered = true;
    // Only the protocol object is replaced. FMappings stays, so MapNext asks the new one for the
    // same public ports.
    Retire(FRouter);
    Retire(FPinholer);
    FRouter = std::move(upnpWon ? FUpnp : FNatPmp);
    // ProtocolFailed clears OnFailed, so a handler still in place means that UPnP has not given up
    // yet. The find timer is left running in this branch to limit the wait for it.
    if (!upnpWon && FUpnp && FUpnp->OnFailed) {
        // UPnP may yet offer the IPv6 firewall: its search goes on.
        FPinholer = std::move(FUpnp);
        FPinholer->OnFound = [this](const std::string&, const std::string&) { FirewallSettled(true); };
        FPinholer->OnFailed = [this](const std::string&) { FirewallSettled(false); };
        FFirewallSettled = false;
    } else {
        Retire(upnpWon ? FNatPmp : FUpnp);
        FFindTimer->SetEnabled(false);
        FFirewallSettled = true;
    }
    FRouter->OnFound = nullptr;
    FRouter->OnFailed = nullptr;
    FRouter->OnMapped = [this](const TMapOutcome& Outcome) { Mapped(Outcome); };
    FRouter->OnUnmapped = [this](const std::string& Refusal) { Unmapped(Refusal); };
    FRouter->OnPinhole = [this](const std::string& Refusal) { PinholeDone(Refusal); };
    Answered(Router, Public);
}

void TPortMapper::Answered(const std::string& Router, const std::string& Public)
{
    FRouterAddress = Router;
    FPublicAddress = Public;
    FNoRouterLogged = false;
    std::string answer = "Router " + Router + " answers port mapping requests";
    std::string address = Public.empty() ? std::string() : "; its public address is " + Public;
    // The text that is compared leaves out the protocol's name, so the same router answering
    // through the other protocol is not told again.
    Tell(AnswerKey, answer + address, answer + " (" + FRouter->Name() + ")" + address);
    // Behind another NAT a mapping would bring no visitors, so none is asked for; the retry timer
    // looks whether the address has changed.
    if (!IsPublicIPv4(Public)) {
        std::string line = "The router " + Router +
                           (Public.empty() ? std::string(" has no public address of its own")
                                           : " has the address " + Public + ", which is not public,") +
                           " on the internet side (a provider's NAT in front of it): this line cannot take "
                           "visitors without the provider's help or a relay";
        Tell(AnswerKey + 1, line, line);
        SetState(TState::NotMapped, "behind the provider's NAT");
        FRetryTimer->SetInterval(Milliseconds(RetryDelaySeconds(RetrySeconds)));
        FRetryTimer->SetEnabled(true);
        return;
    }
    // Each round starts from the first request and collects its refusals anew.
    FNext = 0;
    FRefusal.clear();
    MapNext();
}

void TPortMapper::ProtocolFailed(TRouterProtocol* Protocol)
{
    // The cleared OnFailed is the mark that this protocol is out; Found reads it too. When both
    // are out, the search ends without waiting for the timer.
    Protocol->OnFound = nullptr;
    Protocol->OnFailed = nullptr;
    bool upnpOut = !FUpnp || !FUpnp->OnFailed;
    bool natPmpOut = !FNatPmp || !FNatPmp->OnFailed;
    if (upnpOut && natPmpOut) {
        FFindTimer->SetEnabled(false);
        NoRouterAnswered();
    }
}

void TPortMapper::NoRouterAnswered()
{
    Retire(FUpnp);
    Retire(FNatPmp);
    FNoRouter = true;
    FPublicAddress.clear();
    // Told once, until a router answers or Start is called again. A router that still holds
    // mappings stays in FRouter, so the next Find asks it first.
    if (!FNoRouterLogged) {
        std::vector<int> ports;
        for (const TMapRequest& request : FRequests)
            ports.push_back(request.PublicPort);
        Log("No router answered port mapping requests: forward " + PortListText(ports) + " by hand");
        FNoRouterLogged = true;
    }
    SetState(TState::NotMapped, "no router answered");
    FRetryTimer->SetInterval(Milliseconds(RetryDelaySeconds(RetrySeconds)));
    FRetryTimer->SetEnabled(true);
}

void TPortMapper::MapNext()
{
    if (FNext >= FRequests.size()) {
        FPinholesDue = true;
        MaybeOpenPinholes();
        return;
    }
    // A renewal asks again for the port the router gave.
    TMapRequest request = FRequests[FNext];
    for (const TMapping& mapping : FMappings)
        if (mapping.Ports.LocalPort == request.LocalPort)
            request.PublicPort = mapping.Ports.PublicPort;
    FRouter->Map(request, LeaseSeconds);
}

// Gives 0 when the port is not mapped at present.
int TPortMapper::PublicPortFor(int LocalPort) const
{
    for (const TMapping& mapping : FMappings)
        if (!mapping.Pinhole && mapping.Ports.LocalPort == LocalPort)
            return mapping.Ports.PublicPort;
    return 0;
}

void TPortMapper::Mapped(const TMapOutcome& Outcome)
{
    const TMapRequest& wanted = FRequests[FNext];
    // Found by the local port, because the router may have given another public port than the one
    // asked for.
    auto kept = std::find_if(FMappings.begin(), FMappings.end(),
                             [&](const TMapping& m) { return m.Ports.LocalPort == wanted.LocalPort; });
    if (Outcome.Mapped) {
        // Until is the time the lease ends; 0 marks a mapping that has no end.
        TMapping mapping{{Outcome.PublicPort, wanted.LocalPort},
                         Outcome.LeaseSeconds > 0 ? Now() + Outcome.LeaseSeconds : 0, false, ""};
        if (kept != FMappings.end())
            *kept = mapping;
        else
            FMappings.push_back(mapping);
        std::string mapped = "Router " + FRouterAddress + " maps public port " + std::to_string(Outcome.PublicPort) +
                             " to this PC's port " + std::to_string(wanted.LocalPort);
        // Compared with the owner's own request, not with the port a renewal asked for, so the
        // note stays the same from round to round.
        std::string taken = Outcome.PublicPort != wanted.PublicPort
                                ? " (public port " + std::to_string(wanted.PublicPort) + " is taken)"
                                : "";
        // The end of the lease is in the logged line but not in the compared text, since it moves
        // with each renewal.
        Tell(wanted.LocalPort, mapped, mapped + " " + UntilText(Outcome.LeaseSeconds) + taken);
    } else {
        // A refused renewal drops the mapping, so MappingsDone counts one too few and reports
        // NotMapped.
        if (kept != FMappings.end())
            FMappings.erase(kept);
        std::string line = "Router refused the mapping: " + Outcome.Refusal + " (public port " +
                           std::to_string(wanted.PublicPort) + " to this PC's port " +
                           std::to_string(wanted.LocalPort) + ")";
        Tell(wanted.LocalPort, line, line);
        // The first refusal of the round becomes the reason shown in Status.
        if (FRefusal.empty())
            FRefusal = Outcome.Refusal;
    }
    ++FNext;
    MapNext();
}

// A renewal that changes nothing is not told again.
void TPortMapper::Tell(int LocalPort, const std::string& What, const std::string& Line)
{
    // The keys do not collide: a mapping uses its local port, a pinhole the negated port, the
    // missing firewall 0, and the router's answers use numbers next to INT_MIN.
    std::string& told = FTold[LocalPort];
    if (told == What)
        return;
    told = What;
    Log(Line);
}

// Ends the wait for UPnP, whether it was found, failed or ran out of time. Without it, the
// protocol that maps the ports is left to open the firewall as well.
void TPortMapper::FirewallSettled(bool Found)
{
    FFindTimer->SetEnabled(false);
    FFirewallSettled = true;
    if (FPinholer && Found) {
        FPinholer->OnFound = nullptr;
        FPinholer->OnFailed = nullptr;
        FPinholer->OnPinhole = [this](const std::string& Refusal) { PinholeDone(Refusal); };
        FPinholer->OnUnmapped = [this](const std::string& Refusal) { Unmapped(Refusal); };
    } else {
        Retire(FPinholer);
    }
    MaybeOpenPinholes();
}

// After each round of mappings, once it is known who keeps the firewall.
void TPortMapper::MaybeOpenPinholes()
{
    // Mapping the ports and settling the firewall finish in either order; whichever comes second
    // gets past this test and opens the pinholes.
    if (!FPinholesDue || !FFirewallSettled)
        return;
    FPinholesDue = false;
    FNextPinhole = 0;
    OpenPinholes();
}

void TPortMapper::OpenPinholes()
{
    if (FLan6.empty() || FNextPinhole >= FRequests.size()) {
        MappingsDone();
        return;
    }
    // True means that an answer will come to PinholeDone. False ends the round for all the
    // remaining requests, while the port mappings stay as they are.
    if (!Firewall()->OpenPinhole(FLan6, FGateway6, FRequests[FNextPinhole].LocalPort, LeaseSeconds)) {
        std::string line = "IPv6 visitors depend on the router's firewall: it offers no way to open it for " + FLan6;
        Tell(0, line, line);
        MappingsDone();
    }
}

void TPortMapper::PinholeDone(const std::string& Refusal)
{
    int port = FRequests[FNextPinhole].LocalPort;
    std::string where = "[" + FLan6 + "]:" + std::to_string(port);
    auto kept = std::find_if(FPinholes.begin(), FPinholes.end(),
                             [&](const TMapping& m) { return m.Ports.LocalPort == port; });
    if (Refusal.empty()) {
        // A pinhole has no public port, hence the 0. It keeps its own IPv6 address, because FLan6
        // may be another one by the time it is closed.
        TMapping pinhole{{0, port}, Now() + LeaseSeconds, true, FLan6};
        if (kept != FPinholes.end())
            *kept = pinhole;
        else
            FPinholes.push_back(pinhole);
        std::string open = "Router " + FRouterAddress + " lets IPv6 visitors in to " + where;
        Tell(-port, open, open + " " + UntilText(LeaseSeconds));
    } else {
        if (kept != FPinholes.end())
            FPinholes.erase(kept);
        std::string line = "Router refused to let IPv6 visitors in to " + where + ": " + Refusal +
                           "; they depend on the router's firewall";
        Tell(-port, line, line);
    }
    ++FNextPinhole;
    OpenPinholes();
}

void TPortMapper::MappingsDone()
{
    // Only port mappings count here; a refused pinhole is logged but does not change the state.
    bool all = FMappings.size() == FRequests.size();
    SetState(all ? TState::Mapped : TState::NotMapped, FRefusal);
    // Mappings without an end are passed over below, so LeaseSeconds is the upper limit.
    long long renew = LeaseSeconds;
    for (const std::vector<TMapping>* list : {&FMappings, &FPinholes})
        for (const TMapping& mapping : *list)
            if (mapping.Until != 0)
                renew = std::min<long long>(renew, mapping.Until - Now());
    // The router is asked again at half the shortest lease, and at least as
    // often as the update service looks at the address.
    long long again = std::min<long long>(renew / 2, RetryDelaySeconds(RetrySeconds));
    FRetryTimer->SetInterval(Milliseconds(std::max<long long>(again, 1)));
    FRetryTimer->SetEnabled(true);
}

void TPortMapper::UnmapNext()
{
    if (FUnmapping.empty()) {
        UnmapDone();
        return;
    }
    // The entry stays at the front until its answer arrives, because Unmapped takes it from there
    // and Busy must stay true meanwhile.
    const TMapping& next = FUnmapping.front();
    if (next.Pinhole)
        Firewall()->ClosePinhole(next.Ports.LocalPort);
    else
        FRouter->Unmap(next.Ports);
}

void TPortMapper::Unmapped(const std::string& Refusal)
{
    // An answer with nothing outstanding is ignored, as front() needs a list that is not empty.
    if (FUnmapping.empty())
        return;
    const TMapping& mapping = FUnmapping.front();
    std::string port = std::to_string(mapping.Ports.PublicPort);
    std::string where = "[" + mapping.Address6 + "]:" + std::to_string(mapping.Ports.LocalPort);
    if (mapping.Pinhole && Refusal.empty())
        Log("Router " + FRouterAddress + " no longer lets IPv6 visitors in to " + where);
    else if (mapping.Pinhole)
        Log("Router " + FRouterAddress + " did not close the way in for IPv6 visitors to " + where + ": " + Refusal +
            "; it ends by itself at " + ClockText(mapping.Until));
    else if (Refusal.empty())
        Log("Router " + FRouterAddress + " no longer maps public port " + port);
    else
        Log("Router " + FRouterAddress + " did not delete the mapping of public port " + port + ": " + Refusal +
            (mapping.Until != 0 ? "; it ends by itself at " + ClockText(mapping.Until) : ""));
    // Removed only after logging, since mapping refers to this very entry. A refused deletion goes
    // too, so that it does not hold up the rest.
    FUnmapping.erase(FUnmapping.begin());
    UnmapNext();
}

// The protocols are given up here and not earlier, because the deletions went through them.
void TPortMapper::UnmapDone()
{
    if (FRestartAfterUnmap) {
        FRestartAfterUnmap = false;
        // Made for the LAN address of before.
        Retire(FRouter);
        Retire(FPinholer);
        Find();
    } else {
        Forget();
    }
}

// Ends the search but keeps FRouter with its OnMapped and OnUnmapped handlers, which the deletions
// still need.
void TPortMapper::StopAsking()
{
    Retire(FUpnp);
    Retire(FNatPmp);
    FAskingAgain = false;
    if (FRouter) {
        FRouter->OnFound = nullptr;
        FRouter->OnFailed = nullptr;
    }
}

// A protocol may be in the middle of its own call: it goes from the loop.
void TPortMapper::Retire(std::unique_ptr<TRouterProtocol>& Protocol)
{
    if (!Protocol)
        return;
    // The handlers go first, so that a protocol waiting to be destroyed reports nothing more to
    // this object.
    Protocol->OnFound = nullptr;
    Protocol->OnFailed = nullptr;
    Protocol->OnMapped = nullptr;
    Protocol->OnUnmapped = nullptr;
    Protocol->OnPinhole = nullptr;
    // The move leaves the caller's pointer null, so retiring it twice does no harm; FRetireTimer
    // destroys the object later.
    FRetired.push_back(std::move(Protocol));
    FRetireTimer.Start(0);
}

std::string TPortMapper::UntilText(int Lease) const
{
    return Lease <= 0 ? "until it is deleted" : "until " + ClockText(Now() + Lease);
}

void TPortMapper::AddressesMayHaveChanged()
{
    if (FRunning && !FSettleTimer->Enabled())
        FSettleTimer->SetEnabled(true);
}

bool TPortMapper::ReadLanAddresses()
{
    TDefaultRouteAddresses addresses = DefaultRouteAddresses();
    // The gateways count as well: the PC can keep its address and still be behind another router.
    if (addresses.IPv4 == FLan && addresses.IPv6 == FLan6 && addresses.Gateway4 == FGateway &&
        addresses.Gateway6 == FGateway6)
        return false;
    FLan = addresses.IPv4;
    FLan6 = addresses.IPv6;
    FGateway = addresses.Gateway4;
    FGateway6 = addresses.Gateway6;
    return true;
}

void TPortMapper::CheckLanAddress()
{
    // Copied because ReadLanAddresses overwrites both, and the log line depends on which of them
    // changed.
    std::string lan = FLan;
    std::string lan6 = FLan6;
    if (!ReadLanAddresses())
        return;
    if (lan != FLan)
        Log("This PC's LAN address is now " + (FLan.empty() ? std::string("none") : FLan) + ": the mappings move");
    else if (lan6 != FLan6)
        Log("This PC's IPv6 address is now " + (FLan6.empty() ? std::string("none") : FLan6) +
            ": the router is asked again");
    else
        Log("This PC's router is now " + (FGateway.empty() ? std::string("none") : FGateway) +
            ": the mappings move");
    // The results for the new address are told even where they read the same as before.
    FTold.clear();
    for (TTimer* timer : {FFindTimer, FRetryTimer})
        timer->SetEnabled(false);
    StopAsking();
    // Makes UnmapDone begin a new search instead of going to Off. With nothing to delete,
    // UnmapNext gets there at once.
    FRestartAfterUnmap = true;
    // Deletions under way go on; the search for the new address follows them.
    if (Busy())
        return;
    TakeUnmapping();
    UnmapNext();
}

// FMappings and FPinholes need no clearing here, since TakeUnmapping emptied both when the stop
// began.
void TPortMapper::Forget()
{
    Retire(FRouter);
    Retire(FPinholer);
    FRouterAddress.clear();
    FPublicAddress.clear();
    FNoRouter = false;
    SetState(TState::Off);
}
