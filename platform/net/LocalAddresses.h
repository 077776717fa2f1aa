#pragma once
// The machine's own addresses, where visitors can reach a server of it.

#include <string>
#include <vector>

struct TLocalAddress {
    std::string Interface;
    // Dotted IPv4, or IPv6 in its usual text form.
    std::string Text;
    bool IPv6 = false;
};

// The addresses of the interfaces that are up, in the system's order,
// loopback interfaces left out: every IPv4 address, and the IPv6 ones that
// are neither link-local nor loopback. Empty when the list cannot be read.
std::vector<TLocalAddress> LocalAddresses();

// Whether the socket Handle is bound to an IPv6 address (a dual-stack
// listening socket takes both families).
bool BoundToIPv6(int Handle);
