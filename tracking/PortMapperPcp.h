#pragma once
// IPv6 pinholes through PCP MAP requests of our own: the router's firewall
// lets visitors in to one of this PC's global addresses and ports. One
// request at a time; every outcome comes from the loop.

#include "platform/loop/Timer.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

class TDescriptorWatch;

class TPcpFirewall {
public:
    // Refusal empty when it is done.
    using TDone = std::function<void(const std::string& Refusal)>;

    TPcpFirewall();
    ~TPcpFirewall();
    TPcpFirewall(const TPcpFirewall&) = delete;
    TPcpFirewall& operator=(const TPcpFirewall&) = delete;

    // Asks the router at Router6 (with "%interface" when link-local) to let
    // visitors in to Address and Port; asked again, the same pinhole is
    // renewed.
    void Open(const std::string& Address, const std::string& Router6, int Port, int LeaseSeconds, TDone Done);
    // Closes what Open opened for Port.
    void Close(int Port, TDone Done);
    // Gives up the request under way; its Done is not called.
    void Cancel();

private:
    using TNonce = std::array<unsigned char, 12>;
    struct TPinhole {
        TNonce Nonce{};
        std::string Address;
        std::string Router6;
    };

    void Send(const TPinhole& Pinhole, int Port, int LeaseSeconds, TDone Done);
    void Resend();
    void Answered();
    void Finish(const std::string& Refusal);
    void Defer(const std::string& Refusal);
    void CloseSocket();

    std::map<int, TPinhole> FPinholes; // by the PC's port
    int FSocket = -1;
    std::unique_ptr<TDescriptorWatch> FWatch;
    TLoopTimer FTimer; // the next resend, or a refusal told from the loop
    std::string FRequest;
    TNonce FNonce{};
    int FPort = 0;
    int FLease = 0;
    int FResends = 0;
    bool FOpening = false;
    TPinhole FPending;
    std::string FDeferred;
    bool FHasDeferred = false;
    TDone FDone;
};
