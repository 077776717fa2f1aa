// UPnP IGD: the router is found with an SSDP search on a socket of the
// loop, its description fetched and its control calls posted by the loop's
// HTTP client; libminiupnpc parses the description and the answers (its
// own calls wait on blocking sockets, which the one thread cannot afford).
#include "tracking/PortMapperProtocol.h"

#include "platform/loop/DescriptorWatch.h"
#include "platform/net/LanHttp.h"
#include "platform/loop/Timer.h"
#include "platform/net/WSocket.h"

#include <miniupnpc/igd_desc_parse.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnperrors.h>
#include <miniupnpc/upnpreplyparse.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <vector>

namespace {

const char* const SsdpGroup = "239.255.255.250";
constexpr int SsdpPort = 1900;
const char* const SearchTargets[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:2",
                                     "urn:schemas-upnp-org:device:InternetGatewayDevice:1"};
// The search is sent again after these many milliseconds; datagrams get lost.
constexpr int ResendMs[] = {1000, 2000};
// A port the router has given to another host: the next ones are tried.
constexpr int ConflictTries = 16;
const char* const MappingDescription = "Lantana";

using TValues = std::map<std::string, std::string>;

// Only ASCII bytes are expected to change and each one is replaced in place, so the result has the
// length of the input. HeaderValue relies on this when it uses offsets from the lowered copy on
// the original text.
std::string LowerAscii(std::string Text)
{
    for (char& c : Text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

// The value of header Name in an SSDP answer, empty when absent.
std::string HeaderValue(const std::string& Answer, const std::string& Name)
{
    std::string lower = LowerAscii(Answer);
    // The leading line feed ties the name to the start of a line, so LOCATION is not found inside
    // a header such as X-LOCATION. The answer's first line has no line feed before it and is left
    // out of the match.
    std::string key = "\n" + LowerAscii(Name) + ":";
    std::size_t at = lower.find(key);
    if (at == std::string::npos)
        return "";
    std::size_t begin = at + key.size();
    std::size_t end = Answer.find_first_of("\r\n", begin);
    // The value is cut from Answer, not from the lowered copy, because the path of a URL must keep
    // its case.
    std::string value = Answer.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    std::size_t first = value.find_first_not_of(" \t");
    std::size_t last = value.find_last_not_of(" \t");
    // A value of nothing but blanks has no first character to keep and comes out empty, the same
    // as an absent header.
    return first == std::string::npos ? "" : value.substr(first, last - first + 1);
}

// The host of an http:// address, without its port.
std::string UrlHost(const std::string& Url)
{
    const std::string scheme = "http://";
    if (LowerAscii(Url.substr(0, scheme.size())) != scheme)
        return "";
    std::size_t begin = scheme.size();
    std::size_t end = Url.find_first_of(":/", begin);
    return Url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

TValues ParseValues(const std::string& Body)
{
    // The parser flattens the XML into a list of element names and texts. The list belongs to the
    // library, so its entries are copied into the map before ClearNameValueList frees them. With
    // emplace, the first of two elements of the same name is kept.
    NameValueParserData data{};
    ParseNameValue(Body.data(), static_cast<int>(Body.size()), &data);
    TValues values;
    for (NameValue* item = data.l_head; item; item = item->l_next)
        values.emplace(item->name, item->value);
    ClearNameValueList(&data);
    return values;
}

// Find sends the search, SearchAnswered accepts the gateway's answer, and FetchDescription stores
// the control addresses and asks for the public address before OnFound is fired. Map, Unmap and
// the pinhole calls use those stored addresses, so they need a Find that has succeeded. The
// description and the control calls share the one Http client, which is why a caller has to wait
// for one outcome before asking for the next thing.
class TUpnpRouter : public TRouterProtocol {
public:
    TUpnpRouter(const std::string& ALanAddress, const std::string& AGateway) : LanAddress(ALanAddress), Gateway(AGateway)
    {
        ResendTimer.SetEnabled(false);
        ResendTimer.OnTimer = [this](TObject*) { ResendSearch(); };
    }

    ~TUpnpRouter() override { CloseSearch(); }

    std::string Name() const override { return "UPnP IGD"; }

    // Success here only means that the search is under way. OnFound or OnFailed follows from
    // SearchAnswered and FetchDescription, or from the deferred Fail when the socket could not be
    // opened.
    void Find() override
    {
        // Asked again, a search still open is given up.
        CloseSearch();
        try {
            OpenSearch();
        } catch (const std::exception& E) {
            // Told from the loop, as every outcome is.
            std::string failure = E.what();
            Defer([this, failure] { Fail(failure); });
            return;
        }
        Resends = 0;
        SendSearch();
        // The first search goes out at once, the next after 1000 ms and the last 2000 ms after
        // that, so three rounds in all.
        ResendTimer.SetInterval(ResendMs[0]);
        ResendTimer.SetEnabled(true);
    }

    void Map(const TMapRequest& Request, int LeaseSeconds) override
    {
        // The request, the lease and the count of tries are kept in the object because AddMapping
        // may call itself again from an answer, with another public port or without a lease.
        Wanted = Request;
        Lease = LeaseSeconds;
        Tries = 0;
        AddMapping(Request.PublicPort);
    }

    void Unmap(const TMapRequest& Mapped) override
    {
        // The router identifies a mapping by its public port and protocol, so PublicPort has to be
        // the one reported in TMapOutcome, which may differ from the one first wanted. LocalPort
        // is not read.
        Call("DeletePortMapping",
             {{"NewRemoteHost", ""}, {"NewExternalPort", std::to_string(Mapped.PublicPort)}, {"NewProtocol", "TCP"}},
             [this](const TValues&, const std::string& Refusal) { Fire(OnUnmapped, Refusal); });
    }

    // The router takes a pinhole only from the address it lets in, so
    // these calls go to its IPv6 address from that one.
    bool OpenPinhole(const std::string& Address, const std::string& Router6, int Port, int LeaseSeconds) override
    {
        // With false returned no call is made and OnPinhole does not fire, so the caller must not
        // wait for it.
        if (FirewallControlUrl.empty() || Router6.empty())
            return false;
        std::string url = FirewallUrl(Router6);
        auto open = Pinholes.find(Port);
        // Only a pinhole for the same address, through the same router address, can be renewed by
        // its id. After a change of either, a new one is added and its record takes the place of
        // the old one.
        if (open != Pinholes.end() && open->second.Address == Address && open->second.Url == url) {
            // A renewal: the pinhole's lease is set anew, or it is opened again.
            std::string id = open->second.Id;
            Call(url, FirewallService, "UpdatePinhole", {{"UniqueID", id}, {"NewLeaseTime", std::to_string(LeaseSeconds)}},
                 Address, [this, Address, url, Port, LeaseSeconds](const TValues&, const std::string& Refusal) {
                     if (Refusal.empty())
                         Fire(OnPinhole, Refusal);
                     else
                         AddPinhole(Address, url, Port, LeaseSeconds);
                 });
            return true;
        }
        AddPinhole(Address, url, Port, LeaseSeconds);
        return true;
    }

    void ClosePinhole(int Port) override
    {
        auto open = Pinholes.find(Port);
        if (open == Pinholes.end()) {
            // With no pinhole on record there is nothing to ask the router, and closing counts as
            // done. The outcome is still deferred, so that OnUnmapped does not run inside the
            // caller's ClosePinhole.
            Defer([this] { Fire(OnUnmapped, std::string()); });
            return;
        }
        // Copied first, since erase destroys the entry. The record goes before the router answers,
        // so even a refused DeletePinhole leaves nothing to renew, and a later OpenPinhole adds a
        // new one.
        TPinhole pinhole = open->second;
        Pinholes.erase(open);
        Call(pinhole.Url, FirewallService, "DeletePinhole", {{"UniqueID", pinhole.Id}}, pinhole.Address,
             [this](const TValues&, const std::string& Refusal) { Fire(OnUnmapped, Refusal); });
    }

private:
    using TAnswered = std::function<void(const TValues&, const std::string& Refusal)>;
    using TArguments = std::vector<std::pair<std::string, std::string>>;

    // What is needed to renew or close a pinhole later: the router's id for it, the address it
    // lets in, which is also the source of the calls, and the control address it was opened
    // through.
    struct TPinhole {
        std::string Id;
        std::string Address;
        std::string Url;
    };

    // The firewall service's control address with Router6 as its host.
    std::string FirewallUrl(std::string Router6) const
    {
        // Inside a URL the percent sign before the interface name must itself be escaped, so
        // "%eth0" becomes "%25eth0".
        std::size_t zone = Router6.find('%');
        if (zone != std::string::npos)
            Router6.replace(zone, 1, "%25");
        std::size_t hostEnd = FirewallControlUrl.find_first_of(":/", std::string("http://").size());
        std::string rest = hostEnd == std::string::npos ? "/" : FirewallControlUrl.substr(hostEnd);
        return "http://[" + Router6 + "]" + rest;
    }

    void AddPinhole(const std::string& Address, const std::string& Url, int Port, int LeaseSeconds)
    {
        Call(Url, FirewallService, "AddPinhole",
             {{"RemoteHost", ""},
              {"RemotePort", "0"},
              {"InternalClient", Address},
              {"InternalPort", std::to_string(Port)},
              {"Protocol", "6"},
              {"LeaseTime", std::to_string(LeaseSeconds)}},
             Address, [this, Address, Url, Port](const TValues& Values, const std::string& Refusal) {
                 auto id = Values.find("UniqueID");
                 if (Refusal.empty() && id != Values.end())
                     Pinholes[Port] = {id->second, Address, Url};
                 Fire(OnPinhole, Refusal);
             });
    }

    // There is one slot: a second action deferred before the loop has run the first replaces it.
    void Defer(std::function<void()> Action)
    {
        Deferred = std::move(Action);
        DeferTimer.Start(0);
    }

    void RunDeferred()
    {
        // The action is moved out and the slot emptied before it runs, because it may defer
        // another action or let this object go. Nothing of the object is touched afterwards.
        std::function<void()> deferred = std::move(Deferred);
        Deferred = nullptr;
        if (deferred)
            deferred();
    }

    template <typename TCallback, typename... TArgs>
    static void Fire(const TCallback& Callback, TArgs&&... Args)
    {
        // A copy: the handler may let this object go.
        TCallback callback = Callback;
        if (callback)
            callback(std::forward<TArgs>(Args)...);
    }

    void Fail(const std::string& Reason)
    {
        // The search is closed before the handler is told, as the handler may call Find again or
        // destroy this object.
        CloseSearch();
        Fire(OnFailed, Reason);
    }

    void OpenSearch()
    {
        Socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (Socket < 0)
            throw ESocketException(SocketErrorMessage(errno, "socket"), errno);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        in_addr lan{};
        inet_pton(AF_INET, LanAddress.c_str(), &lan);
        // Binding to the LAN address fixes the sender of the search, and IP_MULTICAST_IF below
        // picks the same interface for the multicast. Without it, a PC with several networks could
        // search on the wrong one. The port stays 0, so the system chooses one.
        local.sin_addr = lan;
        unsigned char ttl = 2;
        if (bind(Socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            setsockopt(Socket, IPPROTO_IP, IP_MULTICAST_IF, &lan, sizeof lan) != 0 ||
            setsockopt(Socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
            // Saved before CloseSearch, whose close call may overwrite errno.
            int error = errno;
            CloseSearch();
            throw ESocketException(SocketErrorMessage(error, "bind"), error);
        }
        SearchWatch = std::make_unique<TDescriptorWatch>(Socket, [this] { SearchAnswered(); });
    }

    // Can be called at any time, also with no search open. The watch goes before the descriptor is
    // closed, so the loop is not left watching a number that the system may give to another file.
    void CloseSearch()
    {
        ResendTimer.SetEnabled(false);
        SearchWatch.reset();
        if (Socket >= 0)
            close(Socket);
        Socket = -1;
    }

    void SendSearch()
    {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(SsdpPort);
        inet_pton(AF_INET, SsdpGroup, &group.sin_addr);
        // Each round asks for both device versions in separate datagrams, since one search carries
        // one target. MX asks the devices to answer within a second.
        for (const char* target : SearchTargets) {
            std::string search = std::string("M-SEARCH * HTTP/1.1\r\nHOST: ") + SsdpGroup + ":" +
                                 std::to_string(SsdpPort) + "\r\nST: " + target +
                                 "\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n\r\n";
            // A lost datagram is sent again; an unreachable group is silence.
            (void)sendto(Socket, search.data(), search.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&group),
                         sizeof group);
        }
    }

    void ResendSearch()
    {
        SendSearch();
        // Resends counts the rounds sent by the timer. After the first it is 1 and selects the
        // 2000 ms wait; after the second it is 2, the table is used up and the timer stops. The
        // socket stays open, so a late answer is still taken.
        if (++Resends < static_cast<int>(std::size(ResendMs)))
            ResendTimer.SetInterval(ResendMs[Resends]);
        else
            ResendTimer.SetEnabled(false);
    }

    void SearchAnswered()
    {
        // One wake-up may stand for several datagrams, so the socket is read until it has no more
        // or an answer is accepted. Being non-blocking, it then returns an error instead of
        // holding up the loop.
        for (;;) {
            char buffer[2048];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t length =
                recvfrom(Socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (length < 0 && errno == EINTR)
                continue;
            if (length < 0)
                return;
            std::string answer(buffer, static_cast<std::size_t>(length));
            std::string location = HeaderValue(answer, "LOCATION");
            char source[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
            // Only the gateway's own description is fetched.
            if (location.empty() || source != Gateway || UrlHost(location) != source)
                continue;
            Router = source;
            // The first fitting answer ends the search. A router answers for several targets and
            // rounds, and each further answer would start the fetch again.
            CloseSearch();
            FetchDescription(location);
            return;
        }
    }

    void FetchDescription(const std::string& Location)
    {
        Http.Source = LanAddress;
        Http.Start(Location, {}, "", [this, Location](const TLanAnswer& Answer) {
            if (Answer.ErrorCode != 0 || Answer.Status != 200) {
                Fail("its description at " + Location + " could not be read: " +
                     (Answer.ErrorCode != 0 ? Answer.ErrorText : "HTTP " + std::to_string(Answer.Status)));
                return;
            }
            IGDdatas data{};
            parserootdesc(Answer.Body.data(), static_cast<int>(Answer.Body.size()), &data);
            UPNPUrls urls{};
            GetUPNPUrls(&urls, &data, Location.c_str(), 0);
            ControlUrl = urls.controlURL ? urls.controlURL : "";
            Service = data.first.servicetype;
            // The library builds an address for the firewall service even when the description
            // does not list one, so the service type decides whether it exists. An empty
            // FirewallControlUrl makes OpenPinhole return false.
            FirewallControlUrl = urls.controlURL_6FC && data.IPv6FC.servicetype[0] ? urls.controlURL_6FC : "";
            FirewallService = data.IPv6FC.servicetype;
            // The addresses in urls are freed here, which is why they were copied into strings
            // first.
            FreeUPNPUrls(&urls);
            if (ControlUrl.empty() || Service.empty()) {
                Fail("its description at " + Location + " offers no WAN connection service");
                return;
            }
            // The refusal is ignored on purpose of the OnFound contract: the router has been found
            // and can take mappings even if it does not tell its address, which is then passed on
            // empty.
            Call("GetExternalIPAddress", {}, [this](const TValues& Values, const std::string&) {
                auto address = Values.find("NewExternalIPAddress");
                Fire(OnFound, Router, address != Values.end() ? address->second : std::string());
            });
        });
    }

    void AddMapping(int PublicPort)
    {
        Call("AddPortMapping",
             {{"NewRemoteHost", ""},
              {"NewExternalPort", std::to_string(PublicPort)},
              {"NewProtocol", "TCP"},
              {"NewInternalPort", std::to_string(Wanted.LocalPort)},
              {"NewInternalClient", LanAddress},
              {"NewEnabled", "1"},
              {"NewPortMappingDescription", MappingDescription},
              {"NewLeaseDuration", std::to_string(Lease)}},
             [this, PublicPort](const TValues&, const std::string& Refusal) {
                 TMapOutcome outcome;
                 if (Refusal.empty()) {
                     outcome.Mapped = true;
                     outcome.PublicPort = PublicPort;
                     outcome.LeaseSeconds = Lease;
                 } else if (Refusal.rfind("718 ", 0) == 0 && ++Tries < ConflictTries && PublicPort < 65535) {
                     AddMapping(PublicPort + 1);
                     return;
                 } else if (Refusal.rfind("725 ", 0) == 0 && Lease != 0) {
                     // Such a router keeps a mapping until it is deleted.
                     Lease = 0;
                     // The same port is asked for again, now without a lease. As Lease is 0 from
                     // here on, a second 725 falls through to the refusal, and a success reports
                     // LeaseSeconds as 0.
                     AddMapping(PublicPort);
                     return;
                 } else {
                     outcome.Refusal = Refusal;
                 }
                 Fire(OnMapped, outcome);
             });
    }

    void Call(const std::string& Action, const TArguments& Arguments, TAnswered Answered)
    {
        Call(ControlUrl, Service, Action, Arguments, LanAddress, std::move(Answered));
    }

    // One control call; Refusal is "<code> <description>" for a refusal of
    // the router and the failure's text otherwise, empty for success.
    void Call(const std::string& Url, const std::string& ServiceType, const std::string& Action,
              const TArguments& Arguments, const std::string& Source, TAnswered Answered)
    {
        // A search asked again and given up must not start a fetch that
        // would cancel this call.
        CloseSearch();
        std::string body = "<?xml version=\"1.0\"?>\r\n"
                           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                           Action + " xmlns:u=\"" + ServiceType + "\">";
        for (const auto& [name, value] : Arguments)
            body += "<" + name + ">" + value + "</" + name + ">";
        body += "</u:" + Action + "></s:Body></s:Envelope>\r\n";
        std::vector<std::string> headers{"Content-Type: text/xml; charset=\"utf-8\"",
                                         "SOAPAction: \"" + ServiceType + "#" + Action + "\"", "Expect:"};
        Http.Source = Source;
        // The handler captures only Answered, not this object, and does nothing after calling it,
        // since Answered may lead to a handler that destroys the router.
        Http.Start(Url, headers, body, [Answered](const TLanAnswer& Answer) {
            if (Answer.ErrorCode != 0) {
                Answered({}, Answer.ErrorText);
                return;
            }
            // The body is parsed whatever the status, because a SOAP refusal comes with an HTTP
            // error status and carries errorCode in its body. Success needs both status 200 and no
            // errorCode.
            TValues values = ParseValues(Answer.Body);
            auto code = values.find("errorCode");
            if (Answer.Status == 200 && code == values.end()) {
                Answered(values, "");
                return;
            }
            if (code == values.end()) {
                Answered(values, "HTTP " + std::to_string(Answer.Status));
                return;
            }
            auto description = values.find("errorDescription");
            std::string text = description != values.end() ? description->second : "";
            if (text.empty()) {
                // Some routers send the code alone. The library's own text is then added, so 718
                // becomes "718 ConflictInMappingEntry"; it has none for unknown codes, and the
                // code stands by itself. AddMapping matches on the code and the space after it.
                const char* known = strupnperror(std::atoi(code->second.c_str()));
                text = known ? known : "";
            }
            Answered(values, code->second + (text.empty() ? "" : " " + text));
        });
    }

    std::string LanAddress;
    std::string Gateway;
    // -1 while no search is open.
    int Socket = -1;
    std::unique_ptr<TDescriptorWatch> SearchWatch;
    TTimer ResendTimer;
    TLoopTimer DeferTimer{[this] { RunDeferred(); }};
    std::function<void()> Deferred;
    std::map<int, TPinhole> Pinholes; // by the PC's port
    int Resends = 0;
    TLanHttp Http;
    std::string Router;
    // Filled by FetchDescription together with the service type, which every SOAP call has to name
    // in its body and header.
    std::string ControlUrl;
    std::string Service;
    std::string FirewallControlUrl;
    std::string FirewallService;
    TMapRequest Wanted;
    // The lease asked for by Map, set to 0 once the router has refused timed mappings; the next
    // Map sets it anew.
    int Lease = 0;
    int Tries = 0;
};

} // namespace

std::unique_ptr<TRouterProtocol> MakeUpnpRouter(const std::string& LanAddress, const std::string& Gateway)
{
    return std::make_unique<TUpnpRouter>(LanAddress, Gateway);
}
