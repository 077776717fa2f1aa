#pragma once
// The machine's point-to-point links, offered with the calls of a dial-up
// service. A link whose flags say point-to-point and up is an active
// connection, named after its interface; it is connected once it runs and
// has an IPv4 address, and still connecting the device before that. A link
// set down is gone.

#include <cstdint>
#include <string>

using DWORD = std::uint32_t;
using HRASCONN = std::uint32_t; // the link's interface index, never 0

// The longest texts of the connection details record.
constexpr int RAS_MaxEntryName = 256;
constexpr int RAS_MaxDeviceType = 16;
constexpr int RAS_MaxDeviceName = 128;
constexpr int RAS_MaxIpAddress = 15;

// The records of the calls below: dwSize is the caller's sizeof of the
// record, as the calls check it.
struct RASCONNA {
    DWORD dwSize = 0;
    HRASCONN hrasconn = 0;
    std::string szEntryName;
    std::string szDeviceType; // the link's kind: "tun", "ppp", ...
    std::string szDeviceName;
};

using RASCONNSTATE = DWORD;
constexpr RASCONNSTATE RASCS_ConnectDevice = 2;
constexpr RASCONNSTATE RASCS_Connected = 0x2000;
constexpr RASCONNSTATE RASCS_Disconnected = 0x2001;

struct RASCONNSTATUSA {
    DWORD dwSize = 0;
    RASCONNSTATE rasconnstate = 0;
    DWORD dwError = 0;
    std::string szDeviceType;
    std::string szDeviceName;
};

// The IP projection: the link's local address and its peer's.
constexpr DWORD RASP_PppIp = 0x8021;
struct RASPPPIPA {
    DWORD dwSize = 0;
    DWORD dwError = 0;
    std::string szIpAddress;
    std::string szServerIpAddress;
};

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;     // no such link is listed
constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603; // the required size is returned
constexpr DWORD ERROR_INVALID_SIZE = 632;     // a structure's dwSize is wrong
constexpr DWORD ERROR_UNKNOWN = 635;          // the links could not be read or changed
constexpr DWORD ERROR_PROJECTION_NOT_COMPLETE = 730;
constexpr DWORD ERROR_PROTOCOL_NOT_CONFIGURED = 731;

// The listed links, in interface order; *lpcb is the buffer's size in bytes
// and becomes the size needed.
DWORD RasEnumConnectionsA(RASCONNA* lprasconn, DWORD* lpcb, DWORD* lpcConnections);
DWORD RasGetConnectStatusA(HRASCONN hrasconn, RASCONNSTATUSA* lprasconnstatus);
DWORD RasGetProjectionInfoA(HRASCONN hrasconn, DWORD rasprojection, void* lpprojection, DWORD* lpcb);
// Sets the link down.
DWORD RasHangUpA(HRASCONN hrasconn);

using TRasEnumConnections = DWORD (*)(RASCONNA*, DWORD*, DWORD*);
using TRasGetConnectStatus = DWORD (*)(HRASCONN, RASCONNSTATUSA*);
using TRasGetProjectionInfo = DWORD (*)(HRASCONN, DWORD, void*, DWORD*);
using TRasHangUp = DWORD (*)(HRASCONN);

// Run-time binding by name, as a dial-up library is bound.
using FARPROC = void (*)();
struct TLinkService;
using HMODULE = const TLinkService*;

// The service, or nullptr when this system cannot report its links (no
// routing netlink).
HMODULE LoadLinkService();
// One of the four calls above by its name, or nullptr.
FARPROC GetLinkServiceProc(HMODULE Module, const char* ProcName);
