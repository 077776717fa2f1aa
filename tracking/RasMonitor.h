#pragma once
// TRasMonitor: watches the dial-up connections by polling the link service
// on a timer, and tells its owner when a connection has come up (with its
// addresses), when it has gone down, and how dialling progresses.

#include "platform/loop/Component.h"
#include "platform/loop/Exception.h"
#include "platform/net/LinkService.h"

#include <cstdint>
#include <string>

class TTimer;

// A plain record; the text fields are zero-terminated.
struct TRasConnectionDetails {
    std::uint32_t Handle;
    unsigned char StatusText[256]; // a length byte, then at most 255 characters
    char EntryName[RAS_MaxEntryName + 1];
    char DeviceType[RAS_MaxDeviceType + 1];
    char DeviceName[RAS_MaxDeviceName + 1];
    char IPAddress[RAS_MaxIpAddress + 1];
    char ServerIPAddress[RAS_MaxIpAddress + 1];
};

using TRasNotifyEvent = TEvent<TObject* /*Sender*/, const TRasConnectionDetails& /*ConnectionDetails*/>;
using TRasStatusNotifyEvent =
    TEvent<TObject* /*Sender*/, const TRasConnectionDetails& /*ConnectionDetails*/, const std::string& /*StatusStr*/>;

LANTANA_EXCEPTION(ERasMonitorException, Exception);

// Binds the dial-up calls, once per process; true when the ones the poll
// needs are there.
bool LoadRasApi();

class TRasMonitor : public TComponent {
public:
    explicit TRasMonitor(TComponent* AOwner = nullptr);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    // Milliseconds; taken over when polling is switched on.
    int PollInterval = 1000;
    bool Online() const { return FOnline; }
    bool RasApiLoaded() const { return FRasApiLoaded; }
    // The machine's first IPv4 address and host name, read at creation.
    const std::string& LocalIP() const { return FLocalIP; }
    const std::string& LocalHost() const { return FLocalHost; }
    // Rewritten by every poll; the addresses only by the one that finds
    // the connection up.
    const TRasConnectionDetails& Details() const { return FDetails; }

    TRasNotifyEvent OnRasConnected;
    TRasNotifyEvent OnRasDisconnected;
    TRasStatusNotifyEvent OnRasStatusChanged;

    // The timer's tick.
    void Poll();

    static std::string StatusString(const RASCONNSTATUSA& Status);
    static std::string ReadLocalAddress();
    static std::string ReadLocalHostName();

protected:
    virtual void DoRasConnected();
    virtual void DoRasDisconnected();
    virtual void DoRasStatusChanged(const std::string& StatusStr);

private:
    TTimer* PollTimer;
    bool FEnabled = false;
    bool FOnline = false;
    bool FRasApiLoaded = false;
    HRASCONN ConnectionHandle = 0;
    TRasConnectionDetails FDetails{};
    std::string FLocalIP;
    std::string FLocalHost;
};
