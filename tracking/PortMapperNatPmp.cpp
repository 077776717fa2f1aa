// NAT-PMP through libnatpmp, whose socket does not block: the loop watches
// it, and a loop timer runs the library's resends. The same router's PCP
// opens the IPv6 pinholes.
#include "tracking/PortMapperProtocol.h"

#include "tracking/PortMapperPcp.h"

#include "platform/loop/DescriptorWatch.h"
#include "platform/loop/Timer.h"

#define ENABLE_STRNATPMPERR
#include <natpmp.h>

#include "platform/net/WSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

namespace {

// Runs one NAT-PMP request at a time: Find, Map or Unmap records the request in Step and sends it,
// ReadAnswer collects the reply, and Finish turns Step and the result into the matching callback.
// Find has to succeed first, because it opens the socket that the other two send on. Pinholes go
// through Pcp, which has its own socket and does not touch Step.
class TNatPmpRouter : public TRouterProtocol {
public:
    explicit TNatPmpRouter(const std::string& ALanAddress) : LanAddress(ALanAddress) {}

    ~TNatPmpRouter() override { Close(); }

    std::string Name() const override { return "NAT-PMP"; }

    void Find() override
    {
        Close();
        int result = initnatpmp(&Pmp, 0, 0);
        if (result < 0) {
            // Told from the loop, so that OnFailed does not run while the caller is still inside
            // Find. Open is still false here, and ReadAnswer runs a deferred action before it
            // looks at Open.
            Defer([this, result] { Fire(OnFailed, std::string(strnatpmperr(result))); });
            return;
        }
        // Set before UseLanAddress, so that the Close after a failure there still frees the
        // library's socket.
        Open = true;
        int error = UseLanAddress();
        if (error != 0) {
            Close();
            Defer([this, error] { Fire(OnFailed, SocketErrorMessage(error, "bind")); });
            return;
        }
        // The watch takes the descriptor's number, so it is made only after UseLanAddress has put
        // the final socket into Pmp.s.
        Watch = std::make_unique<TDescriptorWatch>(Pmp.s, [this] { ReadAnswer(); });
        Step = stFind;
        Sent(sendpublicaddressrequest(&Pmp));
    }

    void Map(const TMapRequest& Request, int LeaseSeconds) override
    {
        // Drops a pinhole request still waiting for its answer, without calling OnPinhole for it.
        Pcp.Cancel();
        Step = stMap;
        // PublicPort is only a wish; the port the router really gave comes back in the answer and
        // is passed on by Finish.
        Sent(sendnewportmappingrequest(&Pmp, NATPMP_PROTOCOL_TCP, static_cast<uint16_t>(Request.LocalPort),
                                       static_cast<uint16_t>(Request.PublicPort), static_cast<uint32_t>(LeaseSeconds)));
    }

    // A lifetime of 0 with public port 0 deletes the mapping.
    void Unmap(const TMapRequest& Mapped) override
    {
        Pcp.Cancel();
        Step = stUnmap;
        Sent(sendnewportmappingrequest(&Pmp, NATPMP_PROTOCOL_TCP, static_cast<uint16_t>(Mapped.LocalPort), 0, 0));
    }

    bool OpenPinhole(const std::string& Address, const std::string& Router6, int Port, int LeaseSeconds) override
    {
        // Without an IPv6 router there is nobody to ask: false means that nothing was sent and
        // OnPinhole will not be called.
        if (Router6.empty())
            return false;
        Pcp.Open(Address, Router6, Port, LeaseSeconds, [this](const std::string& Refusal) { Fire(OnPinhole, Refusal); });
        return true;
    }

    void ClosePinhole(int Port) override
    {
        // The outcome goes to OnUnmapped, as for a port mapping, so that the owner can work
        // through one list of deletions with one handler.
        Pcp.Close(Port, [this](const std::string& Refusal) { Fire(OnUnmapped, Refusal); });
    }

private:
    enum TStep { stNone, stFind, stMap, stUnmap };

    template <typename TCallback, typename... TArgs>
    static void Fire(const TCallback& Callback, TArgs&&... Args)
    {
        // A copy: the handler may let this object go.
        TCallback callback = Callback;
        if (callback)
            callback(std::forward<TArgs>(Args)...);
    }

    // Runs Action on a later turn of the loop, through the same timer as the resends. There is one
    // slot, so a second call replaces an action still waiting.
    void Defer(std::function<void()> Action)
    {
        Deferred = std::move(Action);
        RetryTimer.Start(0);
    }

    // The library's socket goes out from the address the system picks: it
    // is replaced by one from the LAN address, to the same gateway. 0 or
    // an errno value.
    int UseLanAddress()
    {
        int handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (handle < 0)
            return errno;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, LanAddress.c_str(), &local.sin_addr);
        sockaddr_in gateway{};
        gateway.sin_family = AF_INET;
        gateway.sin_port = htons(NATPMP_PORT);
        gateway.sin_addr.s_addr = Pmp.gateway;
        // Connecting a datagram socket sends nothing; it fixes the gateway as the peer, so that
        // datagrams from other senders are not delivered and plain sends need no address.
        if (bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(handle, reinterpret_cast<sockaddr*>(&gateway), sizeof gateway) != 0) {
            int error = errno;
            close(handle);
            return error;
        }
        // The library's socket is closed only once the new one is ready. After a failure above,
        // Pmp.s still holds a valid descriptor for Close to release.
        close(Pmp.s);
        Pmp.s = handle;
        return 0;
    }

    void Close()
    {
        RetryTimer.Stop();
        // The watch goes before the descriptor is closed, so that the loop never watches a closed
        // or reused number.
        Watch.reset();
        if (Open)
            closenatpmp(&Pmp);
        Open = false;
        Step = stNone;
    }

    void Sent(int Result)
    {
        // A request that could not be sent ends like one that failed later: Finish gets the error
        // from the loop and calls the callback that belongs to Step.
        if (!Open || Result < 0) {
            int error = Open ? Result : NATPMP_ERR_SOCKETERROR;
            Defer([this, error] { Finish(error, nullptr); });
            return;
        }
        ArmRetry();
    }

    void ArmRetry()
    {
        timeval timeout{};
        if (getnatpmprequesttimeout(&Pmp, &timeout) < 0)
            return;
        // For example, 1 s and 500000 us give 1500 ms. A resend that is due or overdue gives 0 or
        // less and is raised to 1 ms, so that the timer still fires.
        long long ms = timeout.tv_sec * 1000LL + timeout.tv_usec / 1000;
        RetryTimer.Start(static_cast<int>(std::clamp<long long>(ms, 1, 60000)));
    }

    // From the socket or the resend timer: the library reads what came or
    // sends again when its time has come.
    void ReadAnswer()
    {
        // A deferred outcome comes first, whichever of timer and socket woke us. It is moved out
        // and the slot emptied before the call, because the action may defer another one or let
        // this object go.
        if (Deferred) {
            std::function<void()> deferred = std::move(Deferred);
            Deferred = nullptr;
            deferred();
            return;
        }
        if (!Open || Step == stNone)
            return;
        natpmpresp_t response{};
        int result = readnatpmpresponseorretry(&Pmp, &response);
        // Nothing final yet: the library may just have sent the request again, so the timer is set
        // for its next deadline.
        if (result == NATPMP_TRYAGAIN) {
            ArmRetry();
            return;
        }
        RetryTimer.Stop();
        Finish(result, result == 0 ? &response : nullptr);
    }

    std::string RouterText() const
    {
        char router[INET_ADDRSTRLEN] = {};
        in_addr gateway{};
        gateway.s_addr = Pmp.gateway;
        inet_ntop(AF_INET, &gateway, router, sizeof router);
        return router;
    }

    void Finish(int Result, const natpmpresp_t* Response)
    {
        TStep step = Step;
        // Cleared before any callback runs: a handler may start the next request at once, and its
        // Step must not be wiped afterwards. Nothing after a Fire touches the object, since the
        // handler may have destroyed it.
        Step = stNone;
        switch (step) {
        case stFind:
            if (Response) {
                char address[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &Response->pnu.publicaddress.addr, address, sizeof address);
                // RouterText builds its string before the handler runs, so it does not depend on
                // Pmp staying alive.
                Fire(OnFound, RouterText(), std::string(address));
            } else if (Result == NATPMP_ERR_NETWORKFAILURE || Result == NATPMP_ERR_NOTAUTHORIZED ||
                       Result == NATPMP_ERR_OUTOFRESOURCES) {
                // The router answered, but has no public address to tell.
                Fire(OnFound, RouterText(), std::string());
            } else {
                Fire(OnFailed, std::string(strnatpmperr(Result)));
            }
            break;
        case stMap: {
            TMapOutcome outcome;
            if (Response) {
                outcome.Mapped = true;
                // The router may choose another port than the one asked for, say 8080 for a wanted
                // 80, and another lifetime; both are passed on as granted.
                outcome.PublicPort = Response->pnu.newportmapping.mappedpublicport;
                outcome.LeaseSeconds = static_cast<int>(Response->pnu.newportmapping.lifetime);
            } else {
                outcome.Refusal = std::string("NAT-PMP: ") + strnatpmperr(Result);
            }
            Fire(OnMapped, outcome);
            break;
        }
        case stUnmap:
            // An empty string means the mapping was deleted; anything else is the reason it was
            // not.
            Fire(OnUnmapped, Response ? std::string() : std::string("NAT-PMP: ") + strnatpmperr(Result));
            break;
        case stNone:
            break;
        }
    }

    std::string LanAddress;
    natpmp_t Pmp{};
    bool Open = false;
    TStep Step = stNone;
    std::unique_ptr<TDescriptorWatch> Watch;
    TLoopTimer RetryTimer{[this] { ReadAnswer(); }}; // the library's resend, or an outcome told from the loop
    std::function<void()> Deferred;
    TPcpFirewall Pcp;
};

} // namespace

std::unique_ptr<TRouterProtocol> MakeNatPmpRouter(const std::string& LanAddress)
{
    return std::make_unique<TNatPmpRouter>(LanAddress);
}
