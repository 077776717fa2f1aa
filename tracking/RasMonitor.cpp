/*
 * Watches dial-up connections by polling a link service whose functions are bound at run time.
 * LoadRasApi loads the service once for the whole process, and each monitor notes at construction
 * whether it is usable. Enabling the monitor starts a timer that calls Poll, which lists the
 * connections, fills FDetails from the first one and compares the result with FOnline to decide
 * which events to fire. The handlers receive FDetails as that poll left it.
 */
#include "tracking/RasMonitor.h"

#include "platform/loop/Timer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct TRasApi {
    bool Attempted = false;
    HMODULE Library = nullptr;
    TRasEnumConnections RasEnumConnections = nullptr;
    TRasGetConnectStatus RasGetConnectStatus = nullptr;
    TRasHangUp RasHangUp = nullptr;
    TRasGetProjectionInfo RasGetProjectionInfo = nullptr;

    // RasHangUp is left out, so a service without it still counts as usable for watching.
    bool Usable() const { return RasEnumConnections && RasGetConnectStatus && RasGetProjectionInfo; }
};

// One table shared by all monitors, created on first use.
TRasApi& RasApi()
{
    static TRasApi api;
    return api;
}

template <typename Proc>
Proc Bound(const char* Name)
{
    // The caller names the function type, and nothing checks it against the function found, so
    // type and name must be kept in step. Library must be loaded first.
    return reinterpret_cast<Proc>(GetLinkServiceProc(RasApi().Library, Name));
}

constexpr int RasConnectionEntries = 8;

// The details record keeps its texts in fixed fields, each ending in a zero byte.
template <std::size_t N>
void CopyText(char (&Target)[N], const std::string& Text)
{
    // A longer text is cut to N - 1 characters, which leaves room for the closing zero.
    std::size_t length = std::min(Text.size(), N - 1);
    std::memcpy(Target, Text.data(), length);
    Target[length] = '\0';
}

} // namespace

bool LoadRasApi()
{
    TRasApi& api = RasApi();
    if (api.Attempted)
        return api.Usable();
    // Set before loading, so a failed attempt is not repeated: later calls get the same answer
    // without trying again.
    api.Attempted = true;
    api.Library = LoadLinkService();
    if (!api.Library)
        return false;
    api.RasEnumConnections = Bound<TRasEnumConnections>("RasEnumConnectionsA");
    api.RasGetConnectStatus = Bound<TRasGetConnectStatus>("RasGetConnectStatusA");
    api.RasHangUp = Bound<TRasHangUp>("RasHangUpA");
    api.RasGetProjectionInfo = Bound<TRasGetProjectionInfo>("RasGetProjectionInfoA");
    return api.Usable();
}

TRasMonitor::TRasMonitor(TComponent* AOwner) : TComponent(AOwner), PollTimer(new TTimer(this))
{
    PollTimer->SetEnabled(false);
    PollTimer->SetInterval(1000);
    PollTimer->OnTimer = [this](TObject*) { Poll(); };
    // Host name and address are read once here and not refreshed by Poll. Looking up the address
    // may wait on the resolver.
    FLocalIP = ReadLocalAddress();
    FLocalHost = ReadLocalHostName();
    FRasApiLoaded = LoadRasApi();
}

void TRasMonitor::SetEnabled(bool Value)
{
    // Checked before the value is compared, so even switching off throws when the service is not
    // loaded.
    if (!FRasApiLoaded)
        throw ERasMonitorException("RASAPI Not Loaded, unable to access RAS Functions");
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    if (Value) {
        // The interval is taken over only at this point; a PollInterval changed while the monitor
        // runs needs it switched off and on again.
        PollTimer->SetInterval(PollInterval);
        PollTimer->SetEnabled(true);
    } else {
        PollTimer->SetEnabled(false);
    }
}

void TRasMonitor::Poll()
{
    if (!FRasApiLoaded)
        return;
    const TRasApi& api = RasApi();
    std::memset(&FDetails, 0, sizeof FDetails);

    RASCONNA connections[RasConnectionEntries] = {};
    // The service reads the record size from the first entry to know the layout the caller
    // expects.
    connections[0].dwSize = sizeof(RASCONNA);
    DWORD bufferSize = sizeof connections;
    DWORD count = 0;
    if (api.RasEnumConnections(connections, &bufferSize, &count) != ERROR_SUCCESS) {
        // A failed listing counts as offline but fires no event. The next poll that finds a
        // connected link reports it as new.
        FOnline = false;
        return;
    }
    if (count == 0) {
        if (FOnline) {
            FOnline = false;
            DoRasDisconnected();
        }
        return;
    }

    // Only the first connection is followed, even when several are open.
    const RASCONNA& connection = connections[0];
    ConnectionHandle = connection.hrasconn;
    RASCONNSTATUSA status{};
    status.dwSize = sizeof status;
    api.RasGetConnectStatus(ConnectionHandle, &status);
    // StatusText starts with a length byte, so the text is cut to the 255 characters such a byte
    // can express. "Connected" is stored as 9 followed by its nine letters.
    std::string statusText = StatusString(status).substr(0, 255);
    FDetails.StatusText[0] = static_cast<unsigned char>(statusText.size());
    std::memcpy(&FDetails.StatusText[1], statusText.data(), statusText.size());
    FDetails.Handle = ConnectionHandle;
    CopyText(FDetails.EntryName, connection.szEntryName);
    CopyText(FDetails.DeviceType, connection.szDeviceType);
    CopyText(FDetails.DeviceName, connection.szDeviceName);

    // Once online, a poll refreshes the details but fires nothing until the list of connections is
    // empty or cannot be read.
    if (FOnline)
        return;
    if (status.rasconnstate == RASCS_Connected) {
        FOnline = true;
        RASPPPIPA projection{};
        projection.dwSize = sizeof projection;
        DWORD projectionSize = sizeof projection;
        if (api.RasGetProjectionInfo(ConnectionHandle, RASP_PppIp, &projection, &projectionSize) == ERROR_SUCCESS) {
            CopyText(FDetails.IPAddress, projection.szIpAddress);
            CopyText(FDetails.ServerIPAddress, projection.szServerIpAddress);
        }
        DoRasConnected();
    }
    // On the poll that goes online this follows OnRasConnected, with the text "Connected". Before
    // that it fires on each poll that has a text, whether or not the text has changed.
    if (!statusText.empty())
        DoRasStatusChanged(statusText);
}

std::string TRasMonitor::StatusString(const RASCONNSTATUSA& Status)
{
    // An error takes precedence over the state.
    if (Status.dwError != 0)
        return "ERRROR";
    switch (Status.rasconnstate) {
    case 0: return "Opening port";
    case 1: return "Port opened";
    case 2: return "Connecting device";
    case 3: return "Device connected";
    case 4: return "All devices connected";
    case 5: return "Start authenticating";
    case 6: return "Authentication: notify";
    case 7: return "Authentication: retry";
    case 8: return "Authentication: callback";
    case 9: return "Authentication: change password";
    case 10: return "Authentication: projecting";
    case 11: return "Authentication: link speed";
    case 12: return "Authentication: acknowledge";
    case 13: return "Authentication: reauthenticate";
    case 14: return "Authenticated";
    case 15: return "Preparing for callback";
    case 16: return "Waiting for modem reset";
    case 17: return "Waiting for callback";
    case 18: return "Projected";
    case 19: return "Start authentication";
    case 20: return "Callback complete";
    case 21: return "Logging on network";
    case 4096: return "Interactive";
    case 4097: return "Retry Authentication";
    case 4098: return "Callback set by caller";
    case 4099: return "Password expired";
    case 8192: return "Connected";
    case 8193: return "Disconnected";
    // A state not listed gives an empty text, for which Poll fires no status event.
    default: return "";
    }
}

std::string TRasMonitor::ReadLocalHostName()
{
    char name[255 + 1] = {};
    // The buffer is zeroed and one byte longer than the size passed, so a name that fills it still
    // ends in a zero.
    if (gethostname(name, 255) != 0)
        return {};
    return name;
}

std::string TRasMonitor::ReadLocalAddress()
{
    std::string name = ReadLocalHostName();
    if (name.empty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    // The address is stored in network order, so its bytes can be printed from first to last
    // without swapping. Only the first address found is used.
    const auto* bytes =
        reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    // Fits the longest result, four numbers of three digits with three dots, plus the closing
    // zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    // Freed only after printing, as bytes points into this list.
    freeaddrinfo(found);
    return text;
}

void TRasMonitor::DoRasConnected()
{
    Fire(OnRasConnected, this, FDetails);
}

void TRasMonitor::DoRasDisconnected()
{
    Fire(OnRasDisconnected, this, FDetails);
}

void TRasMonitor::DoRasStatusChanged(const std::string& StatusStr)
{
    Fire(OnRasStatusChanged, this, FDetails, StatusStr);
}
