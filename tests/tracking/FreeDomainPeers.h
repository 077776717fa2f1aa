#pragma once
// Peers of the free-domain update inside the test's own namespaces: a tun
// link that comes up and goes down, a hosts file of the test's own, and the
// providers' administration servers (python's http.server) recording what
// they are sent.

#include "tests/support/ChildProcess.h"
#include "tests/support/TunLink.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A hosts file bind-mounted over /etc/hosts for this mount namespace.
class TPrivateHosts {
public:
    explicit TPrivateHosts(const std::vector<std::pair<std::string, std::string>>& NameToAddress);
    ~TPrivateHosts();
    TPrivateHosts(const TPrivateHosts&) = delete;
    TPrivateHosts& operator=(const TPrivateHosts&) = delete;

    bool Mounted() const { return FMounted; }

private:
    std::string FFile;
    bool FMounted = false;
};

struct TProviderRequest {
    std::string Address; // where it arrived
    std::string Host;    // its Host header
    std::string Path;
    std::string Body;
};

// Listens on port 80 of each address.
class TProviderServers {
public:
    explicit TProviderServers(const std::vector<std::string>& Addresses);
    ~TProviderServers();
    TProviderServers(const TProviderServers&) = delete;
    TProviderServers& operator=(const TProviderServers&) = delete;

    bool Ready() const { return FReady; }
    std::vector<TProviderRequest> Requests() const;
    // While held, each request is logged as it arrives and answered once
    // the hold ends.
    void HoldAnswers(bool Hold);

private:
    std::string FDirectory;
    std::unique_ptr<TChildProcess> FServer;
    bool FReady = false;
};
