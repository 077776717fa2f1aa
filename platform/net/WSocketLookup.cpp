// The socket's host-name lookups in the system, answered in the loop.
#include "platform/net/WSocketLookup.h"
#include "platform/net/WSocket.h"
#include "platform/net/WSocketNotifiers.h"

#include <QHostAddress>

void TLookupReceiver::LookupDone(const QHostInfo& Info)
{
    std::string found;
    for (const QHostAddress& candidate : Info.addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            found = candidate.toString().toStdString();
            break;
        }
    }
    Answered(Info.lookupId(), found, found.empty() ? WSAHOST_NOT_FOUND : 0);
}

TWSocket::TNotifiers::TNotifiers(TWSocket& AOwner) : Owner(AOwner)
{
}

TWSocket::TNotifiers::~TNotifiers() = default;

// A lookup is never aborted in the system (that leaks in Qt): an answer
// that is no longer awaited is ignored.
void TWSocket::TNotifiers::StartLookup(const std::string& HostName, std::uint64_t LookupId)
{
    if (!FLookupReceiver)
        FLookupReceiver = std::make_unique<TLookupReceiver>(
            [this](int SystemId, const std::string& Address, int Error) { LookupAnswered(SystemId, Address, Error); });
    int systemId
        = QHostInfo::lookupHost(QString::fromStdString(HostName), FLookupReceiver.get(), SLOT(LookupDone(QHostInfo)));
    FLookups.emplace(systemId, LookupId);
}

void TWSocket::TNotifiers::LookupAnswered(int SystemId, const std::string& Address, int Error)
{
    auto it = FLookups.find(SystemId);
    if (it == FLookups.end())
        return;
    std::uint64_t lookup = it->second;
    FLookups.erase(it);
    Owner.Guarded([&] { Owner.HandleLookupResult(lookup, Address, Error); });
}
