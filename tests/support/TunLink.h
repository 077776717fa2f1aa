#pragma once
// Point-to-point links for the tests, in the test's own network namespace.

#include <string>

// True when this process has network and mount namespaces of its own, so
// that links and mounts made here vanish with it.
bool InPrivateNamespaces();

// Runs "ip" with the arguments; true when it succeeded.
bool Ip(const std::string& Arguments);

// A tun link held open by this object (so it gets a carrier and runs);
// closing it removes the link.
class TTunLink {
public:
    explicit TTunLink(const std::string& AName);
    ~TTunLink();
    TTunLink(const TTunLink&) = delete;
    TTunLink& operator=(const TTunLink&) = delete;

    const std::string& Name() const { return FName; }
    bool IsOpen() const { return FFd >= 0; }
    unsigned Index() const;

    bool AddAddress(const std::string& Local, const std::string& Peer);
    // Up, and waited for until the kernel says it runs.
    bool SetUpRunning();
    bool SetDown();
    void Remove();

private:
    std::string FName;
    int FFd = -1;
};

// A tap link: up with an address, but not point-to-point.
class TTapLink {
public:
    explicit TTapLink(const std::string& AName);
    ~TTapLink();
    TTapLink(const TTapLink&) = delete;
    TTapLink& operator=(const TTapLink&) = delete;

    bool IsOpen() const { return FFd >= 0; }

private:
    int FFd = -1;
};
