/*
 * Presents the system's point-to-point network links as dial-up connections. ReadLinks builds the
 * list afresh from getifaddrs, and a connection handle is simply the interface index, so no state
 * is kept between calls and a handle stops working when its link goes down. Status, projection and
 * hang-up look their link up through FindLink. Callers can reach the four functions by name, using
 * the module handle from LoadLinkService.
 */
#include "platform/net/LinkService.h"

#include "platform/net/RouteNetlink.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Has no content: the address of its one object serves as the module handle.
struct TLinkService {};

namespace {

// One link, merged from all of its entries in the system's list. Addresses are IPv4 text, empty
// when there is none.
struct TLink {
    std::string Name;
    HRASCONN Index = 0;
    bool Running = false;
    std::string LocalAddress;
    std::string PeerAddress;

    // A link may be running before it has an address; only both together count as connected.
    bool Connected() const { return Running && !LocalAddress.empty(); }
};

std::string DottedAddress(const sockaddr* Address)
{
    // The list may hold entries without an address, or with one of another family; both give an
    // empty text.
    if (!Address || Address->sa_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(Address)->sin_addr, text, sizeof text);
    return text;
}

// The point-to-point links that are up, in interface order; nothing when
// the system's list cannot be read.
std::optional<std::vector<TLink>> ReadLinks()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<TLink> links;
    const unsigned wanted = IFF_POINTOPOINT | IFF_UP;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Both flags must be set, so a link that is down is not listed.
        if ((entry->ifa_flags & wanted) != wanted)
            continue;
        // The system lists an interface once per address, so entries of the same name are joined
        // into one link.
        auto link = std::find_if(links.begin(), links.end(),
                                 [entry](const TLink& l) { return l.Name == entry->ifa_name; });
        if (link == links.end()) {
            HRASCONN index = if_nametoindex(entry->ifa_name);
            if (index == 0)
                continue; // gone since the list was read
            links.push_back({entry->ifa_name, index, (entry->ifa_flags & IFF_RUNNING) != 0, {}, {}});
            // Adding to the vector may move its elements, so the iterator is taken anew.
            link = links.end() - 1;
        }
        // The first IPv4 address wins; further ones of the same link are ignored.
        if (link->LocalAddress.empty() && entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            link->LocalAddress = DottedAddress(entry->ifa_addr);
            // An address given without a peer shows itself as the peer.
            std::string peer = DottedAddress(entry->ifa_dstaddr);
            if (peer != link->LocalAddress)
                link->PeerAddress = peer;
        }
    }
    freeifaddrs(list);
    return links;
}

std::optional<TLink> FindLink(HRASCONN Handle)
{
    // An unreadable list and an unknown index both end as nullopt, which callers report as an
    // invalid handle.
    auto links = ReadLinks();
    if (!links)
        return std::nullopt;
    for (const TLink& link : *links)
        if (link.Index == Handle)
            return link;
    return std::nullopt;
}

// The kind the kernel gives the link ("tun", "ppp", "wireguard", ...).
std::string KernelLinkKind(HRASCONN Index)
{
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    request.ifi_index = static_cast<int>(Index);
    int fd = SendRouteRequest(RTM_GETLINK, NLM_F_REQUEST, &request, sizeof request);
    // A negative result means that no socket was opened; otherwise it is closed below.
    if (fd < 0)
        return {};
    std::string kind;
    std::vector<std::uint32_t> answer(16384); // aligned for the message headers
    ssize_t length = recv(fd, answer.data(), answer.size() * sizeof answer[0], 0);
    auto* message = reinterpret_cast<nlmsghdr*>(answer.data());
    int remaining = static_cast<int>(length);
    // An error answer has another message type and leaves the kind empty, as does a failed recv.
    if (length > 0 && NLMSG_OK(message, remaining) && message->nlmsg_type == RTM_NEWLINK) {
        auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(message));
        int attributesLength = static_cast<int>(IFLA_PAYLOAD(message));
        // RTA_NEXT also reduces the remaining length, which RTA_OK checks before each attribute is
        // read.
        for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, attributesLength);
             attribute = RTA_NEXT(attribute, attributesLength)) {
            if (attribute->rta_type != IFLA_LINKINFO)
                continue;
            // The link info attribute is itself a list of attributes, walked in the same way with
            // its own length.
            int nestedLength = static_cast<int>(RTA_PAYLOAD(attribute));
            // The kind's text is limited by the payload length, so it need not end in a zero byte,
            // and one that is there is left out.
            for (auto* nested = static_cast<rtattr*>(RTA_DATA(attribute)); RTA_OK(nested, nestedLength);
                 nested = RTA_NEXT(nested, nestedLength))
                if (nested->rta_type == IFLA_INFO_KIND)
                    kind.assign(static_cast<const char*>(RTA_DATA(nested)),
                                strnlen(static_cast<const char*>(RTA_DATA(nested)), RTA_PAYLOAD(nested)));
        }
    }
    close(fd);
    return kind;
}

// Links of older drivers report no kind: their name without the unit
// number ("sl0" gives "sl") says it then.
std::string DeviceType(const TLink& Link)
{
    std::string kind = KernelLinkKind(Link.Index);
    if (!kind.empty())
        return kind;
    std::string stem = Link.Name;
    // Only digits at the end go: "ppp12" gives "ppp".
    while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back())))
        stem.pop_back();
    return stem;
}

const TLinkService TheLinkService;

} // namespace

DWORD RasEnumConnectionsA(RASCONNA* lprasconn, DWORD* lpcb, DWORD* lpcConnections)
{
    // The caller must set dwSize in the first element before the call.
    if (!lprasconn || !lpcb || !lpcConnections || lprasconn->dwSize != sizeof(RASCONNA))
        return ERROR_INVALID_SIZE;
    auto links = ReadLinks();
    if (!links)
        return ERROR_UNKNOWN;
    DWORD needed = static_cast<DWORD>(links->size() * sizeof(RASCONNA));
    *lpcConnections = static_cast<DWORD>(links->size());
    // With room for two elements and three links, lpcb receives the size of three, the count is 3
    // and the array stays untouched, so the caller can enlarge it and call again. Without links
    // the needed size is 0 and the call succeeds.
    if (*lpcb < needed) {
        *lpcb = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    *lpcb = needed;
    for (std::size_t i = 0; i < links->size(); ++i) {
        const TLink& link = (*links)[i];
        lprasconn[i] = {sizeof(RASCONNA), link.Index, link.Name, DeviceType(link), link.Name};
    }
    return ERROR_SUCCESS;
}

DWORD RasGetConnectStatusA(HRASCONN hrasconn, RASCONNSTATUSA* lprasconnstatus)
{
    if (!lprasconnstatus || lprasconnstatus->dwSize != sizeof(RASCONNSTATUSA))
        return ERROR_INVALID_SIZE;
    auto link = FindLink(hrasconn);
    if (!link)
        return ERROR_INVALID_HANDLE;
    // Only two states are told apart: a link that is up but not running, or without an address, is
    // reported as still connecting.
    lprasconnstatus->rasconnstate = link->Connected() ? RASCS_Connected : RASCS_ConnectDevice;
    lprasconnstatus->dwError = 0;
    lprasconnstatus->szDeviceType = DeviceType(*link);
    lprasconnstatus->szDeviceName = link->Name;
    return ERROR_SUCCESS;
}

DWORD RasGetProjectionInfoA(HRASCONN hrasconn, DWORD rasprojection, void* lpprojection, DWORD* lpcb)
{
    if (rasprojection != RASP_PppIp)
        return ERROR_PROTOCOL_NOT_CONFIGURED;
    if (!lpcb || !lpprojection)
        return ERROR_INVALID_SIZE;
    // Checked before dwSize is read, as a smaller buffer might not hold the structure.
    if (*lpcb < sizeof(RASPPPIPA)) {
        *lpcb = sizeof(RASPPPIPA);
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* projection = static_cast<RASPPPIPA*>(lpprojection);
    if (projection->dwSize != sizeof(RASPPPIPA))
        return ERROR_INVALID_SIZE;
    auto link = FindLink(hrasconn);
    if (!link)
        return ERROR_INVALID_HANDLE;
    // The link exists but has no usable address yet, which callers can tell from an invalid
    // handle.
    if (!link->Connected())
        return ERROR_PROJECTION_NOT_COMPLETE;
    projection->dwError = 0;
    projection->szIpAddress = link->LocalAddress;
    // Empty when the link has no separate peer address.
    projection->szServerIpAddress = link->PeerAddress;
    return ERROR_SUCCESS;
}

// Hangs up by taking the interface down. ReadLinks then no longer lists it, so its handle becomes
// invalid. Changing the flags needs network administration rights; without them the result is
// ERROR_UNKNOWN.
DWORD RasHangUpA(HRASCONN hrasconn)
{
    auto link = FindLink(hrasconn);
    if (!link)
        return ERROR_INVALID_HANDLE;
    // The socket carries no data; it only gives ioctl something to work on.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ERROR_UNKNOWN;
    ifreq request{};
    link->Name.copy(request.ifr_name, sizeof request.ifr_name - 1); // the rest stays zero
    // The current flags are read first so that only IFF_UP changes and the others are written back
    // as they were.
    bool done = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (done) {
        request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
        done = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return done ? ERROR_SUCCESS : ERROR_UNKNOWN;
}

HMODULE LoadLinkService()
{
    // Opened only to test whether the kernel offers route netlink, then closed again; nullptr
    // tells the caller that the service is unavailable.
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return nullptr;
    close(fd);
    return &TheLinkService;
}

FARPROC GetLinkServiceProc(HMODULE Module, const char* ProcName)
{
    // Accepts only the handle LoadLinkService returns.
    if (Module != &TheLinkService || !ProcName)
        return nullptr;
    struct TEntry {
        const char* Name;
        FARPROC Proc;
    };
    // The casts drop the signatures: a caller must cast the pointer back to the function's exact
    // type before calling it.
    static const TEntry entries[] = {
        {"RasEnumConnectionsA", reinterpret_cast<FARPROC>(&RasEnumConnectionsA)},
        {"RasGetConnectStatusA", reinterpret_cast<FARPROC>(&RasGetConnectStatusA)},
        {"RasGetProjectionInfoA", reinterpret_cast<FARPROC>(&RasGetProjectionInfoA)},
        {"RasHangUpA", reinterpret_cast<FARPROC>(&RasHangUpA)},
    };
    for (const TEntry& entry : entries)
        if (std::strcmp(entry.Name, ProcName) == 0)
            return entry.Proc;
    return nullptr;
}
