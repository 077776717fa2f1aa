#pragma once
// One way of asking the home router for port mappings (UPnP IGD, NAT-PMP
// with PCP for IPv6).
// One request at a time; every outcome comes from the loop, never from
// inside the call that asked.

#include <functional>
#include <memory>
#include <string>

struct TMapRequest {
    int PublicPort = 0; // the one wanted on the router
    int LocalPort = 0;  // this PC's
};

struct TMapOutcome {
    bool Mapped = false;
    int PublicPort = 0;   // the one the router gave
    int LeaseSeconds = 0; // 0: until deleted
    std::string Refusal;  // "718 ConflictInMappingEntry", ...
};

class TRouterProtocol {
public:
    virtual ~TRouterProtocol() = default;

    // "UPnP IGD", "NAT-PMP"
    virtual std::string Name() const = 0;

    // Looks for the router and asks its public address.
    virtual void Find() = 0;
    virtual void Map(const TMapRequest& Request, int LeaseSeconds) = 0;
    virtual void Unmap(const TMapRequest& Mapped) = 0;
    // IPv6: asks the router's firewall, at its IPv6 address Router6 (with
    // "%interface" when link-local), to let visitors in to Address and
    // Port; the outcome comes through OnPinhole. False when the router
    // offers no way to.
    virtual bool OpenPinhole(const std::string& Address, const std::string& Router6, int Port, int LeaseSeconds)
    {
        (void)Address, (void)Router6, (void)Port, (void)LeaseSeconds;
        return false;
    }
    // Closes what OpenPinhole opened for Port; the outcome comes through
    // OnUnmapped.
    virtual void ClosePinhole(int Port) { (void)Port; }

    // Router: its LAN address; PublicAddress: the router's own public
    // address, empty when it would not say.
    std::function<void(const std::string& Router, const std::string& PublicAddress)> OnFound;
    std::function<void(const std::string& Reason)> OnFailed;
    std::function<void(const TMapOutcome& Outcome)> OnMapped;
    // Refusal empty when the mapping is gone.
    std::function<void(const std::string& Refusal)> OnUnmapped;
    // Refusal empty when the pinhole is open.
    std::function<void(const std::string& Refusal)> OnPinhole;
};

// Every request goes out from the PC's LAN address LanAddress, so that a
// router that lets a host change only its own mappings takes them. UPnP
// takes only the answers of the default gateway: no other host of the LAN
// can pose as the router and choose the address that is published.
std::unique_ptr<TRouterProtocol> MakeUpnpRouter(const std::string& LanAddress, const std::string& Gateway);
std::unique_ptr<TRouterProtocol> MakeNatPmpRouter(const std::string& LanAddress);
