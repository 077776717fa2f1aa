#pragma once
// The free-domain provider's suffixes and, for each, the administration
// host that takes its "modify" form. Names under a reserved top-level
// domain: an owner's account goes nowhere until a real provider is entered.

#include <array>

struct TFreeDomainProvider {
    const char* Suffix;
    const char* AdminHost;
};

inline constexpr std::array<TFreeDomainProvider, 2> FreeDomainProviders = {{
    {"lantana-free.invalid", "admin.lantana-free.invalid"},
    {"lantana-home.invalid", "admin.lantana-home.invalid"},
}};
