#pragma once
// The addresses where the site can be reached, as the owner gives them out.

#include "platform/net/LocalAddresses.h"

#include <string>
#include <vector>

// Scheme://127.0.0.1/ first, then one address per local address (IPv6 in
// brackets, only WithIPv6); the port is left out where it is the scheme's
// own (80 for http, 443 for https).
std::vector<std::string> SiteUrls(const std::string& Scheme, const std::string& Port,
                                  const std::vector<TLocalAddress>& Addresses, bool WithIPv6);

// The first of Urls that is not loopback, for a phone; empty when none is.
std::string FirstReachableUrl(const std::vector<std::string>& Urls);
