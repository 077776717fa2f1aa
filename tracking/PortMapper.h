#pragma once
// TPortMapper: asks the home router (UPnP IGD or NAT-PMP, whichever answers
// first) to forward its public TCP ports to this PC, for a bounded lease
// that it renews, and learns the router's own public address; where the
// router's UPnP firewall service or PCP allows, IPv6 visitors are let in to
// the PC's global address. A change of this PC's LAN address moves the
// mappings; Stop deletes them.

#include "platform/loop/Component.h"
#include "platform/loop/Timer.h"
#include "tracking/PortMapperProtocol.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TTimer;
class TRouteChangeWatch;

// Whether Address (dotted IPv4) can be reached from the internet: not
// private, shared (100.64.0.0/10), loopback, link-local or reserved.
bool IsPublicIPv4(const std::string& Address);

// "ports 80 and 443", "port 80", "ports 80, 443 and 8000".
std::string PortListText(const std::vector<int>& Ports);

using TPortMapperLogEvent = TEvent<TObject* /*Sender*/, const std::string& /*Line*/>;

class TPortMapper : public TComponent {
public:
    static constexpr int LeaseSeconds = 3600;
    // How long the router has to answer before the ports must be forwarded by hand.
    static constexpr int FindMilliseconds = 5000;
    // How long Stop's deletions may hold the close of the program.
    static constexpr int StopMilliseconds = 3000;

    explicit TPortMapper(TComponent* AOwner = nullptr);
    ~TPortMapper() override;

    // Asks for the mappings; a running mapper lets its mappings go first.
    void Start(const std::vector<TMapRequest>& Requests);
    // Deletes the mappings; Busy while that is under way.
    void Stop();
    bool Busy() const;
    // Stop, then waits (running the loop) until the deletions are done or
    // StopMilliseconds have passed.
    void StopAndWait();

    bool Running() const { return FRunning; }
    // No router answered the last search.
    bool NoRouter() const { return FNoRouter; }
    // The router's own public address as it told it, empty while unknown.
    const std::string& PublicAddress() const { return FPublicAddress; }
    bool PublicAddressUsable() const { return IsPublicIPv4(FPublicAddress); }
    // The router's public port that forwards to LocalPort; 0 while none does.
    int PublicPortFor(int LocalPort) const;
    // Whether the router forwards the ports; Reason tells why not.
    enum class TState { Off, Mapped, NotMapped };
    TState State() const { return FState; }
    const std::string& Reason() const { return FReason; }
    // "ports mapped", or "not mapped: <reason>"; empty while off.
    std::string Status() const;

    std::function<std::time_t()> Now = [] { return std::time(nullptr); };

    TPortMapperLogEvent OnLog;
    // Status or PublicAddress changed.
    TNotifyEvent OnChange;

private:
    struct TMapping {
        TMapRequest Ports; // PublicPort as the router gave it; 0 for a pinhole
        std::time_t Until = 0;
        bool Pinhole = false;
        std::string Address6; // a pinhole's
    };

    void Log(const std::string& Line);
    void SetState(TState State, const std::string& Reason = "");
    void Find();
    void AskAgain();
    void Search();
    // Gives up the searches under way; the router that answered stays.
    void StopAsking();
    void Found(TRouterProtocol* Protocol, const std::string& Router, const std::string& Public);
    void Answered(const std::string& Router, const std::string& Public);
    void ProtocolFailed(TRouterProtocol* Protocol);
    void NoRouterAnswered();
    void MapNext();
    void Mapped(const TMapOutcome& Outcome);
    // Logs Line unless What was the last thing told of LocalPort.
    void Tell(int LocalPort, const std::string& What, const std::string& Line);
    // Where pinholes are asked for: the router, or UPnP beside NAT-PMP.
    TRouterProtocol* Firewall() const { return FPinholer ? FPinholer.get() : FRouter.get(); }
    void FirewallSettled(bool Found);
    void MaybeOpenPinholes();
    void OpenPinholes();
    void PinholeDone(const std::string& Refusal);
    void MappingsDone();
    // Moves every mapping and pinhole to the list to delete.
    void TakeUnmapping();
    void UnmapNext();
    void Unmapped(const std::string& Refusal);
    void UnmapDone();
    void Retire(std::unique_ptr<TRouterProtocol>& Protocol);
    void AddressesMayHaveChanged();
    void CheckLanAddress();
    // Reads the LAN addresses and the gateway; true when they changed.
    bool ReadLanAddresses();
    void Forget();
    std::string UntilText(int LeaseSeconds) const;

    bool FRunning = false;
    bool FNoRouter = false;
    bool FAnswered = false;    // a router answered the search under way
    bool FAskingAgain = false; // the search under way asks the last router alone
    bool FNoRouterLogged = false;
    std::vector<TMapRequest> FRequests;
    std::string FLan;
    std::string FLan6;
    std::string FGateway;
    std::string FGateway6;
    std::unique_ptr<TRouterProtocol> FUpnp;
    std::unique_ptr<TRouterProtocol> FNatPmp;
    std::unique_ptr<TRouterProtocol> FRouter;
    // UPnP still asked, for its IPv6 firewall, when NAT-PMP answered first.
    std::unique_ptr<TRouterProtocol> FPinholer;
    bool FFirewallSettled = false;
    bool FPinholesDue = false;
    std::string FRouterAddress;
    std::string FPublicAddress;
    TState FState = TState::Off;
    std::string FReason;
    std::string FRefusal;
    std::size_t FNext = 0;
    std::size_t FNextPinhole = 0;
    std::vector<TMapping> FMappings;
    std::vector<TMapping> FPinholes;
    std::map<int, std::string> FTold;
    std::vector<TMapping> FUnmapping;
    bool FRestartAfterUnmap = false;
    TTimer* FFindTimer;
    TTimer* FRetryTimer;
    TTimer* FSettleTimer;
    TLoopTimer FRetireTimer; // the retired go on the loop's next turn
    std::vector<std::unique_ptr<TRouterProtocol>> FRetired;
    std::unique_ptr<TRouteChangeWatch> FWatch;
};
