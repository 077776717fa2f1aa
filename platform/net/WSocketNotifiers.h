#pragma once
// The event-loop side of a socket: readiness watch and host-name lookups.
// Private to the socket's own source files.

#include "platform/loop/HandleWatch.h"
#include "platform/net/WSocket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class TLookupReceiver;

class TWSocket::TNotifiers : public THandleWatch {
public:
    explicit TNotifiers(TWSocket& AOwner);
    ~TNotifiers() override;

    // Starts a host-name lookup whose answer goes to HandleLookupResult
    // with LookupId; answers still on their way die with this watch.
    void StartLookup(const std::string& HostName, std::uint64_t LookupId);
    void LookupAnswered(int SystemId, const std::string& Address, int Error);

protected:
    void Readable() override { Owner.HandleReadable(); }
    void Writable() override { Owner.HandleWritable(); }

private:
    TWSocket& Owner;
    std::unique_ptr<TLookupReceiver> FLookupReceiver;
    std::unordered_map<int, std::uint64_t> FLookups; // the system's lookup id -> ours
};

// Runs a handler of this socket: counts it on the stack, and gives what
// escapes it to the background-exception handling.
template <typename F>
void TWSocket::Guarded(F&& Body)
{
    ++FGuard.Depth;
    try {
        Body();
    } catch (const std::exception& E) {
        HandleBackgroundException(E);
    }
    LeaveHandler();
}
