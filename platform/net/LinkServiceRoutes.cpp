/*
 * Asks the kernel over routing netlink for the addresses of the interface that holds the default
 * route, and tells of later changes. For each family FindDefaultRoute picks a route from one dump,
 * then InterfaceAddress picks an address of that route's interface from a second dump, so the
 * route has to come first. Both do their filtering in the callback they hand to Dump, which opens
 * and closes a socket for each query. The watch keeps its own subscribed socket in the loop and
 * passes on only that something changed, not what.
 */
#include "platform/net/LinkServiceRoutes.h"

#include "platform/loop/HandleWatch.h"
#include "platform/net/RouteNetlink.h"
#include "platform/net/WSocket.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <net/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// One netlink dump (routes or addresses of a family); Each sees every
// message. False when the dump could not be read to its end.
bool Dump(std::uint16_t Type, unsigned char Family, const std::function<void(const nlmsghdr&)>& Each)
{
    rtgenmsg message{};
    message.rtgen_family = Family;
    int fd = SendRouteRequest(Type, NLM_F_REQUEST | NLM_F_DUMP, &message, sizeof message);
    if (fd < 0)
        return false;
    bool complete = false;
    std::vector<std::uint32_t> buffer(16384); // aligned for the message headers
    bool more = true;
    while (more) {
        // One datagram carries several messages and a dump may span several datagrams, so reading
        // goes on until the end marker, an error message or a failed read.
        ssize_t length = recv(fd, buffer.data(), buffer.size() * sizeof buffer[0], 0);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        int remaining = static_cast<int>(length);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, remaining);
             message = NLMSG_NEXT(message, remaining)) {
            // Only this marker proves that the kernel sent the whole list; the other ways out
            // leave complete false, though Each may already have seen earlier messages.
            if (message->nlmsg_type == NLMSG_DONE) {
                complete = true;
                more = false;
                break;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                more = false;
                break;
            }
            Each(*message);
        }
    }
    close(fd);
    return complete;
}

struct TDefaultRoute {
    int Interface = 0;
    std::string PreferredSource;
    std::string Gateway;
};

std::string AddressText(unsigned char Family, const void* Bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(Family, Bytes, text, sizeof text);
    return text;
}

// The default route of least metric in the main table, if any.
TDefaultRoute FindDefaultRoute(unsigned char Family)
{
    TDefaultRoute best;
    std::uint32_t bestMetric = UINT32_MAX;
    bool found = false;
    Dump(RTM_GETROUTE, Family, [&](const nlmsghdr& Message) {
        if (Message.nlmsg_type != RTM_NEWROUTE)
            return;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&Message));
        // A destination prefix of length 0 is a default route; the unicast test drops blackhole
        // and unreachable entries, which lead nowhere.
        if (route->rtm_family != Family || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST)
            return;
        // The header field has only eight bits, so RTA_TABLE, when present, replaces it with the
        // full table number. A route without RTA_PRIORITY keeps metric 0 and so beats those with a
        // higher one.
        std::uint32_t table = route->rtm_table;
        std::uint32_t metric = 0;
        TDefaultRoute candidate;
        int length = static_cast<int>(RTM_PAYLOAD(&Message));
        for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            switch (attribute->rta_type) {
            case RTA_TABLE:
                std::memcpy(&table, RTA_DATA(attribute), sizeof table);
                break;
            case RTA_OIF:
                std::memcpy(&candidate.Interface, RTA_DATA(attribute), sizeof candidate.Interface);
                break;
            case RTA_PRIORITY:
                std::memcpy(&metric, RTA_DATA(attribute), sizeof metric);
                break;
            case RTA_PREFSRC:
                candidate.PreferredSource = AddressText(Family, RTA_DATA(attribute));
                break;
            case RTA_GATEWAY:
                candidate.Gateway = AddressText(Family, RTA_DATA(attribute));
                break;
            // A route with several next hops lists them here instead of in RTA_OIF; the first
            // hop's interface stands for the route.
            case RTA_MULTIPATH:
                if (candidate.Interface == 0 && RTA_PAYLOAD(attribute) >= sizeof(rtnexthop))
                    candidate.Interface = static_cast<const rtnexthop*>(RTA_DATA(attribute))->rtnh_ifindex;
                break;
            default:
                break;
            }
        }
        // Of metrics 600, 100 and 100 in that order the second route wins: 100 is below 600, and
        // an equal metric does not replace the route held.
        if (table != RT_TABLE_MAIN || candidate.Interface == 0 || (found && metric >= bestMetric))
            return;
        best = candidate;
        bestMetric = metric;
        found = true;
    });
    return best;
}

bool UsableIPv6(const in6_addr& Address, std::uint32_t Flags)
{
    if (Flags & (IFA_F_TEMPORARY | IFA_F_DEPRECATED | IFA_F_TENTATIVE | IFA_F_DADFAILED))
        return false;
    // The mask drops the lowest bit of the first byte, so hex fc and fd both give fc and are
    // refused, while 20 stays 20 and passes.
    return (Address.s6_addr[0] & 0xfe) != 0xfc; // unique-local addresses reach no one outside
}

std::string InterfaceAddress(unsigned char Family, const TDefaultRoute& Route)
{
    if (Route.Interface == 0)
        return {};
    std::string first;
    bool preferredFound = false;
    Dump(RTM_GETADDR, Family, [&](const nlmsghdr& Message) {
        if (Message.nlmsg_type != RTM_NEWADDR || preferredFound)
            return;
        const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&Message));
        if (info->ifa_family != Family || static_cast<int>(info->ifa_index) != Route.Interface ||
            info->ifa_scope != RT_SCOPE_UNIVERSE)
            return;
        std::uint32_t flags = info->ifa_flags;
        const void* local = nullptr;
        const void* address = nullptr;
        int length = static_cast<int>(IFA_PAYLOAD(&Message));
        for (auto* attribute = IFA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == IFA_LOCAL)
                local = RTA_DATA(attribute);
            else if (attribute->rta_type == IFA_ADDRESS)
                address = RTA_DATA(attribute);
            else if (attribute->rta_type == IFA_FLAGS)
                std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
        }
        // On a point-to-point IPv4 link IFA_ADDRESS is the peer's address and IFA_LOCAL this
        // machine's, so the local one goes first.
        const void* bytes = local ? local : address;
        if (!bytes)
            return;
        if (Family == AF_INET6 && !UsableIPv6(*static_cast<const in6_addr*>(bytes), flags))
            return;
        std::string text = AddressText(Family, bytes);
        // The route's preferred source wins wherever it stands in the dump, replacing an address
        // already held; otherwise the first address not marked secondary is kept.
        if (text == Route.PreferredSource) {
            first = text;
            preferredFound = true;
        } else if (first.empty() && !(flags & IFA_F_SECONDARY)) {
            first = text;
        }
    });
    return first;
}

} // namespace

TDefaultRouteAddresses DefaultRouteAddresses()
{
    TDefaultRouteAddresses addresses;
    TDefaultRoute route4 = FindDefaultRoute(AF_INET);
    addresses.IPv4 = InterfaceAddress(AF_INET, route4);
    addresses.Gateway4 = route4.Gateway;
    TDefaultRoute route6 = FindDefaultRoute(AF_INET6);
    addresses.IPv6 = InterfaceAddress(AF_INET6, route6);
    addresses.Gateway6 = route6.Gateway;
    // A link-local gateway means nothing without its interface, so the name is added as a zone;
    // when the index no longer has a name, the address stays bare.
    char name[IF_NAMESIZE] = {};
    if (addresses.Gateway6.rfind("fe80:", 0) == 0 && if_indextoname(static_cast<unsigned>(route6.Interface), name))
        addresses.Gateway6 += std::string("%") + name;
    return addresses;
}

class TRouteChangeWatch::TNotices : public THandleWatch {
public:
    explicit TNotices(std::function<void()> AOnChange) : OnChange(std::move(AOnChange))
    {
        Handle = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (Handle < 0)
            throw ESocketException(SocketErrorMessage(errno, "socket"), errno);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (bind(Handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            int error = errno;
            close(Handle);
            throw ESocketException(SocketErrorMessage(error, "bind"), error);
        }
        // A constructor that throws gets no destructor call, so the socket has to be closed here.
        try {
            Watch(Handle);
        } catch (...) {
            close(Handle);
            throw;
        }
    }

    ~TNotices() override
    {
        // The loop must let go of the handle before it is closed, as the system may give the same
        // number to the next descriptor opened.
        Forget();
        close(Handle);
    }

protected:
    // A notice lost to a full buffer is still a change.
    void Readable() override
    {
        // The notices are drained without being parsed, since their arrival is all that counts;
        // several waiting ones lead to a single call of OnChange.
        char buffer[8192];
        for (;;) {
            ssize_t length = recv(Handle, buffer, sizeof buffer, 0);
            if (length < 0 && (errno == EINTR || errno == ENOBUFS))
                continue;
            if (length <= 0)
                break;
        }
        std::function<void()> onChange = OnChange; // the watch may go in it
        // Running the local copy keeps the callable alive if it destroys this object, so no member
        // may be touched after the call.
        onChange();
    }
    void Writable() override {}

private:
    int Handle = -1;
    std::function<void()> OnChange;
};

TRouteChangeWatch::TRouteChangeWatch(std::function<void()> OnChange)
    : FNotices(std::make_unique<TNotices>(std::move(OnChange)))
{
}

TRouteChangeWatch::~TRouteChangeWatch() = default;
