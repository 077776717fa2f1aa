#pragma once
// Which addresses the internet can reach: an address of a private,
// shared, link-local, unique-local or loopback range names a host only
// inside some network, and no visitor from outside gets there with it.

#include <string>

// The range Address (dotted IPv4 or IPv6 text) lies in, such as "private
// (192.168.0.0/16)"; empty for an address the internet can route, and for
// text that is no address.
std::string UnreachableRangeOf(const std::string& Address);
