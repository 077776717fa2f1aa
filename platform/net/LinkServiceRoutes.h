#pragma once
// The addresses by which this machine is reached, from the link service
// (routing netlink): those of the interface that holds the default route,
// and a watch that tells of each change of links, addresses or routes as
// the system makes it.

#include <functional>
#include <memory>
#include <string>

struct TDefaultRouteAddresses {
    // The interface of the IPv4 default route of least metric: its address
    // (the route's preferred source when it names one); empty for none.
    std::string IPv4;
    // That route's gateway (the home router), empty for none.
    std::string Gateway4;
    // The interface of the IPv6 default route: a global address that is
    // neither temporary, deprecated, tentative nor unique-local; empty for
    // none.
    std::string IPv6;
    // That route's gateway, "fe80::1%eth0" when it is link-local; empty
    // for none.
    std::string Gateway6;
};

// Empty fields where the routing tables cannot be read.
TDefaultRouteAddresses DefaultRouteAddresses();

class TRouteChangeWatch {
public:
    // OnChange runs from the loop after each batch of change notices; it
    // may destroy the watch. Throws ESocketException when the system's
    // notices cannot be subscribed to.
    explicit TRouteChangeWatch(std::function<void()> OnChange);
    ~TRouteChangeWatch();
    TRouteChangeWatch(const TRouteChangeWatch&) = delete;
    TRouteChangeWatch& operator=(const TRouteChangeWatch&) = delete;

private:
    class TNotices;
    std::unique_ptr<TNotices> FNotices;
};
